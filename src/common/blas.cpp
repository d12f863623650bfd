#include "common/blas.hpp"

#include <unistd.h>

#include <mutex>

#include <pybind11/gil_safe_call_once.h>

namespace quorvex {

namespace {

py::object thread_pools() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::object> pools;
    return pools
        .call_once_and_store_result(
            [] { return py::module_::import("threadpoolctl").attr("ThreadpoolController")(); })
        .get_stored();
}

// The holders of the process, counted under one lock: the first one in
// sets the limit (its object remembers the limits it found), the last one
// out restores them, so that fits that overlap in several threads leave
// the limits as the first found them, whichever ends first. One count for
// every module of the package (each links its own copy of this file): it
// lives in pybind11's data shared by the modules. The lock is taken with the
// interpreter lock released (the limits are set by Python code, during
// which another thread may run and ask for the lock).
struct Holders {
    std::mutex lock;
    long count = 0;
    py::object* limits = nullptr;  // while count > 0
    long long process = ::getpid();
};

// The count of this process, with the interpreter lock held. A child forked
// while a thread held the limit has none of the parent's other threads, and
// none of its holders ever leaves there: it starts afresh, keeping the limits
// it inherited (the parent's objects are left alone).
Holders& holders() {
    constexpr const char* kName = "quorvex.one_blas_thread";
    auto* h = static_cast<Holders*>(py::get_shared_data(kName));
    if (!h || h->process != ::getpid()) {
        h = new Holders();  // never destroyed: a thread may hold it while the process ends
        py::set_shared_data(kName, h);
    }
    return *h;
}

std::unique_lock<std::mutex> hold_lock(Holders& h) {
    py::gil_scoped_release unlocked;
    return std::unique_lock<std::mutex>(h.lock);
}

}  // namespace

OneBlasThread::OneBlasThread() : process_(::getpid()) {
    Holders& h = holders();
    std::unique_lock<std::mutex> held = hold_lock(h);
    if (h.count == 0) h.limits = new py::object(thread_pools().attr("limit")("limits"_a = 1, "user_api"_a = "blas"));
    ++h.count;
}

OneBlasThread::~OneBlasThread() noexcept(false) {
    // A holder of the parent, left in a forked child: the child's count
    // never had it.
    if (process_ != ::getpid()) return;
    CleanUp clean_up(__func__);
    {
        Holders& h = holders();
        std::unique_lock<std::mutex> held = hold_lock(h);
        if (--h.count > 0) return;
        py::object* limits = h.limits;
        h.limits = nullptr;
        // threadpoolctl lets one thread at a time set the limits of a BLAS
        // whose threads the whole process shares (the first to set them, for
        // as long as it lives), and here the last one out may not be the
        // first one in: it takes over to restore them, and afterwards no
        // thread holds them, as after threadpoolctl's own limits.
        py::object shared = py::none();  // versions before 3.8 have no such rule
        clean_up([&] {
            quietly([&] {
                shared = attr_or(service("threadpoolctl", "OpenBLASController"), "clear_controlling_thread",
                                     py::none());
            });
        });
        auto release = [&] {
            if (!shared.is_none()) shared("force"_a = true);
        };
        clean_up(release);
        clean_up([&] { limits->attr("restore_original_limits")(); });
        clean_up(release);
        delete limits;
    }
    clean_up.finish();
}

}  // namespace quorvex
