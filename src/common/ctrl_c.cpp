#include "common/ctrl_c.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

namespace quorvex {

namespace {

// What the watches of every module share (each module links its own copy of
// this file, and a flow's run watches a pooled call of another module): the
// one handler, the watches alive and the interrupts the handler noted
// meanwhile, each with its number. In pybind11's data shared by the modules;
// the interpreter lock guards it.
struct Watch {
    py::object handler;      // ours, made once
    long long process = 0;   // the process whose watches these are
    int depth = 0;           // watches alive in its main thread
    std::uint64_t next = 0;  // the number of the next interrupt noted
    std::vector<std::pair<std::uint64_t, py::object>> noted;
};

Watch& shared_watch() {
    constexpr const char* kName = "quorvex.ctrl_c_watch";
    auto* watch = static_cast<Watch*>(py::get_shared_data(kName));
    if (!watch) {
        watch = new Watch();  // never destroyed: modules may outlive each other
        py::set_shared_data(kName, watch);
    }
    // A process forked while a watch ran starts with none of its own.
    if (watch->process != ::getpid()) {
        watch->process = ::getpid();
        watch->depth = 0;
        watch->noted.clear();
    }
    return *watch;
}

// Our handler of SIGINT: Python's default one, which raises KeyboardInterrupt
// at once, and a note of that interrupt while a watch runs.
const py::object& noting_handler(Watch& watch) {
    if (!watch.handler) {
        watch.handler = py::cpp_function(
            [](py::object signum, py::object frame) {
                py::object fallback = py::module_::import("signal").attr("default_int_handler");
                try {
                    fallback(signum, frame);
                } catch (py::error_already_set& e) {
                    Watch& now = shared_watch();
                    if (now.depth > 0 && e.matches(PyExc_KeyboardInterrupt)) {
                        try {
                            now.noted.emplace_back(now.next++, e.value());
                        } catch (std::bad_alloc&) {
                            // No room for the note: the interrupt is raised all the same.
                        }
                    }
                    throw;
                }
            },
            py::name("quorvex_int_handler"));
    }
    return watch.handler;
}

bool in_main_thread() {
    py::module_ threading = py::module_::import("threading");
    return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

// Whether the error `leaving` ends the call with the interrupts `noted`: it is
// a KeyboardInterrupt, or one of them is in its chain of contexts or causes.
bool reached(const std::exception_ptr& leaving, const std::vector<py::object>& noted) {
    if (!leaving) return false;
    const py::object error = error_object(leaving);
    if (!error) return false;
    if (PyErr_GivenExceptionMatches(error.ptr(), PyExc_KeyboardInterrupt)) return true;
    std::vector<PyObject*> seen;
    std::vector<PyObject*> next{error.ptr()};
    // A bounded walk: a chain made elsewhere may be long.
    while (!next.empty() && seen.size() < 1000) {
        PyObject* e = next.back();
        next.pop_back();
        if (!e || !PyExceptionInstance_Check(e) || std::find(seen.begin(), seen.end(), e) != seen.end()) continue;
        seen.push_back(e);
        for (const py::object& interrupt : noted)
            if (interrupt.ptr() == e) return true;
        // The chain holds them: the references given back are let go at once.
        PyObject* context = PyException_GetContext(e);
        PyObject* cause = PyException_GetCause(e);
        Py_XDECREF(context);
        Py_XDECREF(cause);
        next.push_back(context);
        next.push_back(cause);
    }
    return false;
}

// The interrupt `interrupt` raised in place of `leaving` (null: the call
// returned), which becomes its context.
std::exception_ptr raised_over(const py::object& interrupt, const std::exception_ptr& leaving) {
    try {
        if (const py::object before = error_object(leaving)) chain_context(interrupt, before);
    } catch (...) {
        // Memory ran out for the chain: the interrupt goes without its context.
        PyErr_Clear();
    }
    PyObject* value = interrupt.ptr();
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
    Py_INCREF(type);
    Py_INCREF(value);
    PyErr_Restore(type, value, PyException_GetTraceback(value));
    return std::make_exception_ptr(py::error_already_set());
}

// The watches alive, counted down however the watch ends.
class Counted {
  public:
    explicit Counted(Watch& watch) : watch_(watch) { ++watch_.depth; }
    ~Counted() {
        if (--watch_.depth == 0) watch_.noted.clear();
    }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

  private:
    Watch& watch_;
};

constexpr int kTries = 16;

}  // namespace

void watching_ctrl_c(const std::function<void()>& body) {
    if (!in_main_thread()) return body();
    Watch& watch = shared_watch();
    py::module_ signal = py::module_::import("signal");
    const py::object& handler = noting_handler(watch);
    const py::object current = signal.attr("getsignal")(SIGINT);
    // Ours with no watch alive (put back by a caller who took it for the
    // default) does what the default does.
    const bool ours = current.is(handler);
    const bool nested = ours && watch.depth > 0;
    if (!nested && !ours && !current.is(signal.attr("default_int_handler"))) return body();
    if (!ours) {
        // A Ctrl-C pending now is raised by the default handler as ours is
        // set. Where no handler can be set (not the main interpreter), the
        // call runs as it is.
        try {
            signal.attr("signal")(SIGINT, handler);
        } catch (py::error_already_set& e) {
            if (is_interrupt(e)) throw;
            return body();
        }
    }
    Counted counted(watch);
    const std::uint64_t from = watch.next;
    std::exception_ptr leaving = caught(body);
    // An interrupt that a clean-up of the call holds ends it.
    if (!leaving && interrupt_waiting()) leaving = with_waiting_interrupt(nullptr);
    if (!nested) {
        // The handler before ours back, where ours is still in place. Python
        // runs the handlers of pending signals before it changes one: a
        // Ctrl-C that came just now is raised by ours, over the error
        // leaving, and the next try meets only those that came since.
        for (int tries = 0; tries < kTries; ++tries) {
            const std::exception_ptr failed = caught([&] {
                if (signal.attr("getsignal")(SIGINT).is(handler)) signal.attr("signal")(SIGINT, current);
            });
            if (!failed) break;
            try {
                if (const py::object later = error_object(failed))
                    if (const py::object before = error_object(leaving)) chain_context(later, before);
            } catch (...) {
                PyErr_Clear();
            }
            leaving = failed;
        }
    }
    // The interrupts noted while the call ran are its own: one that went
    // missing (a finaliser or a callback dropped it) ends it now.
    const std::uint64_t to = watch.next;
    std::vector<py::object> noted;
    for (const auto& [number, interrupt] : watch.noted)
        if (number >= from && number < to) noted.push_back(interrupt);
    watch.noted.erase(std::remove_if(watch.noted.begin(), watch.noted.end(),
                                     [&](const auto& n) { return n.first >= from && n.first < to; }),
                      watch.noted.end());
    if (!noted.empty() && !reached(leaving, noted)) leaving = raised_over(noted.back(), leaving);
    if (leaving) std::rethrow_exception(leaving);
}

}  // namespace quorvex
