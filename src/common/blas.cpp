#include "common/blas.hpp"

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

}  // namespace

OneBlasThread::OneBlasThread() : limits_(thread_pools().attr("limit")("limits"_a = 1, "user_api"_a = "blas")) {}

OneBlasThread::~OneBlasThread() {
    try {
        limits_.attr("restore_original_limits")();
    } catch (py::error_already_set& e) {
        e.discard_as_unraisable(__func__);
    }
}

}  // namespace quorvex
