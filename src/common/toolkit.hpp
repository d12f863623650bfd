// The binding toolkit shared by every module: errors with notes, the message
// mapping, module attributes read at call time, classes whose state is an
// instance namespace and atomic file writes; the checked number arrays live
// in common/arrays.hpp, included here.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <exception>
#include <functional>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef __GLIBCXX__
#include <cxxabi.h>
#endif

namespace quorvex {

namespace py = pybind11;
using namespace pybind11::literals;

// The attribute `name` of obj, or `fallback` when it has none. Only an
// AttributeError means "none": any other error the lookup raises (a
// property's own, an interrupt that lands while it runs) travels on, where
// py::getattr with a default and py::hasattr would drop it.
py::object attr_or(py::handle obj, const char* name, py::handle fallback);
py::object attr_or(py::handle obj, py::handle name, py::handle fallback);

// Whether obj has the attribute `name`, by the same rule.
bool has_attr(py::handle obj, const char* name);
bool has_attr(py::handle obj, py::handle name);

}  // namespace quorvex

#include "common/arrays.hpp"

namespace quorvex {

// ---------------------------------------------------------------- errors

// Adds `note` to the pending Python exception carried by `e` (PEP 678 notes);
// earlier notes stay in place.
void add_note(py::error_already_set& e, py::handle note);

// Inside a catch block: sets the Python error for the C++ exception being
// handled, exactly as it would reach Python had it left a bound function:
// core::LabelError becomes ValueError or IndexError with its whole text, and
// every other exception goes through pybind11's translators (the module's own
// first), so std::bad_alloc is a MemoryError, std::out_of_range an
// IndexError, a py::value_error a ValueError, and so on.
void set_error_from_current();

// Adds to `pending` (the error a clean-up ran after, when it is a Python
// error) the note that memory ran out during that clean-up; quietly's part.
void note_memory_ran_out(const std::exception_ptr& pending);

// Whether `e` is an interrupt: a BaseException that is not an Exception
// (KeyboardInterrupt, SystemExit, GeneratorExit...).
bool is_interrupt(const py::error_already_set& e);
bool is_interrupt(const std::exception_ptr& error);

// An interrupt that a clean-up meets while another error is on its way out
// ends the call as a Python `finally` block would have it: the interrupt is
// the call's exception, with that error as its __context__. A clean-up of
// several steps runs every step first, so meanwhile the interrupt waits in
// this thread (one slot per thread, in the thread's own state, so that every
// module of the package sees it): the later of two interrupts replaces the
// earlier one, which becomes its context. It is raised, with the error as
// its context, where that error stops travelling: when the clean-up ends in
// the error's handler (rethrow), where code drops the error or takes another
// way (quietly, caught, drop_error_unless_interrupt), and at the latest when
// the call returns to Python (end_of_call).

// Puts the interrupt `e` carries in this thread's slot, to be raised once the
// clean-up it met is done.
void hold_interrupt(py::error_already_set& e);

// Whether an interrupt waits in this thread.
bool interrupt_waiting();

// The Python exception object of `error` (a C++ error translated as it
// would reach Python), or null where there is none.
py::object error_object(const std::exception_ptr& error);

// Makes `earlier` the context of the exception `later`, at the end of the
// chain of contexts it has: as Python sets it on an exception raised while
// another is handled. Nothing is chained to itself, and a loop it would make
// is cut, as Python cuts it.
void chain_context(py::handle later, py::handle earlier);

// The error to raise in place of `error`, the error on its way out: the
// interrupt waiting in this thread (taken from the slot) with `error` as its
// context, or `error` itself when none waits.
std::exception_ptr with_waiting_interrupt(const std::exception_ptr& error);

// Throws `error`, or the interrupt waiting in this thread with `error` as its
// context: for the end of a clean-up run in the handler of that error.
[[noreturn]] void rethrow(const std::exception_ptr& error);

// Throws the interrupt waiting in this thread, if one does, with `error` (the
// error being dropped: by default the one handled now) as its context.
void raise_waiting_interrupt(const std::exception_ptr& error = std::current_exception());

// For the end of a call from Python, where no C++ exception may leave: the
// interrupt waiting in this thread, if one does, becomes the call's error,
// with the error set now as its context or in place of the result (released).
// Gives the result, or null with the error set. `earlier` (a reference it
// takes) is the interrupt that waited when the call began, for a clean-up of
// the caller's: it waits again once the call's own is set.
PyObject* end_of_call(PyObject* result, PyObject* earlier) noexcept;

// Takes the interrupt waiting in this thread out of its slot (a new
// reference, or null): what end_of_call puts back.
PyObject* take_waiting_interrupt() noexcept;

// Drops the Python error set now, where a value that fails a conversion is
// answered otherwise (the caller says what it needed, or takes another way);
// an interrupt set there (a Ctrl-C that arrived while the value's own Python
// code ran) is never dropped: it is thrown on, as is an interrupt that
// waited in this thread (with the error dropped as its context).
void drop_error_unless_interrupt();

// Runs a step whose failure must not stop its caller, and tells whether it
// ran through: a clean-up on the way out of an error, a record kept only
// where it can be, work with a fallback. The one rule for such steps:
// - an ordinary error of the step (a Python Exception, a C++ std::exception)
//   is dropped (an interrupt that waited in this thread is raised then, the
//   dropped error its context);
// - running out of memory (MemoryError, std::bad_alloc) and an interrupt
//   (KeyboardInterrupt, SystemExit) travel on: a fallback taken or a record
//   given up for want of memory would otherwise pass unseen, and the next
//   step would fail without saying why;
// - except while another error is on its way out (`pending`: by default the
//   error whose handler the step runs in; or the stack is unwinding): the
//   rest of the clean-up must run, so nothing the step raises stops it;
//   memory that ran out is then noted on that error (a Python one), and an
//   interrupt waits in this thread (hold_interrupt) to replace that error
//   once the clean-up is done.
template <class Step>
bool quietly(Step&& step, const std::exception_ptr& pending = std::current_exception()) {
    const bool cleaning_up = pending || std::uncaught_exceptions() > 0;
    try {
        std::forward<Step>(step)();
        return true;
    } catch (py::error_already_set& e) {
        const bool memory = e.matches(PyExc_MemoryError);
        if (!memory && e.matches(PyExc_Exception)) {
            if (!cleaning_up) raise_waiting_interrupt();
            return false;
        }
        if (!cleaning_up) throw;
        if (memory)
            note_memory_ran_out(pending);
        else
            hold_interrupt(e);
        return false;
    } catch (std::bad_alloc&) {
        if (!cleaning_up) throw;
        note_memory_ran_out(pending);
        return false;
#ifdef __GLIBCXX__
    } catch (abi::__forced_unwind&) {
        throw;
#endif
    } catch (std::exception&) {
        if (!cleaning_up) raise_waiting_interrupt();
        return false;
    } catch (...) {
        if (!cleaning_up) throw;
        return false;
    }
}

// Runs body(); when it raises, adds the note made by note_fn() to that same
// exception object and lets it travel on with its own type. C++ exceptions
// are first turned into their Python counterparts (set_error_from_current)
// so that they can carry the note too. Only the ordinary family (Exception
// and its subclasses) is noted: an interrupt passes through without a note.
// When making the note fails, the original error travels on without it.
template <class Body, class NoteFn>
decltype(auto) noted(Body&& body, NoteFn&& note_fn) {
    auto add = [&](py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) return;
        py::object note;
        if (!quietly([&] { note = note_fn(); })) return;
        add_note(e, note);
    };
    try {
        return std::forward<Body>(body)();
    } catch (py::error_already_set& e) {
        add(e);
        throw;
#ifdef __GLIBCXX__
    } catch (abi::__forced_unwind&) {
        throw;
#endif
    } catch (...) {
        set_error_from_current();
        py::error_already_set err;
        add(err);
        throw err;
    }
}

// Runs body and gives back the error it raised, to be raised again later
// (null when it ended well), or the interrupt a clean-up met on that error's
// way out, with the error as its context; a thread's forced unwinding goes
// on through.
template <class Body>
std::exception_ptr caught(Body&& body) {
    try {
        std::forward<Body>(body)();
#ifdef __GLIBCXX__
    } catch (abi::__forced_unwind&) {
        throw;
#endif
    } catch (...) {
        return with_waiting_interrupt(std::current_exception());
    }
    return nullptr;
}

// A clean-up that runs Python code where its errors cannot simply travel on:
// a destructor putting back what its object changed. Each step runs whatever
// the steps before it raised. An ordinary error of a step (an Exception, a
// C++ error) is reported as unraisable under `where` (the interpreter's
// "Exception ignored in: ...") or, without `where`, dropped. An interrupt (a
// BaseException that is not an Exception) reaches the caller once the
// clean-up is done (of two, the later, with the earlier as its context):
// finish() raises it, with the error on its way out (a Python error set
// when the clean-up began, or the error whose handler it runs in) as its
// context. While the stack unwinds, when nothing may be thrown, it waits in
// this thread (hold_interrupt) and replaces the unwinding error where that
// error stops. A Python error already set when the clean-up begins is put
// aside while the steps run and set again by finish() when no interrupt
// replaces it. A destructor that calls finish() is noexcept(false): it
// throws only when the stack is not unwinding.
class CleanUp {
  public:
    explicit CleanUp(const char* where = nullptr);
    ~CleanUp();
    CleanUp(const CleanUp&) = delete;
    CleanUp& operator=(const CleanUp&) = delete;

    // Runs one step; false when it failed.
    template <class Step>
    bool operator()(Step&& step) {
        try {
            std::forward<Step>(step)();
            return true;
#ifdef __GLIBCXX__
        } catch (abi::__forced_unwind&) {
            throw;
#endif
        } catch (...) {
            failed();
            return false;
        }
    }

    // Ends the clean-up, with the interrupt a step raised, if any.
    void finish();

  private:
    void failed() noexcept;
    void put_back_error() noexcept;
    // Holds the interrupt met until the error on its way out stops
    // (hold_interrupt), where nothing may be thrown.
    static void hold_quietly(py::error_already_set& interrupt) noexcept;

    const char* where_;
    PyObject* set_type_ = nullptr;
    PyObject* set_value_ = nullptr;
    PyObject* set_trace_ = nullptr;
    std::optional<py::error_already_set> interrupt_;
    bool finished_ = false;
};

// Raises a Python exception of the given type (for example PyExc_ValueError)
// with a ready text.
[[noreturn]] void raise(PyObject* type, py::handle text);

// The error of a name that names nothing the caller has (a data set, a data
// use): a KeyError to code that looks names up, a ValueError to code that
// checks its settings, so that either catches it. Its text reads as written
// (a plain KeyError would show the repr of its text). One class for every
// module: quorvex.Glosset.UnknownNameError, which every module can reach
// because each binds the messages of quorvex.Glosset when it loads.
py::object make_unknown_name_error(const py::module_& home);  // called once, by quorvex.Glosset
py::object unknown_name_error();                              // the class, read from quorvex.Glosset
[[noreturn]] void raise_unknown_name(py::handle text);

// The error of a bin label that is not text: a TypeError, and an
// AttributeError for code written against the text methods such a label
// lacks, so that either catches it. One class for every module:
// quorvex.Glosset.LabelTypeError, reached as UnknownNameError is.
py::object make_label_type_error(const py::module_& home);  // called once, by quorvex.Glosset
py::object label_type_error();                              // the class, read from quorvex.Glosset

// The error of a count of 0 that a call divides by (the number of bins aimed
// at): a ValueError, as any wrong setting is, and a ZeroDivisionError for
// code that caught the division's own error, so that either catches it. One
// class for every module: quorvex.Glosset.ZeroCountError, reached as
// UnknownNameError is.
py::object make_zero_count_error(const py::module_& home);  // called once, by quorvex.Glosset
py::object zero_count_error();                              // the class, read from quorvex.Glosset

// ---------------------------------------------------------------- modules

// Runs a module's init(m) as the interpreter loads the extension (once per
// module object, as pybind11's own entry does) and gives its answer: 0, or -1
// with the error set. A failure of the module is an ImportError caused by
// that failure; an interrupt, an exit or memory running out while it loads
// (a Ctrl-C during `import`) is raised as itself, as a Python module's would.
int run_module_init(PyObject* module, void (*init)(py::module_&));

// PYBIND11_MODULE(name, variable) with the module's init run by
// run_module_init: every module of the package is defined with it.
#define QUORVEX_MODULE(name, variable)                                                          \
    PYBIND11_MODULE_PYINIT(name)                                                                \
    static void PYBIND11_CONCAT(quorvex_init_, name)(::pybind11::module_&);                     \
    int PYBIND11_CONCAT(pybind11_exec_, name)(PyObject * module) {                              \
        return ::quorvex::run_module_init(module, &PYBIND11_CONCAT(quorvex_init_, name));       \
    }                                                                                           \
    void PYBIND11_CONCAT(quorvex_init_, name)(::pybind11::module_ & variable)  // NOLINT(bugprone-macro-parentheses)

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

// ---------------------------------------------------------------- module attributes

// A service of a module: its attribute `name`, looked up now. Modules bind
// the services they call (other modules' functions, libraries, settings such
// as Cutter.sec) as their own attributes at load and read them back through
// this at call time, so that user code that replaces one on the module is
// obeyed. `module` is the full name ("quorvex.Bins"); it is imported when not
// loaded yet.
py::object service(const char* module, const char* name);

// The services of one module, for its own code: a module names itself once
// (`inline constexpr ServicesOf service{"quorvex.Bins"};`) and reads
// `service("cut_by_bins")`, or another module's `service("quorvex.Tool",
// "_spec_del")`, with the one name.
struct ServicesOf {
    const char* module;
    py::object operator()(const char* name) const { return quorvex::service(module, name); }
    py::object operator()(const char* other, const char* name) const { return quorvex::service(other, name); }
};

// Binds the attributes `names` of the module `source` (imported now) on m
// under the same names; a missing module or name stops m from loading.
void bind_from(py::module_& m, const char* source, std::initializer_list<const char*> names);

// Binds, for each of `names`, the attribute "_" + name of the module `source`
// on m under `name`: the form of a public call kept for the package's own
// callers (Index's measures, perf_summary, write_performance), which measures
// weights that give no row a weight above 0 as they are where the public
// call refuses them. User code replaces it on m as any other service.
void bind_own_forms(py::module_& m, const char* source, std::initializer_list<const char*> names);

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
                            py::sibling(attr_or(cls_, pyname.c_str(), py::none())), extra...);
        cls_.attr(pyname.c_str()) = fn;
        if (pyname != name) cls_.attr(name) = fn;
        return *this;
    }

    // Adds a static method.
    template <class F, class... Extra>
    ClassBuilder& def_static(const char* name, F&& f, const Extra&... extra) {
        py::cpp_function fn(std::forward<F>(f), py::name(name), py::scope(cls_), extra...);
        PyObject* wrapped = PyStaticMethod_New(fn.ptr());
        if (!wrapped) throw py::error_already_set();
        cls_.attr(name) = py::reinterpret_steal<py::object>(wrapped);
        return *this;
    }

    ClassBuilder& attr(const char* name, py::handle value);

    py::object cls() const { return cls_; }

  private:
    static std::string private_name(const char* name);
    py::object cls_;
};

// ---------------------------------------------------------------- files

// Writes a file through a temporary file in the same folder, then moves it in
// place with os.replace (the file flushed to the disk before, its folder
// after). `write(tmp_path)` writes the temporary file; on any error the
// temporary file is removed and the target stays as it was. The
// temporary file is hidden (".<name>.tmp-<process id>-..."); what a write
// killed part-way left of the same file is removed by the next write of it:
// temporary files as it begins, earlier files kept aside (".<name>.old-...")
// once its new file is in place, never before.
// The files of a RemovalAtFirstWrite go once the new file is written, right
// before it replaces the target. An error of the file system (OSError) gets a
// note naming the file being written.
void atomic_write(const py::object& path, const std::function<void(const py::str&)>& write);

// Writes several files as one: write(k, tmp_path) writes the k-th of `paths`
// to a temporary file beside it; once every one is written (and the files
// of a RemovalAtFirstWrite are taken away) they are moved in place, in
// order, each earlier file kept aside until the last is in (a second link to
// it, ".<name>.old-<process id>-..."). The files from
// `marks_from` on are step files, the marks that their steps are whole: each
// one there is taken away (the last first) before the first file moves in,
// and they move in last, in order, so that a process killed between two
// moves leaves no mark beside a file of the other write, and the marks there
// are always the first ones.
// On an error no file at `paths` is left changed: the files moved in before
// it are put back (a new one removed), the marks taken away are put back and
// the temporary files removed. An earlier file's copy goes only once it is
// put back: a put-back that an interrupt cuts short is done again (the
// interrupt raised once the undo is done), and one that fails leaves the
// copy where it is, named with its file in a note on the error, until a
// later write of that file has its new file in place. An earlier file still
// at its place (a removal that failed before it acted) is back as it is:
// the second name it was kept under is removed. A side file whose removal
// meets an interrupt is removed all the same; one whose removal fails (a
// temporary file, an earlier file's second name), and a new file that could
// not be taken away, stay, each named in a note on the error the call raises
// (an interrupt met by the undo included), the side files until a later
// write of their file, in this process or another, has its new file in place.
//
// Every new file is flushed to the disk before it is moved in, and the
// folder after each move and after the marks are taken away, so that a
// power cut too leaves each file whole and the marks' order kept.
void atomic_write_all(const std::vector<py::object>& paths,
                      const std::function<void(std::size_t, const py::str&)>& write,
                      std::size_t marks_from = static_cast<std::size_t>(-1));

// Writes bytes to path atomically.
void atomic_write_bytes(const py::object& path, const py::bytes& data);

// Files to take away at the moment the thread that names them writes its next
// file: a run that is to replace step files (its own, or a step's mark) names
// them here instead of removing them itself, so that whatever stops it before
// its first write (a setting refused, a damaged file to restore, data a step
// refuses, a full disk) leaves every file as it was. The first atomic_write or
// atomic_write_all of the same thread while the object lives (the run's own
// writes, those it makes through other modules among them), once its new files
// are whole on the disk and before the first of them takes its name, takes
// these files away in the order given (the run chooses it: see the runner); a
// file that the write itself replaces is left to it. When that write fails,
// the files it took away are put back and are still to go at the next write.
// A write of another thread, whatever it writes, takes none of them: two runs
// in two threads never take each other's files. Objects alive together on one
// thread (a run inside a run) go together, the first made first. A child
// process forked while one lives takes nothing away.
class RemovalAtFirstWrite {
  public:
    explicit RemovalAtFirstWrite(std::vector<py::object> paths);
    ~RemovalAtFirstWrite();
    RemovalAtFirstWrite(const RemovalAtFirstWrite&) = delete;
    RemovalAtFirstWrite& operator=(const RemovalAtFirstWrite&) = delete;

    // Whether a write has taken the files away.
    bool done() const { return done_; }

  private:
    friend struct DueRemovals;
    std::vector<py::object> paths_;
    long long process_;
    unsigned long thread_;
    bool done_ = false;
};

// Flushes the folder `folder` to the disk (fsync), so that the files moved
// in or taken away there stay so after a power cut. A file system that
// cannot flush a folder is let be; another failure is the OSError.
void flush_folder(const py::object& folder);

}  // namespace quorvex
