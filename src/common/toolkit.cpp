#include "common/toolkit.hpp"

#include <sys/stat.h>

namespace quorvex {

// ---------------------------------------------------------------- errors

void add_note(py::error_already_set& e, py::handle note) {
    py::object value = e.value();
    if (py::hasattr(value, "add_note")) value.attr("add_note")(py::str(note));
}

void raise(PyObject* type, py::handle text) {
    PyErr_SetObject(type, text.ptr());
    throw py::error_already_set();
}

// ---------------------------------------------------------------- messages

namespace {
py::object* bound_messages = nullptr;  // kept for the life of the process
}

void bind_messages() {
    if (bound_messages) return;
    py::object mapping = py::module_::import("quorvex.Glosset").attr("Glosset");
    bound_messages = new py::object(std::move(mapping));
}

py::dict messages() {
    if (!bound_messages) bind_messages();
    return py::reinterpret_borrow<py::dict>(*bound_messages);
}

py::object msg(const char* key) { return messages()[py::str(key)]; }
py::object msg(const std::string& key) { return msg(key.c_str()); }

py::str msg(const char* key, const py::tuple& values) {
    py::object text = msg(key);
    return py::str(text.attr("__mod__")(values));
}

// ---------------------------------------------------------------- classes

ClassBuilder::ClassBuilder(py::module_& module, const char* name, const char* doc, py::tuple bases) {
    if (bases.empty()) bases = py::make_tuple(py::reinterpret_borrow<py::object>((PyObject*)&PyBaseObject_Type));
    py::dict ns;
    ns["__module__"] = module.attr("__name__");
    ns["__qualname__"] = py::str(name);
    if (doc) ns["__doc__"] = py::str(doc);
    py::object type_ = py::reinterpret_borrow<py::object>((PyObject*)&PyType_Type);
    cls_ = type_(py::str(name), bases, ns);
    module.attr(name) = cls_;
}

std::string ClassBuilder::private_name(const char* name) {
    std::string n(name);
    if (n == "__init__") return "_init";
    if (n == "__setstate__") return "_setstate";
    return n;
}

ClassBuilder& ClassBuilder::attr(const char* name, py::handle value) {
    cls_.attr(name) = value;
    return *this;
}

// ---------------------------------------------------------------- arrays

py::module_ pandas() {
    static py::module_* pd = new py::module_(py::module_::import("pandas"));
    return *pd;
}

py::module_ numpy() {
    static py::module_* np = new py::module_(py::module_::import("numpy"));
    return *np;
}

bool is_series(py::handle obj) { return py::isinstance(obj, pandas().attr("Series")); }
bool is_frame(py::handle obj) { return py::isinstance(obj, pandas().attr("DataFrame")); }

ArrayF64 as_f64(py::handle values) {
    if (py::isinstance<py::array>(values)) {
        return ArrayF64::ensure(values);
    }
    if (py::hasattr(values, "to_numpy")) {
        // numpy.nan itself: pandas then hands a float column over as it is,
        // without a pass for missing values and a copy to fill them.
        py::object arr = values.attr("to_numpy")("dtype"_a = "float64", "na_value"_a = numpy().attr("nan"));
        return ArrayF64::ensure(arr);
    }
    py::object arr = numpy().attr("asarray")(values, "dtype"_a = "float64");
    return ArrayF64::ensure(arr);
}

ArrayI64 as_i64(py::handle values) {
    if (py::hasattr(values, "to_numpy") && !py::isinstance<py::array>(values)) {
        return ArrayI64::ensure(values.attr("to_numpy")("dtype"_a = "int64"));
    }
    return ArrayI64::ensure(numpy().attr("asarray")(values, "dtype"_a = "int64"));
}

// ---------------------------------------------------------------- files

void atomic_write(const py::object& path, const std::function<void(const py::str&)>& write) {
    py::module_ os = py::module_::import("os");
    py::module_ tempfile = py::module_::import("tempfile");
    py::object target = os.attr("fspath")(path);
    py::object folder = os.attr("path").attr("dirname")(os.attr("path").attr("abspath")(target));
    py::object base = os.attr("path").attr("basename")(target);
    py::object root_ext = os.attr("path").attr("splitext")(base);
    // Keep the extension: some writers choose their format by it.
    py::tuple made = tempfile.attr("mkstemp")("dir"_a = folder, "prefix"_a = py::str(".") + base + py::str(".tmp-"),
                                              "suffix"_a = root_ext[py::int_(1)]);
    os.attr("close")(made[0]);
    py::str tmp(made[1]);
    try {
        write(tmp);
        // mkstemp creates the file for its owner only; give the new file the
        // mode the old one had, or the one a plain open() would give it.
        py::object mode;
        if (py::bool_(os.attr("path").attr("exists")(target))) {
            mode = py::module_::import("stat").attr("S_IMODE")(os.attr("stat")(target).attr("st_mode"));
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = py::int_(0666 & ~mask);
        }
        os.attr("chmod")(tmp, mode);
        os.attr("replace")(tmp, target);
    } catch (...) {
        try {
            if (py::bool_(os.attr("path").attr("exists")(tmp))) os.attr("remove")(tmp);
        } catch (py::error_already_set&) {
        }
        throw;
    }
}

void atomic_write_bytes(const py::object& path, const py::bytes& data) {
    atomic_write(path, [&](const py::str& tmp) {
        py::object f = py::module_::import("builtins").attr("open")(tmp, "wb");
        try {
            f.attr("write")(data);
            f.attr("flush")();
            py::module_::import("os").attr("fsync")(f.attr("fileno")());
        } catch (...) {
            f.attr("close")();
            throw;
        }
        f.attr("close")();
    });
}

}  // namespace quorvex
