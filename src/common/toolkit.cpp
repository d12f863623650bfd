#include "common/toolkit.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include <pybind11/detail/exception_translation.h>
#include <pybind11/gil_safe_call_once.h>

#include "core/labels.hpp"

namespace quorvex {

// ---------------------------------------------------------------- attributes

namespace {

// The attribute `name` of obj (a new reference), or null when it has none:
// only an AttributeError means none, any other error travels on.
PyObject* attribute_or_null(py::handle obj, py::handle name) {
    PyObject* found = PyObject_GetAttr(obj.ptr(), name.ptr());
    if (found) return found;
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    PyErr_Clear();
    return nullptr;
}

}  // namespace

py::object attr_or(py::handle obj, py::handle name, py::handle fallback) {
    PyObject* found = attribute_or_null(obj, name);
    return found ? py::reinterpret_steal<py::object>(found) : py::reinterpret_borrow<py::object>(fallback);
}

py::object attr_or(py::handle obj, const char* name, py::handle fallback) {
    return attr_or(obj, py::str(name), fallback);
}

bool has_attr(py::handle obj, py::handle name) {
    PyObject* found = attribute_or_null(obj, name);
    Py_XDECREF(found);
    return found != nullptr;
}

bool has_attr(py::handle obj, const char* name) { return has_attr(obj, py::str(name)); }

// ---------------------------------------------------------------- errors

void add_note(py::error_already_set& e, py::handle note) {
    py::object value = e.value();
    if (has_attr(value, "add_note")) value.attr("add_note")(py::str(note));
}

void note_memory_ran_out(const std::exception_ptr& pending) {
    if (!pending) return;
    try {
        std::rethrow_exception(pending);
    } catch (py::error_already_set& e) {
        // Memory may lack for the note too: the error travels on without it.
        quietly([&] { add_note(e, msg("3909")); });
    } catch (...) {
        // A C++ error carries no note.
    }
}

bool is_interrupt(const py::error_already_set& e) { return !e.matches(PyExc_Exception); }

bool is_interrupt(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (py::error_already_set& e) {
        return is_interrupt(e);
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------- interrupts met by clean-ups

namespace {

// The key of the slot in the thread's state dictionary (made once, never
// freed: a call may end while the interpreter shuts down).
PyObject* slot_key() noexcept {
    static PyObject* key = PyUnicode_InternFromString("quorvex.waiting_interrupt");
    return key;
}

// The exceptions of `e`'s chain of contexts, `e` first (a bounded walk: a
// chain made elsewhere may be long).
std::vector<PyObject*> context_chain(PyObject* e) {
    std::vector<PyObject*> chain;
    for (PyObject* o = e; o && chain.size() < 1000; ) {
        if (std::find(chain.begin(), chain.end(), o) != chain.end()) break;
        chain.push_back(o);
        PyObject* next = PyException_GetContext(o);  // the chain holds it
        Py_XDECREF(next);
        o = next;
    }
    return chain;
}

void chain_raw(PyObject* later, PyObject* earlier) noexcept {
    if (!later || !earlier || later == earlier || !PyExceptionInstance_Check(later) ||
        !PyExceptionInstance_Check(earlier))
        return;
    try {
        const std::vector<PyObject*> chain = context_chain(later);
        if (std::find(chain.begin(), chain.end(), earlier) != chain.end()) return;
        // A loop the new link would close is cut where earlier's chain meets
        // later's, as Python cuts it.
        for (PyObject* o = earlier;;) {
            PyObject* next = PyException_GetContext(o);
            if (!next) break;
            Py_DECREF(next);
            if (std::find(chain.begin(), chain.end(), next) != chain.end()) {
                PyException_SetContext(o, nullptr);
                break;
            }
            o = next;
        }
        Py_INCREF(earlier);
        PyException_SetContext(chain.back(), earlier);
    } catch (...) {
        // Memory ran out for the walk: the interrupt goes without its context.
    }
}

// Puts `interrupt` (a reference it takes) in this thread's slot; one that
// waited there becomes its context. Called with no Python error set.
void put_waiting(PyObject* interrupt) noexcept {
    if (!interrupt) return;
    if (PyObject* earlier = take_waiting_interrupt()) {
        chain_raw(interrupt, earlier);
        Py_DECREF(earlier);
    }
    PyObject* dict = PyThreadState_GetDict();
    PyObject* key = slot_key();
    if (!dict || !key || PyDict_SetItem(dict, key, interrupt) != 0) {
        // Memory ran out for the slot: nothing is left to do.
        PyErr_Clear();
    }
    Py_DECREF(interrupt);
}

// Sets `interrupt` (a reference it takes) as the Python error, its own
// traceback kept and its context untouched.
void set_interrupt(PyObject* interrupt) noexcept {
    PyObject* trace = PyException_GetTraceback(interrupt);
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(interrupt));
    Py_INCREF(type);
    PyErr_Restore(type, interrupt, trace);
}

}  // namespace

py::object error_object(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (py::error_already_set& e) {
        py::object value = e.value();
        if (!e.trace().is_none() && PyExceptionInstance_Check(value.ptr()))
            PyException_SetTraceback(value.ptr(), e.trace().ptr());
        return value;
#ifdef __GLIBCXX__
    } catch (abi::__forced_unwind&) {
        throw;
#endif
    } catch (...) {
        set_error_from_current();
        if (!PyErr_Occurred()) return {};
        py::error_already_set translated;
        return translated.value();
    }
}

PyObject* take_waiting_interrupt() noexcept {
    PyObject* dict = PyThreadState_GetDict();
    PyObject* key = slot_key();
    if (!dict || !key) {
        PyErr_Clear();
        return nullptr;
    }
    PyObject* held = PyDict_GetItemWithError(dict, key);
    if (!held) {
        PyErr_Clear();
        return nullptr;
    }
    Py_INCREF(held);
    if (PyDict_DelItem(dict, key) != 0) PyErr_Clear();
    return held;
}

bool interrupt_waiting() {
    PyObject* dict = PyThreadState_GetDict();
    PyObject* key = slot_key();
    if (!dict || !key) return false;
    return PyDict_GetItemWithError(dict, key) != nullptr;
}

void hold_interrupt(py::error_already_set& e) {
    py::object value = e.value();
    if (!PyExceptionInstance_Check(value.ptr())) return;
    if (!e.trace().is_none()) PyException_SetTraceback(value.ptr(), e.trace().ptr());
    put_waiting(value.release().ptr());
}

void chain_context(py::handle later, py::handle earlier) { chain_raw(later.ptr(), earlier.ptr()); }

std::exception_ptr with_waiting_interrupt(const std::exception_ptr& error) {
    if (!interrupt_waiting()) return error;
    py::object context = error_object(error);
    py::object interrupt = py::reinterpret_steal<py::object>(take_waiting_interrupt());
    if (!interrupt) return error;
    if (context) chain_raw(interrupt.ptr(), context.ptr());
    set_interrupt(interrupt.release().ptr());
    return std::make_exception_ptr(py::error_already_set());
}

void rethrow(const std::exception_ptr& error) { std::rethrow_exception(with_waiting_interrupt(error)); }

void raise_waiting_interrupt(const std::exception_ptr& error) {
    if (!interrupt_waiting()) return;
    const std::exception_ptr raised = with_waiting_interrupt(error);
    if (raised && raised != error) std::rethrow_exception(raised);
}

PyObject* end_of_call(PyObject* result, PyObject* earlier) noexcept {
    PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
    if (PyObject* waiting = take_waiting_interrupt()) {
        if (type) {
            PyErr_NormalizeException(&type, &value, &trace);
            if (value && trace) PyException_SetTraceback(value, trace);
            chain_raw(waiting, value);
        }
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(trace);
        Py_XDECREF(result);
        result = nullptr;
        type = reinterpret_cast<PyObject*>(Py_TYPE(waiting));
        Py_INCREF(type);
        value = waiting;
        trace = PyException_GetTraceback(waiting);
    }
    put_waiting(earlier);
    PyErr_Restore(type, value, trace);
    return result;
}

void drop_error_unless_interrupt() {
    if (!PyErr_Occurred()) return;
    if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::error_already_set();
    py::error_already_set dropped;
    if (interrupt_waiting()) rethrow(std::make_exception_ptr(std::move(dropped)));
}

CleanUp::CleanUp(const char* where) : where_(where) { PyErr_Fetch(&set_type_, &set_value_, &set_trace_); }

CleanUp::~CleanUp() {
    if (finished_) return;
    if (interrupt_) hold_quietly(*interrupt_);
    interrupt_.reset();
    put_back_error();
}

void CleanUp::hold_quietly(py::error_already_set& interrupt) noexcept {
    try {
        hold_interrupt(interrupt);
    } catch (...) {
        // Memory ran out for it: nothing is left to do.
        PyErr_Clear();
    }
}

void CleanUp::failed() noexcept {
    try {
        std::optional<py::error_already_set> error;
        try {
            throw;
        } catch (py::error_already_set& e) {
            error.emplace(std::move(e));
        } catch (...) {
            set_error_from_current();
            if (PyErr_Occurred()) error.emplace();
        }
        if (!error) return;
        if (!is_interrupt(*error)) {
            if (where_) error->discard_as_unraisable(where_);
            return;
        }
        // The later replaces the earlier, which becomes its context.
        if (interrupt_) chain_context(error->value(), interrupt_->value());
        interrupt_ = std::move(error);
    } catch (...) {
        // Reporting the error failed too (memory ran out): nothing is left to do.
        PyErr_Clear();
    }
}

void CleanUp::put_back_error() noexcept {
    if (set_type_) PyErr_Restore(set_type_, set_value_, set_trace_);
    set_type_ = set_value_ = set_trace_ = nullptr;
}

void CleanUp::finish() {
    finished_ = true;
    std::optional<py::error_already_set> interrupt = std::move(interrupt_);
    interrupt_.reset();
    if (!interrupt) {
        put_back_error();
        return;
    }
    if (std::uncaught_exceptions() > 0) {
        // Nothing may be thrown while the stack unwinds: the interrupt waits
        // for the unwinding error to stop.
        hold_quietly(*interrupt);
        put_back_error();
        return;
    }
    // The error on its way out becomes the interrupt's context: a Python
    // error set when the clean-up began, or the one whose handler this is.
    py::object context;
    if (set_type_) {
        PyErr_NormalizeException(&set_type_, &set_value_, &set_trace_);
        if (set_value_ && set_trace_) PyException_SetTraceback(set_value_, set_trace_);
        context = py::reinterpret_steal<py::object>(set_value_);
        Py_XDECREF(set_type_);
        Py_XDECREF(set_trace_);
        set_type_ = set_value_ = set_trace_ = nullptr;
    } else if (const std::exception_ptr current = std::current_exception()) {
        context = error_object(current);
    }
    if (context) chain_context(interrupt->value(), context);
    throw std::move(*interrupt);
}

void set_error_from_current() {
    try {
        throw;
    } catch (const core::LabelError& e) {
        // The whole text, a NUL inside a label included.
        const std::string& text = e.message();
        PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
        // (Only memory can run out here: that error stays set.)
        if (!decoded) return;
        py::str message = py::reinterpret_steal<py::str>(decoded);
        PyErr_SetObject(e.kind() == core::LabelError::Kind::Index ? PyExc_IndexError : PyExc_ValueError,
                        message.ptr());
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (...) {
        py::detail::try_translate_exceptions();
    }
}

namespace {

int init_module(PyObject* module, void (*init)(py::module_&)) {
    try {
        py::detail::ensure_internals();
        auto m = py::reinterpret_borrow<py::module_>(module);
        if (!py::detail::get_cached_module(m.attr("__spec__").attr("name"))) {
            init(m);
            py::detail::cache_completed_module(m);
        }
        return 0;
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_Exception) && !e.matches(PyExc_MemoryError)) {
            py::raise_from(e, PyExc_ImportError, "initialization failed");
        } else {
            e.restore();
        }
    } catch (std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_ImportError, "initialization failed");
    }
    return -1;
}

}  // namespace

int run_module_init(PyObject* module, void (*init)(py::module_&)) {
    PyObject* earlier = take_waiting_interrupt();
    const int done = init_module(module, init);
    PyObject* result = end_of_call(done == 0 ? py::none().release().ptr() : nullptr, earlier);
    Py_XDECREF(result);
    return result ? 0 : -1;
}

void raise(PyObject* type, py::handle text) {
    PyErr_SetObject(type, text.ptr());
    throw py::error_already_set();
}

namespace {

// An error class of quorvex.Glosset that is two built-in errors at once.
// `plain_text` keeps the text as written where the first base would show
// its repr (KeyError's own __str__ does).
py::object make_two_kind_error(const py::module_& home, const char* name, const char* first, const char* second,
                               const char* doc, bool plain_text) {
    py::object builtins = py::module_::import("builtins");
    py::dict ns;
    ns["__module__"] = home.attr("__name__");
    ns["__qualname__"] = py::str(name);
    ns["__doc__"] = py::str(doc);
    if (plain_text) ns["__str__"] = builtins.attr("BaseException").attr("__str__");
    py::object type_ = py::reinterpret_borrow<py::object>((PyObject*)&PyType_Type);
    return type_(py::str(name), py::make_tuple(builtins.attr(first), builtins.attr(second)), ns);
}

// The class `name` of quorvex.Glosset, read once.
template <class Storage>
py::object glosset_class(Storage& storage, const char* name) {
    return storage
        .call_once_and_store_result([name] { return py::module_::import("quorvex.Glosset").attr(name); })
        .get_stored();
}

}  // namespace

py::object make_unknown_name_error(const py::module_& home) {
    return make_two_kind_error(
        home, "UnknownNameError", "KeyError", "ValueError",
        "A name (of a data set, of a data use) that names nothing there: a KeyError and a ValueError at\n"
        "once, so that code catching either catches it. Its text reads as written.",
        true);
}

py::object unknown_name_error() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::object> storage;
    return glosset_class(storage, "UnknownNameError");
}

void raise_unknown_name(py::handle text) { raise(unknown_name_error().ptr(), text); }

py::object make_label_type_error(const py::module_& home) {
    return make_two_kind_error(home, "LabelTypeError", "TypeError", "AttributeError",
                               "A bin label that is not text: a TypeError and an AttributeError at once, so that "
                               "code catching\neither catches it.",
                               false);
}

py::object label_type_error() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::object> storage;
    return glosset_class(storage, "LabelTypeError");
}

py::object make_zero_count_error(const py::module_& home) {
    return make_two_kind_error(home, "ZeroCountError", "ValueError", "ZeroDivisionError",
                               "A count of 0 that a call divides by (the number of bins aimed at): a ValueError and "
                               "a\nZeroDivisionError at once, so that code catching either catches it.",
                               false);
}

py::object zero_count_error() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::object> storage;
    return glosset_class(storage, "ZeroCountError");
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

py::object service(const char* module, const char* name) {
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

void bind_own_forms(py::module_& m, const char* source, std::initializer_list<const char*> names) {
    py::module_ from = py::module_::import(source);
    for (const char* n : names) m.attr(n) = from.attr((std::string("_") + n).c_str());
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

// The files a write leaves beside its target `base` in `folder`, each named
// with the writing process's id: temporary files (".<base>.tmp-...") and the
// earlier files kept aside while the new ones are moved in (".<base>.old-...").

py::str side_name(const py::object& base, const char* kind, const py::object& ext) {
    py::object token = py::module_::import("secrets").attr("token_hex");
    py::object pid = py::module_::import("os").attr("getpid")();
    return py::str(".{}{}{}-{}{}").format(base, kind, pid, token(8), ext);
}

// Whether the process `pid` runs (or might: one of another user counts).
bool process_runs(long long pid) {
    if (pid <= 0) return false;
    try {
        py::module_::import("os").attr("kill")(pid, 0);
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_ProcessLookupError)) return false;
        if (e.matches(PyExc_OverflowError)) return false;
        return true;  // PermissionError: the process exists
    }
    return true;
}

// How many times a step of a clean-up is run again after interrupts.
constexpr int kTries = 8;

// Runs `step`, which may run twice, with an interrupt that lands in it
// waiting in this thread (hold_interrupt) and the step run again, at most
// kTries times; tells whether it ran through. Its ordinary errors travel on.
template <class Step>
bool held_through(Step&& step) {
    for (int k = 0; k < kTries; ++k) {
        try {
            step();
            return true;
        } catch (py::error_already_set& e) {
            if (!is_interrupt(e)) throw;
            hold_interrupt(e);
        }
    }
    return false;
}

// Whether something is at `path` (os.path.lexists, asked again after an
// interrupt, which waits); nothing when that could not be told.
std::optional<bool> is_there(const py::object& path) {
    bool there = false;
    try {
        if (held_through([&] { there = py::bool_(py::module_::import("os").attr("path").attr("lexists")(path)); }))
            return there;
    } catch (py::error_already_set&) {
    } catch (std::exception&) {
    }
    return std::nullopt;
}

// Removes the file at `path`, if there is one: a side file of a write. An
// interrupt that lands in the removal waits in this thread and the removal
// is done again (a file already gone is removed), so that no side file is
// left for it. Gives nothing when no file is left there, or the error that
// kept it (an ordinary error, dropped here, or the last of the interrupts
// when every try met one), for the caller to name the file left.
std::optional<py::object> remove_quietly(const py::object& path) {
    std::optional<py::object> failure;
    py::object interrupt = py::none();
    const bool ran = quietly([&] {
        const bool done = held_through([&] {
            failure.reset();
            try {
                py::module_::import("os").attr("remove")(path);
            } catch (py::error_already_set& e) {
                if (e.matches(PyExc_FileNotFoundError)) return;
                if (is_interrupt(e)) {
                    interrupt = e.value();
                    throw;
                }
                // Kept, not thrown: the clean-up goes on to its next step
                // whether or not an error is on its way out.
                failure = e.value();
            }
        });
        if (!done) failure = interrupt;
    });
    if (!ran && !failure) failure = py::none();
    return failure;
}

// Whether `aside` is another name of the file at `target` (os.stat of both,
// the same device and file): the earlier file kept aside by a second link
// whose own name was never taken away (its removal failed before it acted,
// or its move never came). Asked again after an interrupt, which waits;
// false when it cannot be told.
bool second_name(const py::object& aside, const py::object& target) {
    bool same = false;
    quietly([&] {
        held_through([&] {
            py::module_ os = py::module_::import("os");
            try {
                py::object kept = os.attr("stat")(aside);
                same = py::bool_(os.attr("path").attr("samestat")(kept, os.attr("stat")(target)));
            } catch (py::error_already_set& e) {
                // Either one missing: no second name.
                if (!e.matches(PyExc_OSError)) throw;
            }
        });
    });
    return same;
}

// Puts the earlier file kept aside at `aside` back at `target` (os.replace)
// in the undo of a write. An interrupt that lands in the move waits in this
// thread and the move is done again, unless it was done (the copy gone and a
// file at the target). Gives nothing when the file is back, or the error of
// a put-back that failed: its copy is then left as it is.
std::optional<py::object> put_back(const py::object& aside, const py::object& target) {
    py::object failure = py::none();
    for (int k = 0; k < kTries; ++k) {
        try {
            py::module_::import("os").attr("replace")(aside, target);
            return std::nullopt;
#ifdef __GLIBCXX__
        } catch (abi::__forced_unwind&) {
            throw;
#endif
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            bool interrupt = false;
            try {
                std::rethrow_exception(error);
            } catch (py::error_already_set& e) {
                failure = e.value();
                interrupt = is_interrupt(e);
                if (interrupt) hold_interrupt(e);
            } catch (...) {
                try {
                    failure = error_object(error);
                } catch (...) {
                    // Memory ran out for it: the failure goes unnamed.
                    PyErr_Clear();
                }
            }
            if (is_there(aside) == false && is_there(target) == true) return std::nullopt;
            if (!interrupt) return failure;
        }
    }
    return failure;
}

// What writes of `base` killed part-way left in `folder`: the side files of
// processes that no longer run (and those of earlier versions, which carry
// no process id), and the side files of those side files, which a writer
// that itself writes through a side file leaves when killed inside
// (".<side file>.tmp-..."). A running process's files are its own business:
// it may be writing them now. A write removes the temporary files as it
// begins, and the earlier files kept aside only once its own new file is in
// place: such a copy may be the last of an earlier file whose put-back
// failed or that a kill left away.
struct Leftovers {
    std::vector<py::object> temporary, kept;
};

Leftovers leftovers(const py::object& folder, const py::object& base, const py::object& ext) {
    py::module_ os = py::module_::import("os");
    Leftovers found;
    py::list names;
    try {
        names = os.attr("listdir")(folder);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_OSError)) throw;
        return found;
    }
    const std::string ext_text = py::str(ext);
    for (auto [kind, into] : {std::pair{".tmp-", &found.temporary}, std::pair{".old-", &found.kept}}) {
        const std::string prefix = "." + py::str(base).cast<std::string>() + kind;
        for (py::handle n : names) {
            const std::string name = py::str(n);
            // A side file of a side file is named by one more leading dot.
            const std::size_t at = name.compare(0, 1, ".") == 0 && name.compare(1, prefix.size(), prefix) == 0 ? 1 : 0;
            if (name.size() < at + prefix.size() + ext_text.size() || name.compare(at, prefix.size(), prefix) != 0 ||
                name.compare(name.size() - ext_text.size(), ext_text.size(), ext_text) != 0)
                continue;
            // The middle: "<pid>-<token>", or "<token>" from earlier versions
            // (for a side file of a side file, the outer one's process id and
            // what follows it).
            const std::size_t from = at + prefix.size();
            const std::string middle = name.substr(from, name.size() - from - ext_text.size());
            const std::size_t dash = middle.find('-');
            if (dash != std::string::npos) {
                const std::string pid = middle.substr(0, dash);
                if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 18) continue;
                if (process_runs(std::stoll(pid))) continue;
            } else if (middle.size() != 16 || middle.find_first_not_of("0123456789abcdef") != std::string::npos) {
                continue;
            }
            into->push_back(os.attr("path").attr("join")(folder, n));
        }
    }
    return found;
}

// A new, empty file next to the target under an unused name, created with
// the mode a plain open() gives a new file (0666 less the process umask,
// applied by the system); returns its path.
py::str fresh_temp_file(const py::object& folder, const py::object& base, const py::object& ext) {
    py::module_ os = py::module_::import("os");
    py::object flags = py::int_(O_WRONLY | O_CREAT | O_EXCL);
    for (int attempt = 0;; ++attempt) {
        py::str path = os.attr("path").attr("join")(folder, side_name(base, ".tmp-", ext));
        try {
            os.attr("close")(os.attr("open")(path, flags, 0666));
            return path;
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_FileExistsError) || attempt >= 100) throw;
        }
    }
}

// The earlier file at `target` kept aside under a new name (a second link
// to it, or a copy where the file system has no links), so that it can be
// put back; None when there is no regular file to keep.
py::object kept_aside(const py::object& target, const py::object& folder, const py::object& base,
                      const py::object& ext) {
    py::module_ os = py::module_::import("os");
    if (!py::bool_(os.attr("path").attr("isfile")(target))) return py::none();
    for (int attempt = 0;; ++attempt) {
        py::str kept = os.attr("path").attr("join")(folder, side_name(base, ".old-", ext));
        try {
            os.attr("link")(target, kept);
            return kept;
        } catch (py::error_already_set& e) {
            if (e.matches(PyExc_FileExistsError) && attempt < 100) continue;
            if (!e.matches(PyExc_OSError)) throw;
        }
        py::module_::import("shutil").attr("copy2")(target, kept);
        return kept;
    }
}

// Whether an error comes from the file system: an OSError, or the error a
// library raised while it handled one (xlsxwriter's FileCreateError).
bool from_file_system(const py::error_already_set& e) {
    if (e.matches(PyExc_OSError)) return true;
    py::object error = e.value();
    for (int depth = 0; depth < 8 && error && !error.is_none(); ++depth) {
        const int is_os_error = PyObject_IsInstance(error.ptr(), PyExc_OSError);
        if (is_os_error < 0) PyErr_Clear();  // a check that failed counts as not
        if (is_os_error == 1) return true;
        py::object cause = attr_or(error, "__cause__", py::none());
        error = cause.is_none() ? attr_or(error, "__context__", py::none()) : cause;
    }
    return false;
}

// Whether a folder's flush failed as folders fail on a file system that
// cannot open or flush them: the folder is then let be (a rename in it is as
// durable as that file system makes it).
bool folder_not_flushed(const py::error_already_set& e) {
    if (!e.matches(PyExc_OSError)) return false;
    py::object code = attr_or(e.value(), "errno", py::none());
    if (code.is_none()) return false;
    const int err = code.cast<int>();
    return err == EINVAL || err == ENOTSUP || err == EACCES || err == EPERM || err == EBADF;
}

// Flushes the file or folder `path` to the disk: os.fsync on it, opened for
// reading (a file that cannot be read, for writing), through the os module
// as it is now. Any failure but a folder's that folder_not_flushed lets be
// is the OSError naming `path`.
void flush(const py::object& path, bool folder) {
    py::module_ os = py::module_::import("os");
    py::object fd;
    try {
        fd = os.attr("open")(path, py::int_(O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0)));
    } catch (py::error_already_set& e) {
        if (folder && folder_not_flushed(e)) return;
        if (folder || !e.matches(PyExc_PermissionError)) throw;
        fd = os.attr("open")(path, py::int_(O_WRONLY | O_CLOEXEC));
    }
    try {
        os.attr("fsync")(fd);
    } catch (py::error_already_set& e) {
        quietly([&] { os.attr("close")(fd); });
        if (folder && folder_not_flushed(e)) {
            // The error ends here: an interrupt the close met ends the call.
            raise_waiting_interrupt();
            return;
        }
        rethrow(std::current_exception());
    }
    os.attr("close")(fd);
}

// One file of a write: where it goes, its temporary file, the earlier file
// kept aside (None: none), and how far it got.
struct Placed {
    py::object target, folder, base, ext;
    py::object tmp = py::none();
    py::object aside = py::none();
    bool taken = false;  // a mark, taken away before the first move
    bool moved = false;
    bool kept = false;  // not put back by the undo: its copy stays
    // Earlier files of the target that killed writes kept aside: they go
    // once the new file is in place.
    std::vector<py::object> left;
};

// The files of every RemovalAtFirstWrite alive, the first made first, each
// with the thread that made it (a write consults only its own thread's). One
// list for every module of the package (each links its own copy of this
// file: a run of one module writes through another's), in pybind11's data
// shared by the modules; the interpreter lock guards it.
std::vector<RemovalAtFirstWrite*>& removals() {
    constexpr const char* kName = "quorvex.removal_at_first_write";
    auto* alive = static_cast<std::vector<RemovalAtFirstWrite*>*>(py::get_shared_data(kName));
    if (!alive) {
        alive = new std::vector<RemovalAtFirstWrite*>();  // never destroyed: modules may outlive each other
        py::set_shared_data(kName, alive);
    }
    return *alive;
}

// The side files this process's writes left, each as (the absolute path of
// the file written, the side file): the copy of an earlier file that an undo
// could not put back, and the temporary files and the second names of
// earlier files whose removal failed. A later write of that file removes
// them once its new file is in place (the sweep of side files passes over
// those of a process that runs). One list for every module of the package,
// as removals() is.
std::vector<std::pair<py::object, py::object>>& kept_copies() {
    constexpr const char* kName = "quorvex.kept_copies";
    auto* kept = static_cast<std::vector<std::pair<py::object, py::object>>*>(py::get_shared_data(kName));
    if (!kept) {
        kept = new std::vector<std::pair<py::object, py::object>>();  // never destroyed, as removals()
        py::set_shared_data(kName, kept);
    }
    return *kept;
}

py::object absolute(const py::object& path) {
    py::object os = py::module_::import("os");
    return os.attr("path").attr("abspath")(os.attr("fspath")(path));
}

// Leaves the side file `side` of `target` to the next write of that file
// that succeeds (kept_copies).
void leave_to_next_write(const py::object& target, const py::object& side) {
    quietly([&] { kept_copies().emplace_back(absolute(target), side); });
}

// The file at `path` of a write: a file to write, or one of a run's to take
// away (kept aside first, so that it can be put back).
Placed placed_at(const py::object& path) {
    py::module_ os = py::module_::import("os");
    py::object os_path = os.attr("path");
    Placed f;
    f.target = os.attr("fspath")(path);
    f.folder = os_path.attr("dirname")(os_path.attr("abspath")(f.target));
    f.base = os_path.attr("basename")(f.target);
    // Keep the extension: some writers choose their format by it.
    f.ext = os_path.attr("splitext")(f.base)[py::int_(1)];
    return f;
}

}  // namespace

RemovalAtFirstWrite::RemovalAtFirstWrite(std::vector<py::object> paths)
    : paths_(std::move(paths)), process_(::getpid()), thread_(PyThread_get_thread_ident()) {
    removals().push_back(this);
}

RemovalAtFirstWrite::~RemovalAtFirstWrite() {
    auto& alive = removals();
    alive.erase(std::remove(alive.begin(), alive.end(), this), alive.end());
}

// What a write takes away before its first move: the files of every
// RemovalAtFirstWrite of this process and this thread still to go. Those of
// another thread belong to a run that this write is no part of; and they
// live on that thread's stack, which may end them while this write, having
// let the interpreter lock go, is still on its way to done().
struct DueRemovals {
    std::vector<RemovalAtFirstWrite*> owners;
    std::vector<py::object> paths;

    DueRemovals() {
        const long long process = ::getpid();
        const unsigned long thread = PyThread_get_thread_ident();
        for (RemovalAtFirstWrite* owner : removals()) {
            if (owner->done_ || owner->process_ != process || owner->thread_ != thread) continue;
            owners.push_back(owner);
            for (const py::object& path : owner->paths_) paths.push_back(path);
        }
    }

    void done() const {
        for (RemovalAtFirstWrite* owner : owners) owner->done_ = true;
    }
};

void flush_folder(const py::object& folder) { flush(folder, true); }

void atomic_write_all(const std::vector<py::object>& paths,
                      const std::function<void(std::size_t, const py::str&)>& write,
                      std::size_t marks_from) {
    py::module_ os = py::module_::import("os");
    py::object os_path = os.attr("path");
    std::vector<Placed> files;
    // The files of a run's RemovalAtFirstWrite this write took away.
    std::vector<Placed> removed;
    std::optional<DueRemovals> due;
    // The file being written or moved in when an error comes; none while a
    // run's files are taken away, whose error is not one of writing a file.
    std::optional<std::size_t> at;
    // The notes naming the files the undo left: an earlier file's copy that
    // was not put back (its content kept there), a temporary file or a
    // second name of an earlier file that could not be removed, and a new
    // file that could not be taken away.
    std::vector<py::object> stayed;
    auto say_stayed = [&](const char* key, const py::tuple& values) {
        quietly([&] { stayed.push_back(msg(key, values)); });
    };
    // Whether an interrupt waited in this thread before the write (a
    // caller's clean-up's): it is left to wait.
    const bool waited = interrupt_waiting();
    // Removes the side file `side` of f, its temporary file or the name its
    // earlier file was kept aside under; one that stays is named (the
    // temporary file before f's file, f's file before its kept name) and
    // left to the next write of f's file.
    enum class Side { Temporary, KeptAside };
    auto remove_side = [&](const Placed& f, const py::object& side, Side kind) {
        std::optional<py::object> failure = remove_quietly(side);
        if (!failure) return;
        if (kind == Side::Temporary)
            say_stayed("4655", py::make_tuple(py::repr(side), py::repr(f.target), py::repr(*failure)));
        else
            say_stayed("4656", py::make_tuple(py::repr(f.target), py::repr(side), py::repr(*failure)));
        leave_to_next_write(f.target, side);
    };
    // Puts back f's earlier file, or keeps its copy and says so; the copy
    // is removed only once the file is back. An earlier file that is still
    // at its place (its removal failed before it acted) stays there: the
    // second name it was kept under goes, as a rename of one name of a file
    // onto another does nothing.
    auto restore = [&](Placed& f) {
        if (second_name(f.aside, f.target)) {
            remove_side(f, f.aside, Side::KeptAside);
            f.aside = py::none();
            return;
        }
        std::optional<py::object> failure = put_back(f.aside, f.target);
        if (!failure) {
            f.aside = py::none();
            return;
        }
        say_stayed("4654", py::make_tuple(py::repr(f.target), py::repr(*failure), py::repr(f.aside)));
        leave_to_next_write(f.target, f.aside);
        f.aside = py::none();
        f.kept = true;
    };
    auto undo = [&] {
        for (auto it = files.rbegin(); it != files.rend(); ++it) {
            if (!it->moved && !it->taken) continue;
            if (!it->aside.is_none()) {
                restore(*it);
            } else if (std::optional<py::object> failure = remove_quietly(it->target)) {
                // A new file where there was none: it stays, named.
                say_stayed("4657", py::make_tuple(py::repr(it->target), py::repr(*failure)));
            }
        }
        // The run's files back, the first taken away last.
        for (auto it = removed.rbegin(); it != removed.rend(); ++it)
            if (it->taken) restore(*it);
        for (const Placed& f : files) {
            if (!f.tmp.is_none()) remove_side(f, f.tmp, Side::Temporary);
            // The earlier file of one whose move never came, kept beside it.
            if (!f.aside.is_none()) remove_side(f, f.aside, Side::KeptAside);
        }
    };
    // Ends the write that failed with `e` (`error`), the files put back, and
    // gives the error to raise: `e`, or an interrupt met by the undo with `e`
    // its context. An error of the file system gets a note on what was being
    // written; the error raised, one on each file the undo left.
    auto failed = [&](py::error_already_set& e, const std::exception_ptr& error) {
        undo();
        quietly([&] {
            // A full disk's error gives no path of its own.
            if (at && from_file_system(e))
                add_note(e, msgf(files.size() > *at && files[*at].kept ? "4653" : "4650", py::repr(paths[*at])));
        });
        const std::exception_ptr raised = with_waiting_interrupt(error);
        quietly([&] {
            py::object value = error_object(raised);
            if (!value || !has_attr(value, "add_note")) return;
            for (const py::object& note : stayed) value.attr("add_note")(note);
        });
        return raised;
    };
    try {
        for (std::size_t k = 0; k < paths.size(); ++k) {
            at = k;
            Placed f = placed_at(paths[k]);
            Leftovers left = leftovers(f.folder, f.base, f.ext);
            for (const py::object& tmp : left.temporary) {
                try {
                    os.attr("remove")(tmp);
                } catch (py::error_already_set& e) {
                    if (!e.matches(PyExc_OSError)) throw;
                }
            }
            f.left = std::move(left.kept);
            files.push_back(f);
            py::str tmp = fresh_temp_file(f.folder, f.base, f.ext);
            files.back().tmp = tmp;
            write(k, tmp);
            // Whole on the disk before it takes the place of a whole file.
            flush(tmp, false);
        }
        at.reset();
        // Every new file whole: the files a run is to replace at its first
        // write go now, in their order, each kept aside to be put back on an
        // error.
        // (A file the write replaces goes as its marks go, kept aside as theirs.)
        py::list emptied;
        due.emplace();
        for (const py::object& path : due->paths) {
            py::object where = absolute(path);
            auto own = std::find_if(files.begin(), files.end(),
                                    [&](const Placed& f) { return !f.taken && where.equal(absolute(f.target)); });
            Placed& f = own != files.end() ? *own : removed.emplace_back(placed_at(path));
            f.aside = kept_aside(f.target, f.folder, f.base, f.ext);
            if (f.aside.is_none()) {
                if (own == files.end()) removed.pop_back();
                continue;
            }
            // Taken before the removal: one that an interrupt cuts short once
            // it is done is put back too.
            f.taken = true;
            os.attr("remove")(f.target);
            if (!emptied.contains(f.folder)) emptied.append(f.folder);
        }
        // The marks away, each kept aside to be put back on an error; the
        // last first, so that those still there are always the first ones.
        for (std::size_t k = files.size(); k-- > std::min(marks_from, files.size());) {
            at = k;
            Placed& f = files[k];
            if (f.taken) continue;
            f.aside = kept_aside(f.target, f.folder, f.base, f.ext);
            if (f.aside.is_none()) continue;
            f.taken = true;
            os.attr("remove")(f.target);
            if (!emptied.contains(f.folder)) emptied.append(f.folder);
        }
        for (py::handle folder : emptied) flush_folder(py::reinterpret_borrow<py::object>(folder));
        for (std::size_t k = 0; k < files.size(); ++k) {
            at = k;
            Placed& f = files[k];
            // A file that is replaced passes its mode on to the new one.
            py::object earlier = f.taken ? f.aside : f.target;
            if (py::bool_(os_path.attr("exists")(earlier))) {
                py::object mode = os.attr("stat")(earlier).attr("st_mode");
                os.attr("chmod")(f.tmp, py::module_::import("stat").attr("S_IMODE")(mode));
            }
            // Every file keeps the one it replaces until all are in: a move
            // that fails, or one that an interrupt cuts short once it is done,
            // puts the earlier ones back.
            if (!f.taken) f.aside = kept_aside(f.target, f.folder, f.base, f.ext);
            try {
                os.attr("replace")(f.tmp, f.target);
            } catch (py::error_already_set& e) {
                if (is_interrupt(e) && is_there(f.tmp) == false) f.moved = true;
                throw;
            }
            f.moved = true;
            flush_folder(f.folder);
        }
    } catch (py::error_already_set& e) {
        // Interrupts included: the error travels on once the earlier files
        // are back and the side files gone; each step of the undo runs
        // whatever an interrupt does in another.
        std::rethrow_exception(failed(e, std::current_exception()));
#ifdef __GLIBCXX__
    } catch (abi::__forced_unwind&) {
        undo();
        throw;
#endif
    } catch (std::exception&) {
        // A C++ error as it reaches Python, to carry the notes.
        set_error_from_current();
        py::error_already_set e;
        std::rethrow_exception(failed(e, std::make_exception_ptr(e)));
    } catch (...) {
        undo();
        rethrow(std::current_exception());
    }
    if (due) due->done();
    // Every new file in place for good: the earlier ones kept aside go, with
    // the side files left beside earlier files of these targets (an undo's
    // that failed here, a killed write's). An interrupt met on the way waits
    // until every one is gone; one that stays is left to the next write of
    // its file.
    std::vector<std::pair<py::object, py::object>> stay;
    for (const Placed& f : files)
        if (!f.aside.is_none() && remove_quietly(f.aside)) stay.emplace_back(f.target, f.aside);
    for (const Placed& f : removed)
        if (remove_quietly(f.aside)) stay.emplace_back(f.target, f.aside);
    for (const Placed& f : files) {
        std::vector<py::object> copies = f.left;
        quietly([&] {
            py::object where = absolute(f.target);
            auto& kept = kept_copies();
            for (auto it = kept.begin(); it != kept.end();) {
                if (!it->first.equal(where)) {
                    ++it;
                    continue;
                }
                copies.push_back(it->second);
                it = kept.erase(it);
            }
        });
        for (const py::object& copy : copies)
            if (remove_quietly(copy)) stay.emplace_back(f.target, copy);
    }
    for (const auto& [target, side] : stay) leave_to_next_write(target, side);
    if (!waited) raise_waiting_interrupt(nullptr);
}

void atomic_write(const py::object& path, const std::function<void(const py::str&)>& write) {
    atomic_write_all({path}, [&](std::size_t, const py::str& tmp) { write(tmp); });
}

void atomic_write_bytes(const py::object& path, const py::bytes& data) {
    atomic_write(path, [&](const py::str& tmp) {
        py::object f = py::module_::import("builtins").attr("open")(tmp, "wb");
        try {
            f.attr("write")(data);
        } catch (...) {
            f.attr("close")();
            throw;
        }
        f.attr("close")();
    });
}

}  // namespace quorvex
