/*
 * Bridges Python bins and the core label model. text_of turns each str label into UTF-8 and
 * refuses other types, and members_of spreads a combine bin into its members. The sort, key and
 * special-value helpers then hand those texts to core. The require_* functions judge caller-given
 * lists before they are read: the collection first, then each label. merged_specials and
 * require_spec_list also have the interpreter convert int members, so a literal it cannot convert
 * fails as a ValueError before any work.
 */
#include "common/labels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "common/kinds.hpp"
#include "core/numtext.hpp"

namespace quorvex::labels {

void register_label_errors() {
    // Only core::LabelError is caught and turned into the current Python error by
    // set_error_from_current. Any other exception leaves the lambda and goes on to the next
    // translator.
    py::register_local_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const core::LabelError&) {
            set_error_from_current();
        }
    });
}

bool is_combine(py::handle bin) { return PyList_Check(bin.ptr()); }

std::string text_of(py::handle label) {
    if (!PyUnicode_Check(label.ptr())) {
        raise(label_type_error().ptr(), msgf("4557", py::type::of(label).attr("__name__"), py::repr(label)));
    }
    Py_ssize_t size = 0;
    // The UTF-8 buffer belongs to the str object, so it is copied into the returned string.
    const char* utf8 = PyUnicode_AsUTF8AndSize(label.ptr(), &size);
    if (!utf8) {
        // A lone surrogate has no UTF-8 form: no character of the grammar.
        if (!PyErr_ExceptionMatches(PyExc_UnicodeError)) throw py::error_already_set();
        PyErr_Clear();
        raise(PyExc_ValueError, msgf("4901", py::repr(label)));
    }
    return std::string(utf8, static_cast<std::size_t>(size));
}

std::vector<std::string> members_of(py::handle bin) {
    std::vector<std::string> out;
    if (is_combine(bin)) {
        for (py::handle m : bin) out.push_back(text_of(m));
    } else {
        out.push_back(text_of(bin));
    }
    return out;
}

bool is_spec_bin(py::handle bin) {
    for (const std::string& m : members_of(bin))
        if (core::is_interval_label(m)) return false;
    return true;
}

bool eq_bin(py::handle a, py::handle b) {
    if (PyUnicode_Check(a.ptr()) && PyUnicode_Check(b.ptr())) {
        return PyUnicode_Compare(a.ptr(), b.ptr()) == 0 && !PyErr_Occurred();
    }
    if (is_combine(a) && is_combine(b)) {
        // Sets ignore order and repeats, so ['a','b'] equals ['b','a','b']; PySet_New raises for
        // an unhashable member.
        py::object sa = py::reinterpret_steal<py::object>(PySet_New(a.ptr()));
        if (!sa) throw py::error_already_set();
        py::object sb = py::reinterpret_steal<py::object>(PySet_New(b.ptr()));
        if (!sb) throw py::error_already_set();
        return sa.equal(sb);
    }
    return false;
}

py::object bin_key(py::handle bin) {
    // The leading bool keeps a label apart from a combine bin: 'a' keys as (False, 'a'), ['a'] as
    // (True, frozenset({'a'})), matching eq_bin's false for str against list.
    if (PyUnicode_Check(bin.ptr())) return py::make_tuple(false, bin);
    if (is_combine(bin)) {
        py::object members = py::reinterpret_steal<py::object>(PyFrozenSet_New(bin.ptr()));
        if (!members) throw py::error_already_set();
        return py::make_tuple(true, members);
    }
    return py::none();
}

py::object distinct_bins(py::handle bins) {
    if (bins.is_none()) return py::none();
    py::list out;
    py::set seen;
    for (py::handle bin : bins) {
        py::object key = bin_key(bin);
        // Elements without a key are all kept, even when repeated.
        if (!key.is_none()) {
            if (seen.contains(key)) continue;
            seen.add(key);
        }
        out.append(bin);
    }
    return out;
}

core::SortKey sort_key(py::handle bin) {
    if (bin.is_none()) {
        core::SortKey key;
        // None keys as +inf, so it sorts after every finite number key.
        key.number = std::numeric_limits<double>::infinity();
        return key;
    }
    if (is_combine(bin)) {
        std::vector<std::string> members = members_of(bin);
        std::vector<std::string_view> views(members.begin(), members.end());
        core::SortKey key;
        key.number = core::combine_sort_key(views);
        return key;
    }
    return core::label_sort_key(text_of(bin));
}

py::object sort_key_object(const core::SortKey& key) {
    if (key.is_text) return py::str(key.text);
    return py::float_(key.number);
}

bool key_less(const core::SortKey& a, const core::SortKey& b) {
    // Python's sort raises TypeError for str against float, and this does the same for a mixed
    // pair.
    if (a.is_text != b.is_text) {
        raise(PyExc_TypeError, py::str("bins with a text sort key ({!r}) and a number sort key ({!r}) "
                                       "cannot be sorted together")
                                   .format(a.is_text ? a.text : b.text, a.is_text ? b.number : a.number));
    }
    if (a.is_text) return a.text < b.text;
    return core::number_key_less(a, b);
}

std::optional<bool> is_ascending(py::handle bins) {
    for (py::handle bin : bins) {
        for (const std::string& m : members_of(bin)) {
            // The first bin member for which core reports a direction decides; later labels are
            // not read.
            if (auto d = core::label_direction(m)) return d;
        }
    }
    return std::nullopt;
}

std::vector<std::size_t> sorted_positions(const std::vector<core::SortKey>& keys, bool descending) {
    std::vector<std::size_t> pos(keys.size());
    std::iota(pos.begin(), pos.end(), std::size_t{0});
    if (descending) {
        // Descending swaps the comparison's arguments, and stable_sort keeps ties in input order.
        // For example, keys [1, 3, 1] give [1, 0, 2].
        std::stable_sort(pos.begin(), pos.end(),
                         [&](std::size_t i, std::size_t j) { return key_less(keys[j], keys[i]); });
    } else {
        std::stable_sort(pos.begin(), pos.end(),
                         [&](std::size_t i, std::size_t j) { return key_less(keys[i], keys[j]); });
    }
    return pos;
}

core::SpecialValues special_of(py::handle label) { return core::read_special(text_of(label)); }

namespace {

// An int member as a Python int; the interpreter's error (a ValueError for
// more digits than it converts, sys.get_int_max_str_digits) when it is none.
py::object int_object(const core::SpecialMember& m) {
    std::string digits;  // "- 5" reads as -5
    for (char c : m.text)
        if (c != ' ' && c != '\t') digits.push_back(c);
    PyObject* made = PyLong_FromString(digits.c_str(), nullptr, 10);
    if (!made) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(made);
}

// The int members of a label beyond int64 are read by the interpreter when
// they are matched: one it does not convert is a ValueError naming `what`
// and the label, before any work.
void require_int_members(const core::SpecialValues& sv, py::handle label, std::string_view what) {
    for (const core::SpecialMember& m : sv.members) {
        // Non-int members and members marked whole are skipped. The rest are converted only to
        // learn whether the interpreter accepts them, and the result is discarded.
        if (m.kind != core::SpecialMember::Kind::Int || m.whole) continue;
        try {
            int_object(m);
        } catch (py::error_already_set& e) {
            // Errors other than ValueError travel on unchanged.
            if (!e.matches(PyExc_ValueError)) throw;
            raise(PyExc_ValueError, msgf("4907", py::str(std::string(what)), py::repr(label), py::str(e.value())));
        }
    }
}

}  // namespace

core::SpecialValues merged_specials(py::handle spec_value, std::string_view what) {
    core::SpecialValues all;
    if (spec_value.is_none()) return all;
    for (py::handle bin : spec_value) {
        for (const std::string& m : members_of(bin)) {
            // Only members starting with '{' are read as special-value labels; intervals and other
            // labels are passed over.
            if (core::first_char(m) != '{') continue;
            core::SpecialValues sv = core::read_special(m);
            // The member text itself stands for the label in the message.
            require_int_members(sv, py::str(m), what);
            all.has_none = all.has_none || sv.has_none;
            all.numbers.insert(all.numbers.end(), sv.numbers.begin(), sv.numbers.end());
            for (auto& member : sv.members) all.members.push_back(std::move(member));
        }
    }
    return all;
}

bool covers_none(py::handle spec_value) { return merged_specials(spec_value).has_none; }

namespace {

// A list of labels as a caller hands it: any collection but a text or a
// mapping. `key` is the message of the refusal.
void require_label_collection(py::handle given, std::string_view what, const char* key) {
    if (PyUnicode_Check(given.ptr()) || PyBytes_Check(given.ptr()) || is_mapping(given) ||
        !has_attr(given, "__iter__"))
        raise(PyExc_TypeError, msgf(key, py::str(std::string(what)), py::type::of(given).attr("__name__"),
                                    py::repr(given)));
}

// Calls `label` on every label of a collection (members of combine bins in
// their place); an iterator is left alone.
template <class Label>
void each_label(py::handle given, Label&& label) {
    // Iterating would consume an iterator and leave nothing for the caller's own reading, so its
    // labels are not checked.
    if (PyIter_Check(given.ptr())) return;
    for (py::handle bin : given) {
        if (is_combine(bin)) {
            for (py::handle m : bin) label(m);
        } else {
            label(bin);
        }
    }
}

}  // namespace

void require_bin_list(py::handle bins, std::string_view what) {
    require_label_collection(bins, what, "4904");
    // text_of is called only for its refusal; the text is discarded.
    each_label(bins, [](py::handle label) { text_of(label); });
}

void require_user_bins(py::handle bins, std::string_view what) {
    require_label_collection(bins, what, "4904");
    each_label(bins, [&](py::handle label) {
        const std::string text = text_of(label);
        try {
            // The grammar's LabelError is rethrown as a ValueError naming the argument, the label
            // and the grammar's message.
            core::check_label(text);
        } catch (const core::LabelError& e) {
            raise(PyExc_ValueError, msgf("4916", py::str(std::string(what)), py::repr(label), py::str(e.message())));
        }
    });
}

void require_spec_list(py::handle spec_value, std::string_view what) {
    if (spec_value.is_none()) return;
    require_label_collection(spec_value, what, "4905");
    each_label(spec_value, [&](py::handle label) {
        const std::string text = text_of(label);
        const std::string_view s = core::strip(text);
        // The stripped text must begin with '{'. An empty label or an interval such as "[0,1)" is
        // refused before the grammar reads it.
        if (s.empty() || s.front() != '{')
            raise(PyExc_ValueError, msgf("4906", py::str(std::string(what)), py::repr(label)));
        core::SpecialValues sv;
        try {
            sv = core::read_special(s);
        } catch (const core::LabelError& e) {
            raise(PyExc_ValueError, msgf("4907", py::str(std::string(what)), py::repr(label), py::str(e.message())));
        }
        // This runs after the grammar accepted the label, so a malformed label is reported before
        // an unconvertible int member.
        require_int_members(sv, label, what);
    });
}

py::list special_objects(const core::SpecialValues& sv) {
    py::list out;
    for (const auto& m : sv.members) {
        if (m.kind == core::SpecialMember::Kind::Int) {
            // Int members become Python ints from their digits, so values beyond a double keep
            // every digit. Members of other kinds are left out.
            out.append(int_object(m));
        } else if (m.kind == core::SpecialMember::Kind::Float) {
            out.append(py::float_(m.value));
        }
    }
    return out;
}

std::string bound_text(py::handle value) {
    // Checked before PyLong_Check, which also accepts bool.
    if (PyBool_Check(value.ptr())) return py::str(value).cast<std::string>();
    if (PyLong_Check(value.ptr())) return py::str(value).cast<std::string>();
    if (PyFloat_Check(value.ptr())) return core::number_text(PyFloat_AsDouble(value.ptr()));
    py::module_ np = numpy();
    if (py::isinstance(value, np.attr("integer"))) return py::str(value).cast<std::string>();
    // Read as a float, so the text is that of the 32-bit value rather than of its widened double.
    if (py::isinstance(value, np.attr("float32"))) return core::number_text_f32(value.cast<float>());
    return py::str(value).cast<std::string>();
}

}  // namespace quorvex::labels
