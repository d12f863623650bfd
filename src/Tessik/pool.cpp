// The phases of a search: one estimator method per candidate, called in
// process one after the other (n_core 1) or on a pool of n_core worker
// processes opened for the phase alone. A pool gets the estimator once per
// worker, through its initializer; the tasks carry only (candidate, (in_vars,
// current_perf)). Workers use one BLAS thread.
//
// Where multiprocessing's own pool forks the workers, they find the estimator
// (and the data the fit already built for it) and the tasks in the memory
// they inherit. Otherwise the estimator travels in a carrier, pickled once per
// phase, and a worker that cannot unpickle it (a class its process cannot
// import) keeps the error and raises it from every task, instead of dying
// before its first task, which a pool would replace for ever. A worker
// started by spawn or forkserver reads the pickled estimator from a file
// without a name that it gets as a descriptor: the data written to start it
// stay small, for a start whose data outweigh the pipe's buffer waits until
// the worker has read them all, and waits for ever where it dies first.
#include <unistd.h>

#include <cerrno>

#include "Tessik/tessik.hpp"
#include "common/pool.hpp"

namespace quorvex::tessik {

namespace {

// What the initializer left in this worker process: the estimator, or the
// error that kept it from arriving.
py::object* worker_estimator = nullptr;
py::object* worker_error = nullptr;
py::object* worker_blas_limit = nullptr;

py::object carrier_of(py::handle estimator) {
    py::object carrier = service("_Carrier")();
    carrier.attr("estimator") = estimator;
    return carrier;
}

// Pickles the estimator once, however many workers the carrier goes to. For
// a worker being started (spawn, forkserver), the pickle goes once into a
// file without a name, which each worker gets as a descriptor.
py::tuple carrier_reduce(py::object self) {
    py::dict state = self.attr("__dict__");
    if (!state.contains("data")) {
        state["data"] = py::module_::import("pickle").attr("dumps")(
            state["estimator"], "protocol"_a = py::module_::import("pickle").attr("HIGHEST_PROTOCOL"));
    }
    if (service("multiprocessing.context", "get_spawning_popen")().is_none())
        return py::make_tuple(service("_uncarry"), py::make_tuple(state["data"]));
    if (!state.contains("file")) {
        py::object file = service("tempfile", "TemporaryFile")();
        file.attr("write")(state["data"]);
        file.attr("flush")();
        state["file"] = file;
    }
    py::object fd = service("multiprocessing.reduction", "DupFd")(state["file"].attr("fileno")());
    return py::make_tuple(service("_uncarry_file"), py::make_tuple(fd, py::len(state["data"])));
}

// A carrier of the estimator unpickled from `data`, or of the error that
// kept it from arriving.
py::object carrier_from(const std::function<py::object()>& data) {
    py::object carrier = service("_Carrier")();
    try {
        carrier.attr("estimator") = py::module_::import("pickle").attr("loads")(data());
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        add_note(e, msg("3711"));
        carrier.attr("error") = e.value();
    }
    return carrier;
}

py::object uncarry(py::bytes data) {
    return carrier_from([&] { return data; });
}

// The pickle is read from the descriptor's start whatever its offset (the
// open file is shared with the caller and the other workers), then the
// descriptor is closed.
py::object uncarry_file(py::object fd, py::ssize_t size) {
    return carrier_from([&]() -> py::object {
        const int own = py::int_(fd.attr("detach")()).cast<int>();
        py::bytes data(nullptr, size);
        char* out = PyBytes_AS_STRING(data.ptr());
        py::ssize_t done = 0;
        int failure = 0;
        {
            py::gil_scoped_release unlocked;
            while (done < size) {
                const ssize_t got = ::pread(own, out + done, static_cast<std::size_t>(size - done), done);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) {
                    failure = got < 0 ? errno : EIO;
                    break;
                }
                done += got;
            }
            ::close(own);
        }
        if (failure) {
            errno = failure;
            PyErr_SetFromErrno(PyExc_OSError);
            throw py::error_already_set();
        }
        return data;
    });
}

void pool_init(py::object carrier) {
    try {
        if (!worker_blas_limit)
            worker_blas_limit = new py::object(service("threadpool_limits")(1, "user_api"_a = "blas"));
        py::object error = attr_or(carrier, "error", py::none());
        if (!error.is_none()) {
            worker_error = new py::object(error);
            return;
        }
        py::object estimator = carrier.attr("estimator");
        keep_context(estimator, context_for(estimator));
        worker_estimator = new py::object(estimator);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        add_note(e, msg("3711"));
        worker_error = new py::object(e.value());
    }
}

py::object pool_run(py::str method, py::object args) {
    if (worker_error) {
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(worker_error->ptr())), worker_error->ptr());
        throw py::error_already_set();
    }
    if (!worker_estimator) raise(PyExc_RuntimeError, msg("3709"));
    return worker_estimator->attr(method)(args);
}

}  // namespace

py::list run_phase(py::handle self, const char* method, const py::list& candidates, const py::list& in_vars,
                   double current_perf, const char* note_key, py::handle note_value) {
    const py::tuple state = py::make_tuple(py::list(in_vars), py::float_(current_perf));
    const py::object n_core = self.attr("n_core");
    py::list results;
    if (py::float_(n_core).cast<double>() == 1.0) {
        py::object task = self.attr(method);
        for (py::handle candidate : candidates) {
            py::list args;
            args.append(candidate);
            args.append(state);
            results.append(task(args));
        }
        return results;
    }
    // The candidates start from the kernel's fit of the current model, made
    // once here for every worker.
    if (kernel_in_place(self)) prepare_start(*context_for(self), in_vars);
    // Forked by multiprocessing's own pool, the workers find the estimator,
    // its data and the tasks in the memory they inherit; otherwise the
    // estimator goes to each worker once, through the pool's initializer.
    PoolRun run{py::int_(n_core), service("Pool"), service("Manager"), py::none()};
    const bool inherited = tasks_inherited(run);
    if (!inherited) {
        run.initializer = service("_pool_init");
        run.initargs = py::make_tuple(carrier_of(self));
    }
    run.note_task_errors = false;
    auto phase_note = [&]() -> py::object {
        return note_value.is_none() ? msg(note_key) : py::object(msgf(note_key, note_value));
    };
    run.call_note = phase_note;
    // The fit keeps one BLAS thread, which forked workers inherit.
    std::vector<py::object> collected(py::len(candidates));
    run_pool(
        run,
        [&](const py::object&) {
            py::object task = inherited ? py::object(self.attr(method)) : py::object(service("_pool_run"));
            std::vector<PoolTask> tasks;
            for (py::handle candidate : candidates) {
                py::object c = py::reinterpret_borrow<py::object>(candidate);
                py::tuple args = py::make_tuple(c, state);
                tasks.push_back({c, task, inherited ? py::tuple(py::make_tuple(args))
                                                    : py::tuple(py::make_tuple(py::str(method), args))});
            }
            return tasks;
        },
        [&](std::size_t k, const py::object& result) { collected[k] = result; },
        [&](const py::object&) { return phase_note(); });
    for (const py::object& result : collected) results.append(result);
    return results;
}

void register_pool(py::module_& m) {
    ClassBuilder carrier(m, "_Carrier", "Takes an estimator to the worker processes of a pooled phase.");
    carrier.def("__reduce__", &carrier_reduce);
    m.def("_uncarry", &uncarry, "data"_a, "A carrier of the estimator pickled in `data`, or of the error unpickling it raised.");
    m.def("_uncarry_file", &uncarry_file, "fd"_a, "size"_a,
          "A carrier of the estimator pickled in the `size` bytes at the start of the file whose descriptor\n"
          "`fd` (a multiprocessing DupFd) brings, or of the error that kept it from arriving; the\n"
          "descriptor is closed.");
    m.def("_pool_init", &pool_init, "carrier"_a,
          "Initializer of a pooled phase's worker process: one BLAS thread, and the estimator of\n"
          "the carrier with its data, kept for the tasks.");
    m.def("_pool_run", &pool_run, "method"_a, "args"_a,
          "In a worker process of a pooled phase: the estimator's `method` called with args.");
    register_pool_task(m);
}

}  // namespace quorvex::tessik
