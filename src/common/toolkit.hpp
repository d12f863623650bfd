// The binding toolkit shared by every module: errors with notes, the message
// mapping, classes whose state is an instance namespace, numpy/pandas array
// extraction and atomic file writes.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <functional>
#include <string>
#include <utility>

namespace quorvex {

namespace py = pybind11;
using namespace pybind11::literals;

// ---------------------------------------------------------------- errors

// Adds `note` to the pending Python exception carried by `e` (PEP 678 notes);
// earlier notes stay in place.
void add_note(py::error_already_set& e, py::handle note);

// Runs body(); when it raises, adds the note made by note_fn() to that same
// exception object and lets it travel on. C++ exceptions are first turned into
// their Python counterparts so they can carry notes too.
template <class Body, class NoteFn>
decltype(auto) noted(Body&& body, NoteFn&& note_fn) {
    try {
        return std::forward<Body>(body)();
    } catch (py::error_already_set& e) {
        add_note(e, note_fn());
        throw;
    } catch (py::builtin_exception& e) {
        e.set_error();
        py::error_already_set err;
        add_note(err, note_fn());
        throw err;
    } catch (std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
        py::error_already_set err;
        add_note(err, note_fn());
        throw err;
    }
}

// Raises a Python exception of the given type (for example PyExc_ValueError)
// with a ready text.
[[noreturn]] void raise(PyObject* type, py::handle text);

// ---------------------------------------------------------------- messages

// Binds quorvex.Glosset.Glosset for this extension; call once at module load.
void bind_messages();

// The bound mapping (key -> text, plus "red_max").
py::dict messages();

// The text of a key, looked up now so that in-place replacements apply.
py::object msg(const char* key);
py::object msg(const std::string& key);

// text % values, always formatting with a tuple.
py::str msg(const char* key, const py::tuple& values);

template <class... Args>
py::str msgf(const char* key, Args&&... args) {
    return msg(key, py::make_tuple(std::forward<Args>(args)...));
}

// ---------------------------------------------------------------- classes

// Builds an ordinary Python class (type(name, bases, ns)) whose methods are
// C++ functions. Instances keep their state in __dict__, so they pickle,
// deep-copy, accept `obj.__dict__ = d` and can be subclassed like any class.
class ClassBuilder {
  public:
    ClassBuilder(py::module_& module, const char* name, const char* doc = nullptr,
                 py::tuple bases = py::tuple());

    // Adds a method; `self` is implicit and takes no py::arg. "__init__" and "__setstate__" are registered under a
    // private name first (pybind11 treats those names as its own constructor
    // protocol) and then assigned to the class attribute.
    template <class F, class... Extra>
    ClassBuilder& def(const char* name, F&& f, const Extra&... extra) {
        std::string pyname = private_name(name);
        py::cpp_function fn(std::forward<F>(f), py::name(pyname.c_str()), py::is_method(cls_),
                            py::sibling(py::getattr(cls_, pyname.c_str(), py::none())), extra...);
        cls_.attr(pyname.c_str()) = fn;
        if (pyname != name) cls_.attr(name) = fn;
        return *this;
    }

    // Adds a static method.
    template <class F, class... Extra>
    ClassBuilder& def_static(const char* name, F&& f, const Extra&... extra) {
        py::cpp_function fn(std::forward<F>(f), py::name(name), py::scope(cls_), extra...);
        cls_.attr(name) = py::reinterpret_steal<py::object>(PyStaticMethod_New(fn.ptr()));
        return *this;
    }

    ClassBuilder& attr(const char* name, py::handle value);

    py::object cls() const { return cls_; }

  private:
    static std::string private_name(const char* name);
    py::object cls_;
};

// ---------------------------------------------------------------- arrays

using ArrayF64 = py::array_t<double, py::array::c_style | py::array::forcecast>;
using ArrayI64 = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// Values of a Series, Index, ndarray, list or scalar sequence as a contiguous
// float64 array; missing values (None, NaN, pd.NA) become NaN.
ArrayF64 as_f64(py::handle values);

// Values as a contiguous int64 array (no missing values allowed).
ArrayI64 as_i64(py::handle values);

// True when obj is a pandas Series / DataFrame.
bool is_series(py::handle obj);
bool is_frame(py::handle obj);

// The pandas and numpy modules (imported once).
py::module_ pandas();
py::module_ numpy();

// ---------------------------------------------------------------- files

// Writes a file through a temporary file in the same folder, then moves it in
// place with os.replace. `write(tmp_path)` writes the temporary file; on any
// error the temporary file is removed and the target stays as it was.
void atomic_write(const py::object& path, const std::function<void(const py::str&)>& write);

// Writes bytes to path atomically.
void atomic_write_bytes(const py::object& path, const py::bytes& data);

}  // namespace quorvex
