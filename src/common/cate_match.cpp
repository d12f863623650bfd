/*
 * Finds the bin of category values among the elements of a categorical variable's bins, for a
 * whole column or for one value. match_categories builds a CategoryBins from the bins and the
 * wildcard, then calls distinct_values. That function reads the column as a typed array
 * (values_of), turns each row into a core::TextCell and gives it the id of its distinct value
 * through core::CellIds. Each distinct value becomes a ValueText and is looked up once with
 * of_text, and core::map_ids then spreads the bins over the rows with the interpreter lock
 * released. Errors pass through noted with the note "1153", naming the value being looked up.
 * read_texts is a separate reader that turns pure text columns into ids.
 */
#include "common/cate_match.hpp"

#include <cmath>
#include <cstring>
#include <deque>

#include "common/arrays.hpp"
#include "common/labels.hpp"
#include "core/numtext.hpp"

namespace quorvex::matching {

namespace {

// Type numbers of the cells (core::TextCell::type): texts and missing values
// 0, the interpreter's floats, bools and ints their own, every other type
// met in a column a number of its own from kOtherTypes on.
constexpr std::uint32_t kFloat = 1, kBool = 2, kInt = 3, kOtherTypes = 4;

// Checks run from cheapest to costliest: None, then a float's NaN, then a str (never missing),
// then numpy floats, then pandas' NA and NaT by identity, and only then pd.isna.
bool is_missing(py::handle x) {
    if (x.is_none()) return true;
    if (PyFloat_Check(x.ptr())) return std::isnan(PyFloat_AS_DOUBLE(x.ptr()));
    if (PyUnicode_Check(x.ptr())) return false;
    if (py::isinstance(x, numpy().attr("floating")))
        return std::isnan(py::float_(py::reinterpret_borrow<py::object>(x)).cast<double>());
    py::module_ pd = pandas();
    if (x.is(pd.attr("NA")) || x.is(pd.attr("NaT"))) return true;
    // Any other scalar pandas counts as missing (numpy's NaT, a decimal NaN).
    py::object answer = pd.attr("isna")(x);
    // pd.isna answers a scalar with a bool or a numpy bool_. Any other answer, such as an array
    // for a sequence, counts as not missing.
    return PyBool_Check(answer.ptr()) ? answer.ptr() == Py_True
                                      : py::isinstance(answer, numpy().attr("bool_")) && py::bool_(answer);
}

// The UTF-8 form of a text; nullopt for a text that has none (a lone
// surrogate), the encoder's error cleared.
std::optional<std::string> utf8_of(PyObject* text) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (!data) {
        // Only the encoding error of an unpaired surrogate is swallowed; any other failure
        // propagates as a Python error.
        if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
        PyErr_Clear();
        return std::nullopt;
    }
    return std::string(data, static_cast<std::size_t>(size));
}

// The value of a text that has no UTF-8 form: named by no member.
ValueText unreadable_text() {
    ValueText v;
    v.unreadable = true;
    return v;
}

// The bit pattern serves as the cell's identity, so 0.0 and -0.0 (different bits) are different
// values. NaNs are given bits 0 before this is used.
std::uint64_t bits_of(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double double_of(std::uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// A categorical column's values as iterating it gives them: each row its
// category as an object (an int stays an int), a missing row NaN.
py::array categorical_objects(py::handle column) {
    py::object np = numpy();
    py::object values = column.attr("array");
    // A code of -1 marks a missing row; any other code indexes the categories array.
    ArrayI64 codes = as_i64(values.attr("codes"), "the category codes");
    py::array cats = np.attr("ascontiguousarray")(values.attr("categories").attr("to_numpy")("dtype"_a = "object"));
    auto* const* c = static_cast<PyObject* const*>(cats.data());
    const auto n = static_cast<std::size_t>(codes.size());
    py::array out = np.attr("empty")(n, "dtype"_a = "object");
    auto** o = static_cast<PyObject**>(out.mutable_data());
    py::float_ nan(std::nan(""));
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t k = codes.data()[i];
        // The array holds one reference per slot, so the shared NaN and the category objects are
        // each increfed, and whatever the fresh slot held is released.
        PyObject* v = k < 0 ? nan.ptr() : c[k];
        Py_INCREF(v);
        Py_XDECREF(o[i]);
        o[i] = v;
    }
    return out;
}

// The values of a column as an array to read: float64, int64 and bool arrays
// as they are; every other column as objects, as iterating it gives them. A
// column of pandas' own dtypes is read as its objects (a nullable integer 1
// stays 1, not 1.0; pd.NA is missing), never through the floats its
// to_numpy() gives when a value is missing.
py::array values_of(py::handle column) {
    py::object np = numpy();
    // Series and Index objects with an extension dtype are handled here, before to_numpy could
    // turn missing values into floats.
    if (has_attr(column, "dtype") && has_attr(column, "array")) {
        py::object dtype = column.attr("dtype");
        if (py::isinstance(dtype, pandas().attr("CategoricalDtype"))) return categorical_objects(column);
        if (!py::isinstance(dtype, np.attr("dtype")))
            return np.attr("ascontiguousarray")(column.attr("to_numpy")("dtype"_a = "object"));
    }
    py::object values = has_attr(column, "to_numpy") ? column.attr("to_numpy")()
                                                         : np.attr("asarray")(column);
    py::array arr = np.attr("ascontiguousarray")(values);
    // A multi-dimensional input is flattened, so every row of the result is one element.
    if (arr.ndim() != 1) arr = np.attr("ravel")(arr);
    const char kind = arr.dtype().kind();
    const auto width = arr.dtype().itemsize();
    if (kind == 'f') return np.attr("ascontiguousarray")(arr, "dtype"_a = "float64");
    // Signed integers and unsigned ones narrower than 8 bytes fit int64. A uint64 column may not
    // fit, so it falls through to the object path.
    if (kind == 'i' || (kind == 'u' && width < 8)) return np.attr("ascontiguousarray")(arr, "dtype"_a = "int64");
    if (kind == 'b') return arr;
    if (kind == 'O') return arr;
    // Every remaining kind (datetimes, fixed-width strings, uint64) is read as the objects the
    // column gives.
    py::object objects = has_attr(column, "to_numpy") ? column.attr("to_numpy")("dtype"_a = "object")
                                                          : arr.attr("astype")("object");
    return np.attr("ascontiguousarray")(objects);
}

}  // namespace

std::optional<std::string> whole_float_text(double v) {
    // The negated comparison also rejects NaN and infinities, and the strict bound excludes -2^63.
    // For example, 3.0 gives "3", -0.0 gives "0" (it casts to 0), while 2.5 and 1e19 give nullopt.
    if (!(std::fabs(v) < 0x1p63) || v != std::trunc(v)) return std::nullopt;
    return core::number_text(static_cast<std::int64_t>(v));
}

namespace {

// The value of a float of any width (the interpreter's, numpy's), or nullopt.
std::optional<double> float_value(py::handle x) {
    if (PyFloat_Check(x.ptr())) return PyFloat_AS_DOUBLE(x.ptr());
    if (py::isinstance(x, numpy().attr("floating"))) return py::float_(py::reinterpret_borrow<py::object>(x)).cast<double>();
    return std::nullopt;
}

}  // namespace

std::string category_text(py::handle category) {
    // A whole float is named by its integer text (1.0 gives "1"); every other category, including
    // 2.5, goes through labels::bound_text.
    if (const std::optional<double> v = float_value(category))
        if (std::optional<std::string> whole = whole_float_text(*v)) return *whole;
    return labels::bound_text(category);
}

ValueText value_text(py::handle x) {
    PyObject* p = x.ptr();
    if (p == Py_None) return {"None", true, std::nullopt};
    // An exact str "None" is marked both missing and none_text, so the lookup can tell it from a
    // real None.
    if (PyUnicode_CheckExact(p)) {
        std::optional<std::string> text = utf8_of(p);
        if (!text) return unreadable_text();
        const bool none = *text == "None";
        return {std::move(*text), none, std::nullopt, none};
    }
    if (PyFloat_CheckExact(p)) {
        const double d = PyFloat_AS_DOUBLE(p);
        if (d != d) return {"nan", true, std::nullopt};
        return {core::number_text(d), false, whole_float_text(d)};
    }
    if (PyBool_Check(p)) return {p == Py_True ? "True" : "False", false, std::nullopt};
    // An int beyond the long long range sets overflow and falls through to str(), which writes all
    // its digits.
    if (PyLong_CheckExact(p)) {
        int overflow = 0;
        const long long whole = PyLong_AsLongLongAndOverflow(p, &overflow);
        if (whole == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (!overflow) return {core::number_text(static_cast<std::int64_t>(whole)), false, std::nullopt};
    }
    // This path takes str subclasses, ints too big for long long and every other object, each read
    // through the text str() gives it.
    py::str shown(x);
    std::optional<std::string> read = utf8_of(shown.ptr());
    if (!read) return unreadable_text();
    std::string text = std::move(*read);
    if (PyUnicode_Check(p)) {
        const bool none = PyUnicode_CompareWithASCIIString(p, "None") == 0;
        return {std::move(text), none, std::nullopt, none};
    }
    // Only non-missing floats of other types, such as numpy's float32, get an integer text;
    // np.float32(2.0) gives "2".
    const bool missing = is_missing(x);
    std::optional<std::string> whole;
    if (!missing)
        if (const std::optional<double> v = float_value(x)) whole = whole_float_text(*v);
    return {std::move(text), missing, std::move(whole)};
}

// ---------------------------------------------------------------- the bins

CategoryBins::CategoryBins(py::handle cate_bins, py::handle wild) {
    std::vector<std::int64_t> bin_of;
    std::vector<std::optional<std::string>> texts;
    auto add = [&](py::handle label) {
        // add runs after the element is pushed, so bins_.size() - 1 is that element's position.
        // Every label of a combine bin maps to the same bin.
        bin_of.push_back(static_cast<std::int64_t>(bins_.size() - 1));
        labels_.push_back(py::reinterpret_borrow<py::object>(label));
        // Labels that are not str carry no text to match. The walk is left to stop at them when it
        // reaches one.
        if (PyUnicode_Check(label.ptr()))
            texts.emplace_back(labels::text_of(label));
        else
            texts.emplace_back(std::nullopt);
    };
    for (py::handle element : cate_bins) {
        bins_.push_back(py::reinterpret_borrow<py::object>(element));
        if (labels::is_combine(element)) {
            for (py::handle label : element) add(label);
        } else {
            add(element);
        }
    }
    std::optional<std::string> wild_text;
    // A wildcard without a UTF-8 form is a member of no label.
    if (PyUnicode_Check(wild.ptr())) wild_text = utf8_of(wild.ptr());
    walk_.emplace(bin_of, texts, wild_text ? std::optional<std::string_view>(*wild_text) : std::nullopt);
}

std::int64_t CategoryBins::of_text(const ValueText& value) const {
    // An unreadable text names no label. A missing value is looked up by find_missing, and any
    // other value by its text with the white space around it removed.
    std::int64_t named = value.unreadable ? core::CategoryWalk::npos
                         : value.missing  ? walk_->find_missing(value.text, value.none_text)
                                          : walk_->find(core::strip(value.text));
    if (value.whole) {
        // The first label naming the float as it is written or as its integer.
        const std::int64_t as_whole = walk_->find(*value.whole);
        // The earlier of the two labels wins. For example, with "1" at position 1 and "1.0" at
        // position 3, the value 1.0 gives named 3, as_whole 1, and the result is 1.
        if (as_whole != core::CategoryWalk::npos && (named == core::CategoryWalk::npos || as_whole < named))
            named = as_whole;
    }
    // resolve turns a label position into its element's position. It sets stopped when the walk
    // reached an unreadable element first, and text_of on that label is then called only for the
    // error it raises.
    bool stopped = false;
    const std::int64_t bin = walk_->resolve(named, stopped);
    if (stopped) labels::text_of(labels_[static_cast<std::size_t>(walk_->stop())]);  // raises: no label
    return bin;
}

// ---------------------------------------------------------------- a column's values

bool text_cell(PyObject* text, core::TextCell& cell) {
#if PY_VERSION_HEX < 0x030C0000
    // A text made by the old unicode API is put in its canonical form first.
    if (PyUnicode_READY(text) != 0) {
        // A failed canonicalisation is not raised; it returns false, which hands the text to a
        // slower reader.
        PyErr_Clear();
        return false;
    }
#endif
    const auto units = static_cast<std::size_t>(PyUnicode_GET_LENGTH(text));
    const auto width = static_cast<std::size_t>(PyUnicode_KIND(text));
    // At most 2^28 code units, so units * width stays within 2^30 bytes and fits the 32-bit byte
    // count.
    if (units > (1u << 28)) return false;
    cell = core::TextCell{};
    cell.kind = core::TextCell::Text;
    cell.width = static_cast<std::uint8_t>(width);
    cell.bytes = static_cast<std::uint32_t>(units * width);
    // The cell points into the str's own buffer without copying, so the str must outlive the ids
    // being made.
    cell.data = static_cast<const char*>(PyUnicode_DATA(text));
    return true;
}

std::optional<TextColumn> read_texts(const py::object& data) {
    py::object dtype = data.attr("dtype");
    // Only object columns and pandas string columns are read here; any other dtype returns
    // nullopt.
    if (!numpy_kind_in(dtype, "O") && !py::isinstance(dtype, pandas().attr("StringDtype"))) return std::nullopt;
    py::object arr = data.attr("to_numpy")("dtype"_a = "object");
    if (!py::isinstance<py::array>(arr)) return std::nullopt;
    TextColumn t;
    t.cells = numpy().attr("ascontiguousarray")(arr);
    if (t.cells.ndim() != 1) return std::nullopt;
    const auto n = static_cast<std::size_t>(t.cells.size());
    auto* const* cells = static_cast<PyObject* const*>(t.cells.data());
    t.ids.resize(n);
    core::CellIds ids;
    // A None cell is left as the default cell. Any object other than an exact str, None or a float
    // NaN returns false, which makes the whole read return nullopt.
    const bool texts = object_ids(cells, n, ids, t.ids.data(), [](PyObject* v, core::TextCell& c) {
        if (PyUnicode_CheckExact(v)) return text_cell(v, c);
        c = core::TextCell{};
        if (v == Py_None) return true;
        c.kind = core::TextCell::NaN;
        return PyFloat_Check(v) && std::isnan(PyFloat_AS_DOUBLE(v));
    });
    if (!texts) return std::nullopt;
    for (std::size_t pos : ids.first()) t.uniques.append(py::reinterpret_borrow<py::object>(cells[pos]));
    return t;
}

DistinctValues distinct_values(py::handle column) {
    DistinctValues out;
    py::array arr = values_of(column);
    const auto n = static_cast<std::size_t>(arr.size());
    out.ids.resize(n);
    core::CellIds ids;
    const char kind = arr.dtype().kind();

    if (kind != 'O') {
        // Numbers: one type per column, told apart by their bits.
        std::vector<core::TextCell> cells(n);
        if (kind == 'f') {
            const auto* v = static_cast<const double*>(arr.data());
            for (std::size_t i = 0; i < n; ++i) {
                cells[i].type = kFloat;
                // Every NaN gets bits 0, so all NaNs of a column share one id whatever their
                // payload.
                cells[i].kind = v[i] != v[i] ? core::TextCell::NaN : core::TextCell::Number;
                cells[i].bits = v[i] != v[i] ? 0 : bits_of(v[i]);
            }
        } else if (kind == 'b') {
            const auto* v = static_cast<const bool*>(arr.data());
            for (std::size_t i = 0; i < n; ++i) cells[i] = {nullptr, 0, 0, core::TextCell::Number, kBool, v[i] ? 1u : 0u};
        } else {
            const auto* v = static_cast<const std::int64_t*>(arr.data());
            for (std::size_t i = 0; i < n; ++i)
                cells[i] = {nullptr, 0, 0, core::TextCell::Number, kInt, static_cast<std::uint64_t>(v[i])};
        }
        {
            // The cells hold no Python objects, so the ids are made without the interpreter lock.
            py::gil_scoped_release release;
            ids.add(cells, out.ids);
        }
        // The texts and first values are rebuilt from each id's first row. For numeric arrays
        // these are new Python objects of the matching type.
        for (std::size_t pos : ids.first()) {
            const core::TextCell& c = cells[pos];
            if (c.kind == core::TextCell::NaN) {
                out.texts.push_back({"nan", true, std::nullopt});
                out.firsts.append(py::float_(std::nan("")));
            } else if (c.type == kFloat) {
                const double v = double_of(c.bits);
                out.texts.push_back({core::number_text(v), false, whole_float_text(v)});
                out.firsts.append(py::float_(v));
            } else if (c.type == kBool) {
                out.texts.push_back({c.bits ? "True" : "False", false, std::nullopt});
                out.firsts.append(py::bool_(c.bits != 0));
            } else {
                const auto v = static_cast<std::int64_t>(c.bits);
                out.texts.push_back({core::number_text(v), false, std::nullopt});
                out.firsts.append(py::int_(v));
            }
        }
        return out;
    }

    // Objects: texts, None, floats, bools and ints are read in place; numpy's
    // float64 by its bits (its text written once per value); any other
    // object by the text str() gives it, row by row.
    auto* const* objects = static_cast<PyObject* const*>(arr.data());
    // np.float64 subclasses Python's float, so PyFloat_AS_DOUBLE reads it in place below.
    PyTypeObject* np_float64 = reinterpret_cast<PyTypeObject*>(numpy().attr("float64").ptr());
    const py::object na = pandas().attr("NA");
    std::vector<PyTypeObject*> other_types;
    // Types are numbered in the order they are met: the first other type gets kOtherTypes, the
    // next new one kOtherTypes + 1.
    auto type_number = [&](PyTypeObject* t) {
        for (std::size_t k = 0; k < other_types.size(); ++k)
            if (other_types[k] == t) return kOtherTypes + static_cast<std::uint32_t>(k);
        other_types.push_back(t);
        return kOtherTypes + static_cast<std::uint32_t>(other_types.size() - 1);
    };
    // A deque keeps earlier elements in place as it grows, so the cells' data pointers into those
    // texts stay valid until the ids are made.
    std::deque<ValueText> generic;  // the texts of other objects, kept where they are
    object_ids(objects, n, ids, out.ids.data(), [&](PyObject* v, core::TextCell& c) {
        c = core::TextCell{};
        if (PyUnicode_CheckExact(v)) {
            if (text_cell(v, c)) return true;
        } else if (v == Py_None) {
            return true;
        } else if (v == na.ptr()) {
            // pd.NA gets its own type number, so it stays a value apart from None and from a float
            // NaN.
            c.type = type_number(Py_TYPE(v));
            c.kind = core::TextCell::NaN;
            return true;
        } else if (PyFloat_CheckExact(v) || Py_TYPE(v) == np_float64) {
            const double d = PyFloat_AS_DOUBLE(v);
            // An np.float64 is numbered as its own type, so 1.0 and np.float64(1.0) are two
            // distinct values.
            c.type = PyFloat_CheckExact(v) ? kFloat : type_number(Py_TYPE(v));
            c.kind = d != d ? core::TextCell::NaN : core::TextCell::Number;
            c.bits = d != d ? 0 : bits_of(d);
            return true;
        } else if (PyBool_Check(v)) {
            c.type = kBool;
            c.kind = core::TextCell::Number;
            c.bits = v == Py_True ? 1 : 0;
            return true;
        } else if (PyLong_CheckExact(v)) {
            int overflow = 0;
            const long long whole = PyLong_AsLongLongAndOverflow(v, &overflow);
            if (whole == -1 && PyErr_Occurred()) throw py::error_already_set();
            if (!overflow) {
                c.type = kInt;
                c.kind = core::TextCell::Number;
                c.bits = static_cast<std::uint64_t>(whole);
                return true;
            }
        }
        // Any other object (or a text too long to read in place).
        generic.push_back(value_text(v));
        const ValueText& t = generic.back();
        c.type = type_number(Py_TYPE(v));
        c.kind = core::TextCell::Text;
        c.width = 1;
        // The byte count is clamped to the 32-bit field.
        c.bytes = static_cast<std::uint32_t>(std::min<std::size_t>(t.text.size(), 0xFFFFFFFFu));
        c.data = t.text.data();
        return true;
    });
    // Here the first values are the column's own objects, and their texts come from value_text.
    for (std::size_t pos : ids.first()) {
        out.firsts.append(py::handle(objects[pos]));
        out.texts.push_back(value_text(objects[pos]));
    }
    return out;
}

// ---------------------------------------------------------------- lookups

CategoryMatch match_categories(py::handle column, py::handle cate_bins, py::handle wild) {
    // current is the value named in the error note. It is set to each distinct value while that
    // value is looked up, and back to the column afterwards.
    py::object current = py::reinterpret_borrow<py::object>(column);
    return noted(
        [&] {
            const CategoryBins bins(cate_bins, wild);
            DistinctValues values = distinct_values(column);
            std::vector<std::int64_t> bin_of_id(values.texts.size());
            for (std::size_t k = 0; k < values.texts.size(); ++k) {
                current = values.firsts[k];
                bin_of_id[k] = bins.of_text(values.texts[k]);
            }
            current = py::reinterpret_borrow<py::object>(column);
            CategoryMatch out;
            out.code.resize(values.ids.size());
            {
                py::gil_scoped_release release;
                // Each row takes the bin of its id; kNone is passed for the rows that have no bin.
                core::map_ids(values.ids, bin_of_id, CategoryBins::kNone, out.code);
            }
            for (std::size_t j = 0; j < bins.size(); ++j) out.bins.push_back(bins.bin(j));
            return out;
        },
        [&] { return msgf("1153", current, py::str(cate_bins), wild); });
}

py::object category_bin(py::handle x, py::handle cate_bins, py::handle wild) {
    return noted(
        [&]() -> py::object {
            // The bins are read again on every call. An unreadable element reached before the
            // answer raises inside noted, with the value in the note.
            const CategoryBins bins(cate_bins, wild);
            const std::int64_t j = bins.of_value(x);
            return j == CategoryBins::kNone ? py::none() : bins.bin(static_cast<std::size_t>(j));
        },
        [&] { return msgf("1153", x, py::str(cate_bins), wild); });
}

}  // namespace quorvex::matching
