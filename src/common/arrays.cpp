/*
 * Turns the values a caller gives (numpy arrays, pandas Series, Index or arrays, lists) into
 * contiguous float64 or int64 arrays, and raises a TypeError or ValueError that names the argument
 * and, for a named Series or Index, its column. Object columns are read cell by cell through
 * object_cells: Python's floats, ints and None are handled in C++, and only the remaining cells go
 * to pandas' infer_dtype or isna. Other functions line up a Series with a table's rows by label or
 * check a sequence's length, check weights against WeightRules, and show a row or a value in
 * messages. The pandas and numpy modules are imported once and cached, and the loops over raw
 * buffers release the GIL.
 */
#include "common/arrays.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <pybind11/gil_safe_call_once.h>

#include "common/toolkit.hpp"
#include "core/numtext.hpp"

namespace quorvex {

// The import runs once, under the GIL-safe call-once guard; every later call returns the module it
// stored.
py::module_ pandas() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::module_> storage;
    return storage.call_once_and_store_result([] { return py::module_::import("pandas"); }).get_stored();
}

py::module_ numpy() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::module_> storage;
    return storage.call_once_and_store_result([] { return py::module_::import("numpy"); }).get_stored();
}

bool is_series(py::handle obj) { return py::isinstance(obj, pandas().attr("Series")); }
bool is_frame(py::handle obj) { return py::isinstance(obj, pandas().attr("DataFrame")); }

// The numpy flag is true only for a numpy.dtype, not for a pandas extension dtype such as
// CategoricalDtype. The letter is taken only when the dtype's `kind` attribute is a one-character
// str; otherwise it stays as DtypeKind's default.
DtypeKind dtype_kind(py::handle dtype) {
    DtypeKind k;
    k.numpy = py::isinstance(dtype, numpy().attr("dtype"));
    py::object letter = attr_or(dtype, "kind", py::none());
    if (PyUnicode_Check(letter.ptr())) {
        const std::string text = letter.cast<std::string>();
        if (text.size() == 1) k.letter = text[0];
    }
    return k;
}

bool numpy_kind_in(py::handle dtype, std::string_view kinds) { return dtype_kind(dtype).numpy_in(kinds); }

namespace {

// The view need not end in a NUL, so the text is built from its data and size.
py::str text(std::string_view s) { return py::str(s.data(), s.size()); }

// numpy's kind codes: float, signed int, unsigned int and bool.
bool number_kind(const DtypeKind& kind) { return kind.in("fiub"); }

// Results of pandas' infer_dtype (missing values skipped) that hold numbers only.
bool number_inference(const std::string& inferred) {
    // "empty" is what infer_dtype gives when every value is missing, so an all-missing object
    // column counts as numbers.
    return inferred == "integer" || inferred == "floating" || inferred == "mixed-integer-float" ||
           inferred == "decimal" || inferred == "boolean" || inferred == "empty";
}

// The first element of an object array that is neither a real number (a
// bool, numpy's too, counting as 0 or 1) nor a missing value, shown with its
// type (`text`: whether it is a text); None when every element is one.
py::object first_non_number(const py::object& flat, bool& text) {
    // The order of the checks matters: missing and real values are skipped first, texts and
    // complex numbers are refused at once, and any other numbers.Number (a Decimal) is let through
    // before pandas' isna is asked about what is left.
    py::module_ numbers = py::module_::import("numbers");
    py::object real = numbers.attr("Real"), complex = numbers.attr("Complex"), number = numbers.attr("Number");
    py::object boolean = numpy().attr("bool_");  // no numbers.Real, unlike numpy's ints and floats
    py::object isna = pandas().attr("isna");
    auto shown = [](py::handle v) { return py::str("{!r} ({})").format(v, py::type::of(v).attr("__name__")); };
    for (py::handle v : flat) {
        if (v.is_none() || py::isinstance(v, real) || py::isinstance(v, boolean)) continue;
        // `text` is set again for each value that is not skipped, so after a return it describes
        // the value returned.
        text = PyUnicode_Check(v.ptr()) || PyBytes_Check(v.ptr());
        if (text || py::isinstance(v, complex)) return shown(v);
        if (py::isinstance(v, number)) continue;  // Decimal
        py::object missing = isna(v);
        // Only the exact True object counts as missing. An isna that returns an array (for a list
        // cell, say) makes the cell a non-number.
        if (missing.ptr() == Py_True) continue;
        return shown(v);
    }
    return py::none();
}

// What the values are as the messages name them: the argument, and the
// column they are when given as a named Series or Index (a table's column),
// so that a column of texts among numbers is found by its name.
struct Subject {
    std::string_view what;
    py::object column;  // None: the values name no column
};

// A Series or Index whose name is a str starting with "__" is treated like an unnamed one, so the
// message names only the argument.
Subject subject_of(py::handle values, std::string_view what) {
    Subject s{what, py::none()};
    if (is_series(values) || py::isinstance(values, pandas().attr("Index"))) {
        py::object name = values.attr("name");
        // "__weight", "__y": the working names the modules give their own
        // Series, which name no column of the caller's.
        const bool working = py::isinstance<py::str>(name) && name.cast<std::string>().starts_with("__");
        if (!working) s.column = name;
    }
    return s;
}

// A column of texts is the one a user meets most (a categorical variable not
// declared as one): its message says how to declare it.
[[noreturn]] void refuse(const Subject& s, py::handle shown, bool text_value = false) {
    // With no column the message names the argument and the value (3160). With a column, 3175 is
    // used for a text value and 3174 for anything else, each with the column's repr.
    if (s.column.is_none()) raise(PyExc_TypeError, msgf("3160", text(s.what), shown));
    raise(PyExc_TypeError, msgf(text_value ? "3175" : "3174", text(s.what), py::repr(s.column), shown));
}

[[noreturn]] void refuse_dtype(const Subject& s, py::handle dtype) {
    refuse(s, py::str("values of dtype {}").format(dtype));
}

// A one-dimensional object array read straight into float64 when every
// element is a float (numpy's float64 too), an int or None: the numbers
// pandas' conversion gives (an int is rounded to the nearest double, as
// float() rounds it; None is NaN). None, with nothing converted, when any
// element is of another kind (or an int too large for a double).
std::optional<ArrayF64> plain_objects_as_f64(const py::array& arr) {
    // object_cells gives nullopt for anything other than a one-dimensional object array, which
    // sends the caller down pandas' slower path. PyLong_CheckExact leaves out bools and numpy's
    // ints, while PyFloat_Check lets in float subclasses such as numpy's float64.
    const std::optional<py::array> read = object_cells(arr);
    if (!read) return std::nullopt;
    const auto n = read->size();
    auto* const* cells = static_cast<PyObject* const*>(read->data());
    ArrayF64 out(n);
    double* o = out.mutable_data();
    for (py::ssize_t i = 0; i < n; ++i) {
        PyObject* v = cells[i];
        if (PyFloat_Check(v)) {
            o[i] = PyFloat_AS_DOUBLE(v);
        } else if (PyLong_CheckExact(v)) {
            // An int past the double range, such as 2**1024, makes PyLong_AsDouble return -1.0
            // with an OverflowError set. The error is cleared here and nullopt returned, so pandas
            // decides what to do with it.
            o[i] = PyLong_AsDouble(v);
            if (o[i] == -1.0 && PyErr_Occurred()) {
                PyErr_Clear();
                return std::nullopt;
            }
        } else if (v == Py_None) {
            o[i] = std::numeric_limits<double>::quiet_NaN();
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// An object ndarray of numbers and missing values as float64, same shape.
py::object objects_as_f64(const py::array& arr, const Subject& what) {
    // Only arrays whose cells are all plain floats, ints or None take the fast path. Every other
    // object array, of any shape, is flattened for pandas.
    if (auto plain = plain_objects_as_f64(arr)) return std::move(*plain);
    py::object flat = arr.attr("ravel")();
    py::object inferred = pandas().attr("api").attr("types").attr("infer_dtype")(flat, "skipna"_a = true);
    // When infer_dtype names only numbers, the search for a bad cell is skipped. When the search
    // finds nothing, the conversion below is left to pandas.
    if (!number_inference(inferred.cast<std::string>())) {
        bool text_value = false;
        py::object bad = first_non_number(flat, text_value);
        if (!bad.is_none()) refuse(what, bad, text_value);
    }
    // na_value makes None and pandas.NA NaN, and the reshape gives back the caller's shape after
    // the ravel.
    py::object as_float = pandas().attr("Series")(flat, "dtype"_a = "object")
                              .attr("to_numpy")("dtype"_a = "float64", "na_value"_a = numpy().attr("nan"));
    return as_float.attr("reshape")(arr.attr("shape"));
}

// An ndarray of numbers (any shape) as float64.
py::object ndarray_as_f64(const py::array& arr, const Subject& what) {
    const DtypeKind kind = dtype_kind(arr.dtype());
    // A numeric array is returned unchanged; contiguous_f64 turns it into float64 later.
    if (number_kind(kind)) return py::reinterpret_borrow<py::object>(arr);
    if (kind.letter == 'O') return objects_as_f64(arr, what);
    // An array of str or bytes is refused by showing its first element. An empty one reaches the
    // next line and becomes an empty float64 array of the same shape.
    if (kind.in("US") && arr.size() > 0) {
        py::object first = arr.attr("ravel")()[py::int_(0)].attr("item")();
        refuse(what, py::str("{!r} ({})").format(first, py::type::of(first).attr("__name__")), true);
    }
    if (kind.in("US")) return numpy().attr("zeros")(arr.attr("shape"));
    // Every other kind, such as datetimes or complex numbers, is refused by its dtype.
    // refuse_dtype never returns, so the function does not fall off its end.
    refuse_dtype(what, arr.dtype());
}

// A pandas Series, Index or array as float64.
py::object pandas_as_f64(py::handle values, const Subject& what) {
    py::object dtype = values.attr("dtype");
    if (py::isinstance(dtype, pandas().attr("CategoricalDtype"))) {
        // The categories' own values, missing ones as NaN.
        return ndarray_as_f64(numpy().attr("asarray")(values), what);
    }
    const DtypeKind kind = dtype_kind(dtype);
    // pandas' nullable integer, float and boolean columns arrive here too; their pandas.NA becomes
    // NaN.
    if (number_kind(kind))
        return values.attr("to_numpy")("dtype"_a = "float64", "na_value"_a = numpy().attr("nan"));
    if (kind.letter == 'O') return objects_as_f64(values.attr("to_numpy")("dtype"_a = "object"), what);
    refuse_dtype(what, dtype);
}

// ascontiguousarray both converts to float64 and lays the data out in C order. release() followed
// by reinterpret_steal hands over the single reference without another incref.
ArrayF64 contiguous_f64(const py::object& arr) {
    return py::reinterpret_steal<ArrayF64>(
        numpy().attr("ascontiguousarray")(arr, "dtype"_a = "float64").release());
}

}  // namespace

// There are three routes: numpy arrays; pandas-like objects that have a dtype and to_numpy (a
// DataFrame is excluded); and everything else through numpy.asarray.
ArrayF64 as_f64(py::handle values, std::string_view argument) {
    const Subject what = subject_of(values, argument);
    if (py::isinstance<py::array>(values))
        return contiguous_f64(ndarray_as_f64(py::reinterpret_borrow<py::array>(values), what));
    if (has_attr(values, "dtype") && has_attr(values, "to_numpy") && !is_frame(values))
        return contiguous_f64(pandas_as_f64(values, what));
    py::object arr;
    try {
        arr = numpy().attr("asarray")(values);
    } catch (py::error_already_set& e) {
        // A ValueError or TypeError from asarray (a ragged list, for instance) becomes the
        // package's refusal naming the given type. Every other error propagates unchanged.
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
        refuse(what, py::str("a {} that is no array of numbers").format(py::type::of(values).attr("__name__")));
    }
    return contiguous_f64(ndarray_as_f64(arr, what));
}

// A numeric numpy or pandas dtype passes without any conversion. Anything else is fully converted
// only so that as_f64 can raise its errors; the array it returns is thrown away.
void require_numbers(py::handle values, std::string_view what) {
    if (py::isinstance<py::array>(values) || is_series(values) || py::isinstance(values, pandas().attr("Index"))) {
        py::object dtype = values.attr("dtype");
        if (numpy_kind_in(dtype, "fiub")) return;
    }
    as_f64(values, what);
}

namespace {
void require_int64_objects(const py::array& cells, std::string_view what);
}  // namespace

void require_int64_range(py::handle values, std::string_view what) {
    // A value without a dtype, such as a list, is not checked here.
    if (!has_attr(values, "dtype")) return;
    if (numpy_kind_in(values.attr("dtype"), "O")) {
        if (std::optional<py::array> cells = object_cells(values)) require_int64_objects(*cells, what);
        return;
    }
    py::object dtype = values.attr("dtype");
    const DtypeKind kind = dtype_kind(dtype);
    // Only 8-byte unsigned columns can exceed int64. An empty column is skipped because max() of
    // an empty array raises.
    if (!kind.in("u") || py::int_(dtype.attr("itemsize")).cast<int>() != 8 || py::len(values) == 0) return;
    py::object top = values.attr("max")();  // pandas' nullable UInt64 skips its missing values
    // max() of a nullable UInt64 column that is entirely missing gives pandas.NA, not a numpy
    // integer, so there is nothing to check.
    if (!py::isinstance(top, numpy().attr("integer"))) return;  // no value present
    // For example, a uint64 maximum of 2**63 = 9223372036854775808 is one more than int64's
    // largest value, 9223372036854775807, and is refused.
    if (py::int_(top).cast<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        raise(PyExc_ValueError, msgf("3166", text(what), py::int_(top)));
}

// Only int, unsigned and bool dtypes are accepted. A float array is refused by its dtype even when
// every value is whole, e.g. [1.0, 2.0] gives "values of dtype float64".
ArrayI64 as_i64(py::handle values, std::string_view what) {
    py::object arr;
    if (py::isinstance<py::array>(values)) {
        arr = py::reinterpret_borrow<py::object>(values);
    } else if (has_attr(values, "dtype") && has_attr(values, "to_numpy") && !is_frame(values)) {
        const DtypeKind kind = dtype_kind(values.attr("dtype"));
        // Only nullable pandas integer or boolean columns can hold missing values; an int64 column
        // backed by numpy makes this check find none.
        if (kind.in("iub") && py::bool_(pandas().attr("isna")(values).attr("any")()))
            raise(PyExc_TypeError, msgf("3165", text(what), "missing values"));
        arr = values.attr("to_numpy")();
    } else {
        arr = numpy().attr("asarray")(values);
    }
    py::object dtype = arr.attr("dtype");
    const DtypeKind kind = dtype_kind(dtype);
    if (!kind.in("iub"))
        raise(PyExc_TypeError, msgf("3165", text(what), py::str("values of dtype {}").format(dtype)));
    require_int64_range(arr, what);
    return py::reinterpret_steal<ArrayI64>(numpy().attr("ascontiguousarray")(arr, "dtype"_a = "int64").release());
}

// The result is always one-dimensional, of object dtype and C-contiguous, so callers read data()
// as n consecutive PyObject pointers. Any other value, or a Series or Index of another dtype,
// gives nullopt.
std::optional<py::array> object_cells(py::handle values) {
    py::object arr;
    if (py::isinstance<py::array>(values)) {
        arr = py::reinterpret_borrow<py::object>(values);
    } else if (is_series(values) || py::isinstance(values, pandas().attr("Index"))) {
        py::object dtype = values.attr("dtype");
        if (!numpy_kind_in(dtype, "O")) return std::nullopt;
        arr = values.attr("to_numpy")();
    } else {
        return std::nullopt;
    }
    auto a = py::reinterpret_borrow<py::array>(arr);
    if (a.ndim() != 1 || dtype_kind(a.dtype()).letter != 'O') return std::nullopt;
    // A strided array, such as a[::2], is copied. The copy holds new references to the same cell
    // objects.
    if (a.flags() & py::array::c_style) return a;
    // Strided: the references copied, each cell still its own object.
    return py::reinterpret_borrow<py::array>(numpy().attr("ascontiguousarray")(a));
}

namespace {

// What a cell of an object column holds, as the readers of numbers take it.
enum class Cell { Missing, Whole, Real, Other };

// The whole number of an int cell (Python's or numpy's, not a bool), as a
// Python int.
py::object cell_index(PyObject* p) {
    // PyNumber_Index calls the value's __index__ and returns null with an error set on failure.
    py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(p));
    if (!whole) throw py::error_already_set();
    return whole;
}

// An int within int64 into `out`; false beyond that range.
bool within_int64(PyObject* whole, std::int64_t& out) {
    // On overflow the flag is ±1 and the function returns -1 without setting an error, so the
    // PyErr_Occurred check raises only real failures. `out` then holds -1, which the false return
    // tells callers to ignore.
    int overflow = 0;
    const long long w = PyLong_AsLongLongAndOverflow(whole, &overflow);
    if (w == -1 && PyErr_Occurred()) throw py::error_already_set();
    out = w;
    return overflow == 0;
}

// The kind of cell p; its number into `whole` or `real`. `beyond` is set to
// the int of a cell beyond the int64 range (its kind then Whole, `whole`
// left unset).
struct CellReader {
    // The pandas and numpy attributes are looked up once, when a reader is built, rather than once
    // per cell. pandas.NA is recognised by identity with this pointer.
    PyObject* na = pandas().attr("NA").ptr();
    py::object integer = numpy().attr("integer"), boolean = numpy().attr("bool_"), floating = numpy().attr("floating");

    Cell read(PyObject* p, std::int64_t& whole, double& real, py::object& beyond) const {
        // Python's own ints and floats, the common cells, told by their type
        // alone before any look through a type's bases.
        if (PyFloat_CheckExact(p)) {
            real = PyFloat_AS_DOUBLE(p);
            return std::isnan(real) ? Cell::Missing : Cell::Real;
        }
        if (PyLong_CheckExact(p)) {
            if (!within_int64(p, whole)) beyond = py::reinterpret_borrow<py::object>(p);
            return Cell::Whole;
        }
        if (PyFloat_Check(p)) {  // numpy's float64 too
            real = PyFloat_AS_DOUBLE(p);
            return std::isnan(real) ? Cell::Missing : Cell::Real;
        }
        if (p == Py_None || p == na) return Cell::Missing;
        // Python's bools and numpy's bool_ become 0 or 1. numpy's bool_ is no numpy integer, so it
        // needs its own test.
        if (PyBool_Check(p) || py::isinstance(p, boolean)) {
            const int truth = PyObject_IsTrue(p);
            if (truth < 0) throw py::error_already_set();
            whole = truth;
            return Cell::Whole;
        }
        if (PyLong_Check(p) || py::isinstance(p, integer)) {
            py::object w = cell_index(p);
            if (!within_int64(w.ptr(), whole)) beyond = w;
            return Cell::Whole;
        }
        // numpy's float32 and float16 are no Python float subclasses; their value is read through
        // __float__, and NaN counts as missing.
        if (py::isinstance(p, floating)) {
            real = PyFloat_AsDouble(p);
            if (real == -1.0 && PyErr_Occurred()) throw py::error_already_set();
            return std::isnan(real) ? Cell::Missing : Cell::Real;
        }
        return Cell::Other;
    }
};

// Only the range of int cells is checked here. Texts, floats, None and cells of other kinds pass;
// a cell of 2**63 raises ValueError 3166 with that value.
void require_int64_objects(const py::array& cells, std::string_view what) {
    const auto n = cells.size();
    auto* const* v = static_cast<PyObject* const*>(cells.data());
    std::optional<CellReader> reader;
    for (py::ssize_t i = 0; i < n; ++i) {
        PyObject* p = v[i];
        // Floats, Python's ints and texts, the common cells, without a look
        // at numpy's types.
        std::int64_t whole = 0;
        if (PyFloat_CheckExact(p)) continue;
        if (PyLong_CheckExact(p)) {
            if (!within_int64(p, whole)) raise(PyExc_ValueError, msgf("3166", text(what), py::handle(p)));
            continue;
        }
        if (PyUnicode_Check(p) || PyFloat_Check(p) || p == Py_None) continue;
        // The reader is built only when the first cell of another kind appears, so a column of
        // plain floats, ints and texts never touches pandas or numpy attributes.
        if (!reader) reader.emplace();
        double real = 0;
        py::object beyond;
        if (reader->read(p, whole, real, beyond) == Cell::Whole && beyond)
            raise(PyExc_ValueError, msgf("3166", text(what), beyond));
    }
}

// 1 missing, 0 present, -1 for a value pandas must judge.
int plain_missing(PyObject* v) {
    // PyLong_Check takes in bools and int subclasses as present values. Every other value, such as
    // pandas.NA, numpy's float32 or a Decimal, gets -1.
    if (PyUnicode_Check(v) || PyLong_Check(v)) return 0;
    if (PyFloat_Check(v)) return std::isnan(PyFloat_AS_DOUBLE(v)) ? 1 : 0;
    if (v == Py_None) return 1;
    return -1;
}

}  // namespace

// The loop stops at the first cell that needs pandas. The partly filled array is then dropped and
// pandas.isna is run over all the values, as it is for every value that is not an object column.
py::array_t<bool> missing_mask(py::handle values) {
    if (auto cells = object_cells(values)) {
        const auto n = cells->size();
        auto* const* v = static_cast<PyObject* const*>(cells->data());
        py::array_t<bool> out(n);
        bool* o = out.mutable_data();
        py::ssize_t i = 0;
        for (; i < n; ++i) {
            const int m = plain_missing(v[i]);
            if (m < 0) break;
            o[i] = m == 1;
        }
        if (i == n) return out;
    }
    return numpy().attr("asarray")(pandas().attr("isna")(values), "dtype"_a = "bool");
}

// A result is given only when each cell is missing (None, pandas.NA or a NaN float) or an int
// within int64, and at least one is an int. Missing cells hold 0. For example, [1, None, 2**63]
// gives nullopt at its third cell, and so does a whole float such as 3.0.
std::optional<IntegerObjects> integer_objects(py::handle values) {
    std::optional<py::array> cells = object_cells(values);
    if (!cells) return std::nullopt;
    const auto n = cells->size();
    auto* const* v = static_cast<PyObject* const*>(cells->data());
    PyObject* na = pandas().attr("NA").ptr();
    py::object integer = numpy().attr("integer"), boolean = numpy().attr("bool_");
    IntegerObjects read{ArrayI64(n), py::array_t<bool>(n)};
    std::int64_t* out = read.values.mutable_data();
    bool* missing = read.missing.mutable_data();
    // An int within int64 into out[i]; false beyond that range.
    auto within = [&](PyObject* whole, py::ssize_t i) {
        int overflow = 0;
        const long long w = PyLong_AsLongLongAndOverflow(whole, &overflow);
        if (w == -1 && PyErr_Occurred()) throw py::error_already_set();
        out[i] = w;
        return overflow == 0;
    };
    bool any = false;
    for (py::ssize_t i = 0; i < n; ++i) {
        PyObject* p = v[i];
        out[i] = 0;
        missing[i] = false;
        if (p == Py_None || p == na || (PyFloat_Check(p) && std::isnan(PyFloat_AS_DOUBLE(p)))) {
            missing[i] = read.any_missing = true;
            continue;
        }
        if (PyLong_CheckExact(p)) {  // the common case, without asking for an index
            if (!within(p, i)) return std::nullopt;
        } else if (PyBool_Check(p) || py::isinstance(p, boolean)) {
            const int truth = PyObject_IsTrue(p);
            if (truth < 0) throw py::error_already_set();
            out[i] = truth;
        } else if (PyLong_Check(p) || py::isinstance(p, integer)) {
            py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(p));
            if (!whole) throw py::error_already_set();
            if (!within(whole.ptr(), i)) return std::nullopt;
        } else {
            return std::nullopt;  // a float that is no missing value, a text, ...
        }
        any = true;
    }
    // A column with no int cell, for example one that is entirely missing, is not read as
    // integers.
    if (!any) return std::nullopt;
    return read;
}

// This performs the full read and then keeps only whether it succeeded.
bool holds_integer_objects(py::handle values) { return integer_objects(values).has_value(); }

// The aggregate fills, in order, the real values, the int values, a not-whole flag per row (1
// until an int cell clears it), the count of int rows, and ints_are_doubles. Any cell of another
// kind gives nullopt, and an int beyond int64 raises.
std::optional<ObjectNumbers> object_numbers(py::handle values, std::string_view what) {
    std::optional<py::array> cells = object_cells(values);
    if (!cells) return std::nullopt;
    const auto n = cells->size();
    auto* const* v = static_cast<PyObject* const*>(cells->data());
    const CellReader reader;
    ObjectNumbers read{ArrayF64(n), ArrayI64(n), std::vector<std::uint8_t>(static_cast<std::size_t>(n), 1), 0, true};
    double* real = read.real.mutable_data();
    std::int64_t* whole = read.whole.mutable_data();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (py::ssize_t i = 0; i < n; ++i) {
        whole[i] = 0;
        real[i] = nan;
        py::object beyond;
        switch (reader.read(v[i], whole[i], real[i], beyond)) {
            case Cell::Missing: real[i] = nan; break;
            case Cell::Real: break;
            case Cell::Whole:
                if (beyond) raise(PyExc_ValueError, msgf("3166", text(what), beyond));
                real[i] = static_cast<double>(whole[i]);
                // The flag stays true only while compare_exact finds each int equal to its double.
                read.ints_are_doubles = read.ints_are_doubles && core::compare_exact(whole[i], real[i]) == 0;
                read.not_whole[static_cast<std::size_t>(i)] = 0;
                ++read.whole_rows;
                break;
            case Cell::Other: return std::nullopt;
        }
    }
    return read;
}

// With missing values the data becomes pandas' nullable IntegerArray, built from the values and
// the mask; otherwise it is the plain int64 array. The source column's index and name are kept so
// that the result lines up with the column.
py::object whole_number_series(py::handle column, const IntegerObjects& read) {
    py::object pd = pandas();
    py::object data = read.any_missing ? pd.attr("arrays").attr("IntegerArray")(read.values, read.missing)
                                       : py::object(read.values);
    return pd.attr("Series")(data, "index"_a = column.attr("index"), "name"_a = column.attr("name"));
}

// nullopt means that every row is kept: either no weights were given or none of them is missing.
// Otherwise the result is true for the rows whose weight is present.
std::optional<py::array_t<bool>> rows_with_weight(py::handle weights) {
    if (weights.is_none() || !any_missing(weights)) return std::nullopt;
    const py::array_t<bool> missing = missing_mask(weights);
    const auto m = missing.unchecked<1>();
    py::array_t<bool> kept(m.shape(0));
    bool* k = kept.mutable_data();
    for (py::ssize_t i = 0; i < m.shape(0); ++i) k[i] = !m(i);
    return kept;
}

// The scan stops at the first missing value or at the first value that pandas must judge. For
// example, [1.0, nan, pandas.NA] returns true at the second cell without pandas, while [1.0,
// pandas.NA] sends all of its values to pandas.isna.
bool any_missing(py::handle values) {
    if (auto cells = object_cells(values)) {
        const auto n = cells->size();
        auto* const* v = static_cast<PyObject* const*>(cells->data());
        bool found = false, plain = true;
        for (py::ssize_t i = 0; i < n && !found && plain; ++i) {
            const int m = plain_missing(v[i]);
            found = m == 1;
            plain = m >= 0;
        }
        // A value pandas must judge after the first missing one changes nothing.
        if (found) return true;
        if (plain) return false;
    }
    return py::bool_(numpy().attr("any")(pandas().attr("isna")(values)));
}

// The scalar 1.0 is repeated for every label of the index.
py::object unit_weights(py::handle index, py::handle name) {
    return pandas().attr("Series")(1.0, "index"_a = index, "name"_a = name, "dtype"_a = "float64");
}

void require_one_column(py::handle given, std::string_view what) {
    // A DataFrame, or an ndarray that is not one-dimensional, is refused with its shape. A scalar,
    // which has no __len__, is refused with the shape "()".
    if (is_frame(given) || (py::isinstance<py::array>(given) && py::reinterpret_borrow<py::array>(given).ndim() != 1))
        raise(PyExc_ValueError, msgf("3164", text(what), py::str(given.attr("shape"))));
    if (!has_attr(given, "__len__")) raise(PyExc_ValueError, msgf("3164", text(what), py::str("()")));
}

void require_length(py::ssize_t count, std::string_view what, py::ssize_t rows, std::string_view data_what) {
    if (count != rows) raise(PyExc_ValueError, msgf("3161", text(what), count, text(data_what), rows));
}

namespace {

void require_unique_labels(py::handle index, std::string_view frame_what, std::string_view other_what) {
    if (py::bool_(index.attr("is_unique"))) return;
    // duplicated() marks every occurrence after the first. Labels [a, a, a, b] therefore give [a,
    // a], and the message lists at most five of them.
    py::object repeated = index[index.attr("duplicated")()];
    raise(PyExc_ValueError, msgf("3286", text(frame_what), py::list(repeated[py::slice(0, 5, 1)]), text(other_what)));
}

}  // namespace

void require_unique_row_labels(py::handle frame, std::string_view frame_what, std::string_view other_what) {
    require_unique_labels(frame.attr("index"), frame_what, other_what);
}

namespace {

// `values` on `rows` rows whose labels index_of() gives (asked for only
// where a Series is paired by label).
template <class IndexOf>
py::object lined_up(py::handle values, py::ssize_t rows, IndexOf index_of, std::string_view what,
                    std::string_view data_what, bool unique_data_labels) {
    // A Series is paired by label; anything else is paired by position after the one-column and
    // length checks.
    py::object given = py::reinterpret_borrow<py::object>(values);
    if (is_series(given)) {
        py::object index = given.attr("index"), data_index = index_of();
        // When the labels are already identical, the Series is returned as it is, without a
        // reindex.
        if (py::bool_(index.attr("equals")(data_index))) return given;
        if (unique_data_labels) require_unique_labels(data_index, data_what, what);
        if (!py::bool_(index.attr("is_unique"))) {
            // The first label seen twice: labels [3, 5, 3] give 3. A reindex needs the Series' own
            // labels to be unique.
            py::object repeated = index[index.attr("duplicated")()].attr("tolist")()[py::int_(0)];
            raise(PyExc_ValueError, msgf("3163", text(what), py::repr(repeated), text(data_what)));
        }
        // Every label of the data must be in the Series. Labels that only the Series has are
        // dropped by the reindex, which also puts the values in the data's order.
        py::object found = numpy().attr("asarray")(data_index.attr("isin")(index));
        if (!py::bool_(found.attr("all")())) {
            py::object lacking = data_index[found.attr("__invert__")()].attr("tolist")()[py::int_(0)];
            raise(PyExc_ValueError, msgf("3162", text(what), text(data_what), py::repr(lacking)));
        }
        return given.attr("reindex")(data_index);
    }
    require_one_column(given, what);
    require_length(static_cast<py::ssize_t>(py::len(given)), what, rows, data_what);
    return given;
}

}  // namespace

py::object aligned_to_index(py::handle values, py::handle index, std::string_view what, std::string_view index_what,
                            RowPairing pairing) {
    if (values.is_none()) return py::none();
    auto index_of = [&] { return py::reinterpret_borrow<py::object>(index); };
    py::object out = lined_up(values, static_cast<py::ssize_t>(py::len(index)), index_of, what, index_what,
                              pairing.unique_data_labels);
    if (!pairing.as_series || is_series(out)) return out;
    // asarray places a list or an array onto the index by position, so no labels are matched here.
    return pandas().attr("Series")(numpy().attr("asarray")(out), "index"_a = index);
}

py::object aligned_rows(py::handle values, py::handle data, std::string_view what, std::string_view data_what,
                        RowPairing pairing) {
    if (values.is_none()) return py::none();
    // The table's index is looked up only when lined_up asks for it, which happens for a Series
    // argument.
    auto index_of = [&] { return py::object(data.attr("index")); };
    py::object out = lined_up(values, static_cast<py::ssize_t>(py::len(data)), index_of, what, data_what,
                              pairing.unique_data_labels);
    if (!pairing.as_series || is_series(out)) return out;
    return pandas().attr("Series")(numpy().attr("asarray")(out), "index"_a = data.attr("index"));
}

// values.loc[rows]. A Series on a RangeIndex of step 1 that holds every label
// of the integer labels `rows` is taken by position: on big tables the lookup
// by label costs as much as the whole fit. Anything else goes through .loc,
// with its errors.
py::object rows_by_label(const py::object& values, const py::object& rows) {
    if (is_series(values)) {
        py::object index = values.attr("index");
        py::object labels = rows.attr("to_numpy")();
        if (py::isinstance(index, pandas().attr("RangeIndex")) && index.attr("step").cast<long long>() == 1 &&
            numpy_kind_in(labels.attr("dtype"), "i")) {
            // For example, a RangeIndex starting at 100 with 5 rows and labels [102, 104] gives
            // positions [2, 4]. A label of 99 gives -1, which falls outside [0, 5), so .loc is
            // used instead.
            const long long start = index.attr("start").cast<long long>();
            const auto size = static_cast<long long>(py::len(index));
            ArrayI64 given = as_i64(labels, "rows");
            ArrayI64 positions(given.size());
            bool inside = true;
            {
                // The loop works only on C++ buffers owned by the two arrays, so it runs without
                // the GIL.
                py::gil_scoped_release free;
                const std::int64_t* l = given.data();
                std::int64_t* p = positions.mutable_data();
                for (py::ssize_t i = 0; i < given.size(); ++i) {
                    p[i] = l[i] - start;
                    inside = inside && p[i] >= 0 && p[i] < size;
                }
            }
            if (inside) return values.attr("iloc")[positions];
        }
    }
    return values.attr("loc")[rows];
}


py::object weighted_rows(const py::object& table, const py::object& w) {
    // Rows are dropped only for a Series of weights that has missing values; in every other case
    // the table is returned unchanged.
    if (!is_series(w) || !any_missing(w)) return table;
    py::object index = table.attr("index");
    // The weights are first put in the table's row order (by label, unless the indexes are already
    // equal), so the mask lines up with the table's positions.
    py::object at_rows = py::bool_(w.attr("index").attr("equals")(index)) ? w : rows_by_label(w, index);
    std::optional<py::array_t<bool>> kept = rows_with_weight(at_rows);
    return kept ? py::object(table.attr("iloc")[*kept]) : table;
}

py::str row_argument(py::handle given, std::string_view what) {
    if (is_series(given)) {
        py::object name = given.attr("name");
        // "__weight", "__w", "__y": the working names the modules give
        // their own Series, which name no column of the caller's.
        const bool working = py::isinstance<py::str>(name) && name.cast<std::string>().starts_with("__");
        // For example, what = "weights" and a Series named "w" give weights['w'].
        if (!name.is_none() && !working) return py::str("{}[{!r}]").format(text(what), name);
    }
    return text(what);
}

py::object row_shown(py::handle given, std::size_t k) {
    // Without a Series the row is shown as its position; with one it is the repr of the k-th
    // label, taken by position.
    if (!is_series(given)) return py::int_(k);
    const auto at = static_cast<py::ssize_t>(k);
    // tolist gives the label as Python writes it (5, not np.int64(5)).
    py::object label = py::list(given.attr("index")[py::slice(at, at + 1, 1)].attr("tolist")())[0];
    return py::repr(label);
}

py::str value_shown(py::handle given, std::size_t k, double value) {
    py::object v;
    if (is_series(given)) {
        v = given.attr("iloc")[py::int_(k)];
    } else if (py::isinstance<py::array>(given) && py::reinterpret_borrow<py::array>(given).ndim() == 1) {
        v = given[py::int_(k)];
    } else if (PyList_Check(given.ptr()) || PyTuple_Check(given.ptr())) {
        v = given[py::int_(k)];
    } else {
        return py::str(core::number_text(value));
    }
    // numpy scalars are turned into Python ones, so the repr shows 5 rather than np.int64(5). A
    // value of any other type is shown from the converted double.
    if (py::isinstance(v, numpy().attr("generic"))) v = v.attr("item")();
    return py::repr(v);
}

std::size_t missing_count(const ArrayF64& values) {
    const double* v = values.data();
    return static_cast<std::size_t>(std::count_if(v, v + values.size(), [](double x) { return std::isnan(x); }));
}

// The loop stops at the first value it refuses: NaN unless missing values are allowed, an infinity
// always, and a negative value unless negatives are allowed. The sum covers only the values
// accepted before that point.
bool require_weights(const ArrayF64& values, py::handle given, std::string_view what, WeightRules rules) {
    const double* w = values.data();
    const auto n = static_cast<std::size_t>(values.size());
    std::size_t bad = n;
    double sum = 0.0;
    bool some_missing = false;
    {
        // The loop reads only the array's own buffer, so the GIL is released while it runs.
        py::gil_scoped_release free;
        for (std::size_t i = 0; i < n; ++i) {
            const double v = w[i];
            if (std::isnan(v)) {
                some_missing = true;
                if (rules.missing_allowed) continue;
            } else if (!std::isinf(v) && (v >= 0.0 || rules.negative_allowed)) {
                sum += v;
                continue;
            }
            bad = i;
            break;
        }
    }
    if (bad < n) {
        if (std::isnan(w[bad]))
            raise(PyExc_ValueError,
                  msgf("4027", row_argument(given, what), row_shown(given, bad), missing_count(values)));
        // Each key says what the rules allow.
        const char* key = rules.negative_allowed ? (rules.missing_allowed ? "3167" : "4121")
                                                 : (rules.missing_allowed ? "4120" : "4028");
        raise(PyExc_ValueError, msgf(key, row_argument(given, what), value_shown(given, bad, w[bad]),
                                     row_shown(given, bad)));
    }
    // Finite weights can still add up to infinity, for example 1e308 + 1e308.
    if (!std::isfinite(sum))
        raise(PyExc_ValueError, msgf("3168", row_argument(given, what), py::str(core::number_text(sum))));
    if (rules.positive_sum && !(sum > 0.0)) {
        // Without negative weights a sum of 0 is rows of weight 0 or none.
        if ((rules.missing_allowed || rules.counted) && !rules.negative_allowed)
            raise(PyExc_ValueError, msgf("4122", row_argument(given, what), n, missing_count(values)));
        raise(PyExc_ValueError, msgf("3853", row_argument(given, what), py::str(core::number_text(sum))));
    }
    // This can be true only when missing values are allowed, because otherwise a NaN has already
    // raised.
    return some_missing;
}

ArrayF64 checked_weights(py::handle weights, std::string_view what, WeightRules rules) {
    ArrayF64 values = as_f64(weights, what);
    // The bool telling whether some weights are missing is dropped here.
    require_weights(values, weights, what, rules);
    return values;
}

// The view points into the caller's buffer without copying, but only for a one-dimensional
// C-contiguous float64, int64, int8, uint8 or bool array. Every other layout or dtype, such as
// float32 or int32, gives nullopt.
std::optional<NumberView> NumberView::in_place(const py::object& given) {
    py::object values =
        py::isinstance<py::array>(given) || !has_attr(given, "to_numpy") ? given : given.attr("to_numpy")();
    if (!py::isinstance<py::array>(values)) return std::nullopt;
    auto a = py::reinterpret_borrow<py::array>(values);
    if (a.ndim() != 1 || !(a.flags() & py::array::c_style)) return std::nullopt;
    const char kind = a.dtype().kind();
    const auto size = a.itemsize();
    NumberView v;
    if (kind == 'f' && size == 8) {
        v.f_ = static_cast<const double*>(a.data());
    } else if (kind == 'i' && size == 8) {
        v.i_ = static_cast<const std::int64_t*>(a.data());
    } else if (kind == 'b' || (kind == 'u' && size == 1)) {
        v.u_ = static_cast<const std::uint8_t*>(a.data());
    } else if (kind == 'i' && size == 1) {
        v.s_ = static_cast<const std::int8_t*>(a.data());
    } else {
        return std::nullopt;
    }
    // keep_ holds the array, including one newly made by to_numpy, so the pointer stays valid for
    // the life of the view.
    v.keep_ = values;
    return v;
}

NumberView NumberView::of(const py::object& values) {
    if (auto v = in_place(values)) return *v;
    ArrayF64 copy = as_f64(values);
    NumberView v;
    v.f_ = copy.data();
    // Moving the array into keep_ passes on the same numpy object, so f_ still points into its
    // buffer.
    v.keep_ = std::move(copy);
    return v;
}

}  // namespace quorvex
