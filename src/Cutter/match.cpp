// Matching values to bins (cut_by_bins) and widening of the outer intervals
// of a bin list to the values (_ext_bins). The values are matched in core over
// the column's float64 array; Python objects are only built for the result,
// one object per bin shared by all its rows.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/labels.hpp"
#include "common/toolkit.hpp"
#include "core/match.hpp"
#include "core/numtext.hpp"

namespace quorvex::cutter {

namespace {

// How the extremes of a column are written into a widened label: as the
// column's own type writes them.
enum class BoundType { Int, Float32, Float64 };

BoundType bound_type_of(py::handle series) {
    py::object dtype = series.attr("dtype");
    std::string kind = py::str(dtype.attr("kind")).cast<std::string>();
    if (kind == "i" || kind == "u" || kind == "b") return BoundType::Int;
    if (kind == "f" && py::int_(dtype.attr("itemsize")).cast<int>() == 4) return BoundType::Float32;
    return BoundType::Float64;
}

std::string extreme_text(double v, BoundType type) {
    if (type == BoundType::Int && std::isfinite(v)) return core::number_text(static_cast<std::int64_t>(v));
    if (type == BoundType::Float32) return core::number_text_f32(static_cast<float>(v));
    return core::number_text(v);
}

// The member map: every member label of a bin list (plain bins and the
// members of combine bins) in list order, each pointing at its bin.
struct MemberMap {
    std::vector<std::string> texts;
    std::vector<std::size_t> bin_of;  // index into bins
    std::vector<py::object> bins;     // str or combine list, one per distinct bin
    std::vector<std::size_t> order;   // old position of each member after the last reorder

    void add(std::string text, std::size_t bin) {
        auto at = std::find(texts.begin(), texts.end(), text);
        if (at != texts.end()) {
            // A label listed twice keeps its first place and its last bin.
            bin_of[static_cast<std::size_t>(at - texts.begin())] = bin;
            return;
        }
        texts.push_back(std::move(text));
        bin_of.push_back(bin);
    }

    static MemberMap from_bins(py::handle bin_list) {
        MemberMap map;
        for (py::handle bin : bin_list) {
            const std::size_t j = map.bins.size();
            map.bins.push_back(py::reinterpret_borrow<py::object>(bin));
            for (std::string& m : labels::members_of(bin)) map.add(std::move(m), j);
        }
        return map;
    }

    // From a member-map Series (index: member labels, values: their bins);
    // a combine bin shared by several members stays one bin.
    static MemberMap from_series(py::handle ser_bin) {
        MemberMap map;
        py::list index = ser_bin.attr("index").attr("tolist")();
        py::list values = ser_bin.attr("tolist")();
        for (std::size_t k = 0; k < py::len(index); ++k) {
            py::object bin = values[k];
            std::size_t j = map.bins.size();
            for (std::size_t b = 0; b < map.bins.size(); ++b)
                if (map.bins[b].is(bin)) j = b;
            if (j == map.bins.size()) map.bins.push_back(bin);
            map.texts.push_back(labels::text_of(index[k]));
            map.bin_of.push_back(j);
        }
        return map;
    }

    void reorder(const std::vector<std::size_t>& perm) {
        std::vector<std::string> t;
        std::vector<std::size_t> b;
        for (std::size_t p : perm) {
            t.push_back(std::move(texts[p]));
            b.push_back(bin_of[p]);
        }
        texts = std::move(t);
        bin_of = std::move(b);
        order = perm;
    }

    // The distinct bins in map order.
    std::vector<std::size_t> bin_order() const {
        std::vector<std::size_t> out;
        for (std::size_t j : bin_of)
            if (std::find(out.begin(), out.end(), j) == out.end()) out.push_back(j);
        return out;
    }

    py::list bin_list() const {
        py::list out;
        for (std::size_t j : bin_order()) out.append(bins[j]);
        return out;
    }

    py::object as_series() const {
        py::list index, values;
        for (std::size_t k = 0; k < texts.size(); ++k) {
            index.append(py::str(texts[k]));
            values.append(bins[bin_of[k]]);
        }
        py::object pd = pandas();
        return pd.attr("Series")(values, "index"_a = pd.attr("Index")(index, "dtype"_a = "object"),
                                 "dtype"_a = "object");
    }

    // Member `p` gets the text `now`; every bin that is the old text, or a
    // combine bin holding it, follows. Combine bins are copied before their
    // member is replaced, so the caller's own lists never change.
    void rewrite(std::size_t p, const std::string& now) {
        const std::string old = texts[p];
        texts[p] = now;
        py::str now_obj(now);
        for (auto& bin : bins) {
            if (labels::is_combine(bin)) {
                py::list copy;
                bool replaced = false;
                for (py::handle m : bin) {
                    if (!replaced && PyUnicode_Check(m.ptr()) && m.cast<std::string>() == old) {
                        copy.append(now_obj);
                        replaced = true;
                    } else {
                        copy.append(m);
                    }
                }
                if (replaced) bin = copy;
            } else if (PyUnicode_Check(bin.ptr()) && bin.cast<std::string>() == old) {
                bin = now_obj;
            }
        }
    }
};

// The widening of the outer intervals: sorts the map by sort key in the
// direction of its labels, then moves the open end of the first "[" interval
// and of the last "]" interval out to the extremes when the values reach
// beyond them. Returns whether a label was rewritten.
bool widen(MemberMap& map, const core::Extremes& ext, BoundType type) {
    std::optional<bool> dir;
    for (const std::string& t : map.texts) {
        if ((dir = core::label_direction(t))) break;
    }
    const bool ascending = dir.value_or(false);
    std::vector<core::SortKey> keys;
    keys.reserve(map.texts.size());
    for (const std::string& t : map.texts) keys.push_back(core::label_sort_key(t));
    map.reorder(labels::sorted_positions(keys, !ascending));

    std::vector<std::size_t> intervals;
    for (std::size_t k = 0; k < map.texts.size(); ++k)
        if (core::is_interval_label(map.texts[k])) intervals.push_back(k);
    if (intervals.empty() || !ext.found) return false;

    bool changed = false;
    {
        const std::size_t p = intervals.front();
        const std::string s(core::strip(map.texts[p]));
        if (s.front() == '[') {
            const double bound = core::read_interval(s).first;
            const double extreme = ascending ? ext.min : ext.max;
            if (ascending ? bound > extreme : bound < extreme) {
                map.rewrite(p, "[" + extreme_text(extreme, type) + s.substr(s.find(',')));
                changed = true;
            }
        }
    }
    {
        const std::size_t p = intervals.back();
        const std::string s(core::strip(map.texts[p]));
        if (s.back() == ']') {
            const double bound = core::read_interval(s).second;
            const double extreme = ascending ? ext.max : ext.min;
            if (ascending ? bound < extreme : bound > extreme) {
                map.rewrite(p, s.substr(0, s.find(',') + 1) + extreme_text(extreme, type) + "]");
                changed = true;
            }
        }
    }
    return changed;
}

ArrayF64 values_of(py::handle series) {
    try {
        return as_f64(series);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
        raise(PyExc_TypeError, msgf("3006", py::str(e.value())));
    }
}

py::tuple ext_bins(py::object data, py::object ser_bin) {
    py::object s = is_series(data) ? data : pandas().attr("Series")(data);
    ArrayF64 x = values_of(s);
    MemberMap map = MemberMap::from_series(ser_bin);
    std::vector<std::int32_t> member(static_cast<std::size_t>(x.size()), core::kUntaken);
    core::Extremes ext = core::untaken_extremes(x.data(), member.size(), member.data());
    bool changed = widen(map, ext, bound_type_of(s));
    return py::make_tuple(map.as_series(), changed);
}

// The rows' bins as the data's own kind of container: a list for a list, a
// tuple for a tuple, otherwise a Series on the data's index.
py::object row_bins(const std::vector<std::int32_t>& member, const std::vector<py::object>& bin_of_member,
                    py::handle data, py::handle series) {
    const auto n = static_cast<py::ssize_t>(member.size());
    const bool as_list = PyList_Check(data.ptr()), as_tuple = PyTuple_Check(data.ptr());
    if (as_list || as_tuple) {
        PyObject* out = as_list ? PyList_New(n) : PyTuple_New(n);
        if (!out) throw py::error_already_set();
        for (py::ssize_t i = 0; i < n; ++i) {
            PyObject* obj = bin_of_member[static_cast<std::size_t>(member[static_cast<std::size_t>(i)])].ptr();
            Py_INCREF(obj);
            if (as_list) {
                PyList_SET_ITEM(out, i, obj);
            } else {
                PyTuple_SET_ITEM(out, i, obj);
            }
        }
        return py::reinterpret_steal<py::object>(out);
    }
    py::array arr = numpy().attr("empty")(n, "dtype"_a = "object");
    auto** slots = static_cast<PyObject**>(arr.mutable_data());
    for (py::ssize_t i = 0; i < n; ++i) {
        PyObject* obj = bin_of_member[static_cast<std::size_t>(member[static_cast<std::size_t>(i)])].ptr();
        Py_INCREF(obj);
        Py_XDECREF(slots[i]);
        slots[i] = obj;
    }
    return pandas().attr("Series")(arr, "index"_a = series.attr("index"), "dtype"_a = "object", "copy"_a = false);
}

py::tuple cut_by_bins(py::object data, py::object bins) {
    py::object s = is_series(data) ? data : pandas().attr("Series")(data);
    ArrayF64 xa = values_of(s);
    const double* x = xa.data();
    const auto n = static_cast<std::size_t>(xa.size());
    MemberMap map = MemberMap::from_bins(bins);
    std::vector<std::int32_t> member(n, core::kUntaken);

    // Special-value labels first, in list order.
    std::vector<std::pair<core::SpecialValues, std::int32_t>> specials;
    bool missing_labelled = false;
    for (std::size_t k = 0; k < map.texts.size(); ++k) {
        if (core::first_char(map.texts[k]) != '{') continue;
        specials.emplace_back(core::read_special(map.texts[k]), static_cast<std::int32_t>(k));
        missing_labelled = missing_labelled || specials.back().first.has_none;
    }
    core::Extremes ext;
    {
        py::gil_scoped_release release;
        core::take_specials(x, n, specials, member.data());
        ext = core::untaken_extremes(x, n, member.data());
    }

    // Widening re-orders the map: re-point the rows the specials took.
    bool changed = widen(map, ext, bound_type_of(s));
    std::vector<std::int32_t> moved(map.order.size());
    for (std::size_t q = 0; q < map.order.size(); ++q) moved[map.order[q]] = static_cast<std::int32_t>(q);
    for (auto& m : member)
        if (m != core::kUntaken) m = moved[static_cast<std::size_t>(m)];

    if (!missing_labelled) {
        const auto target = static_cast<std::int32_t>(map.texts.size());
        std::size_t taken;
        {
            py::gil_scoped_release release;
            taken = core::take_missing(x, n, target, member.data());
        }
        if (taken > 0) {
            map.bins.push_back(py::str("{None}"));
            map.texts.push_back("{None}");
            map.bin_of.push_back(map.bins.size() - 1);
            changed = true;
        }
    }

    py::list out_bins = map.bin_list();
    const bool ascending = labels::is_ascending(out_bins).value_or(false);
    std::vector<std::pair<core::Interval, std::int32_t>> intervals;
    for (std::size_t k = 0; k < map.texts.size(); ++k) {
        const std::string_view t = core::strip(map.texts[k]);
        if (t.front() == '{') continue;
        if ((t.front() != '[' && t.front() != '(') || (t.back() != ']' && t.back() != ')')) {
            raise(PyExc_ValueError, msgf("3007", py::str(std::string(map.texts[k]))));
        }
        intervals.emplace_back(core::read_interval(t), static_cast<std::int32_t>(k));
    }
    std::size_t gap;
    {
        py::gil_scoped_release release;
        core::take_intervals(x, n, intervals, ascending, member.data());
        gap = core::first_untaken(member.data(), n);
    }
    if (gap < n) {
        py::object value = s.attr("iloc")[py::int_(gap)];
        raise(PyExc_KeyError, msgf("3001", py::str(value), py::repr(out_bins)));
    }

    std::vector<py::object> bin_of_member;
    bin_of_member.reserve(map.texts.size());
    for (std::size_t k = 0; k < map.texts.size(); ++k) bin_of_member.push_back(map.bins[map.bin_of[k]]);
    return py::make_tuple(row_bins(member, bin_of_member, data, s), changed, out_bins);
}

}  // namespace

void register_match(py::module_& m) {
    m.def("cut_by_bins", &cut_by_bins, "data"_a, "bins"_a,
          "Bin of every value out of `bins`: returns (labels, bins_changed, bins). The outer intervals "
          "are widened to the values' extremes and '{None}' is added for missing values no bin takes; "
          "the returned list is new and sorted in the list's direction.");
    m.def("_ext_bins", &ext_bins, "data"_a, "ser_bin"_a,
          "Re-order a member map (Series: member label -> bin) by sort key in its direction and widen "
          "its first and last intervals to the data's extremes; returns (member map, changed).");
}

}  // namespace quorvex::cutter
