#include "common/toolkit.hpp"

#include <fcntl.h>

#include <pybind11/detail/exception_translation.h>
#include <pybind11/gil_safe_call_once.h>

#include "core/labels.hpp"

namespace quorvex {

// ---------------------------------------------------------------- errors

void add_note(py::error_already_set& e, py::handle note) {
    py::object value = e.value();
    if (py::hasattr(value, "add_note")) value.attr("add_note")(py::str(note));
}

void set_error_from_current() {
    try {
        throw;
    } catch (const core::LabelError& e) {
        // The whole text, a NUL inside a label included.
        const std::string& text = e.message();
        py::str message = py::reinterpret_steal<py::str>(
            PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
        PyErr_SetObject(e.kind() == core::LabelError::Kind::Index ? PyExc_IndexError : PyExc_ValueError,
                        message.ptr());
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (...) {
        py::detail::try_translate_exceptions();
    }
}

void raise(PyObject* type, py::handle text) {
    PyErr_SetObject(type, text.ptr());
    throw py::error_already_set();
}

// ---------------------------------------------------------------- messages

namespace {

// The mapping, bound once; the import may release the GIL, which the
// once-only store allows for.
py::dict bound_messages() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::object> storage;
    return storage
        .call_once_and_store_result([] { return py::module_::import("quorvex.Glosset").attr("Glosset"); })
        .get_stored()
        .cast<py::dict>();
}

}  // namespace

void bind_messages() { bound_messages(); }

py::dict messages() { return bound_messages(); }

py::object msg(const char* key) { return messages()[py::str(key)]; }
py::object msg(const std::string& key) { return msg(key.c_str()); }

py::str msg(const char* key, const py::tuple& values) {
    py::object text = msg(key);
    return py::str(text.attr("__mod__")(values));
}

// ---------------------------------------------------------------- module attributes

py::object module_attr(const char* module, const char* name) {
    // A loaded module is taken from sys.modules without going through the
    // import machinery.
    py::object loaded = py::reinterpret_steal<py::object>(PyImport_GetModule(py::str(module).ptr()));
    if (!loaded) {
        if (PyErr_Occurred()) throw py::error_already_set();
        loaded = py::module_::import(module);
    }
    return loaded.attr(name);
}

void bind_from(py::module_& m, const char* source, std::initializer_list<const char*> names) {
    py::module_ from = py::module_::import(source);
    for (const char* n : names) m.attr(n) = from.attr(n);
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

// ---------------------------------------------------------------- files

namespace {

// A new, empty file next to the target under an unused random name, created
// with the mode a plain open() gives a new file (0666 less the process
// umask, applied by the system); returns its path.
py::str fresh_temp_file(const py::object& folder, const py::object& base, const py::object& ext) {
    py::module_ os = py::module_::import("os");
    py::object token = py::module_::import("secrets").attr("token_hex");
    py::object flags = py::int_(O_WRONLY | O_CREAT | O_EXCL);
    for (int attempt = 0;; ++attempt) {
        py::str name = py::str(".{}.tmp-{}{}").format(base, token(8), ext);
        py::str path = os.attr("path").attr("join")(folder, name);
        try {
            os.attr("close")(os.attr("open")(path, flags, 0666));
            return path;
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_FileExistsError) || attempt >= 100) throw;
        }
    }
}

}  // namespace

void atomic_write_all(const std::vector<py::object>& paths,
                      const std::function<void(std::size_t, const py::str&)>& write) {
    py::module_ os = py::module_::import("os");
    py::object os_path = os.attr("path");
    std::vector<py::object> targets;
    std::vector<py::str> tmps;
    try {
        for (std::size_t k = 0; k < paths.size(); ++k) {
            py::object target = os.attr("fspath")(paths[k]);
            py::object folder = os_path.attr("dirname")(os_path.attr("abspath")(target));
            py::object base = os_path.attr("basename")(target);
            // Keep the extension: some writers choose their format by it.
            py::object ext = os_path.attr("splitext")(base)[py::int_(1)];
            targets.push_back(target);
            tmps.push_back(fresh_temp_file(folder, base, ext));
            write(k, tmps.back());
        }
        for (std::size_t k = 0; k < targets.size(); ++k) {
            // A file that is replaced passes its mode on to the new one.
            if (py::bool_(os_path.attr("exists")(targets[k]))) {
                py::object mode = os.attr("stat")(targets[k]).attr("st_mode");
                os.attr("chmod")(tmps[k], py::module_::import("stat").attr("S_IMODE")(mode));
            }
            os.attr("replace")(tmps[k], targets[k]);
        }
    } catch (...) {
        for (const py::str& tmp : tmps) {
            try {
                if (py::bool_(os_path.attr("exists")(tmp))) os.attr("remove")(tmp);
            } catch (py::error_already_set&) {
            }
        }
        throw;
    }
}

void atomic_write(const py::object& path, const std::function<void(const py::str&)>& write) {
    atomic_write_all({path}, [&](std::size_t, const py::str& tmp) { write(tmp); });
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
