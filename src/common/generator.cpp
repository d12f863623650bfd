#include "common/generator.hpp"

namespace quorvex {

bool on_global_generator(const char* function, const std::function<void(core::BitGenerator&)>& draw) {
    py::object random = numpy().attr("random");
    py::object mtrand = py::getattr(random, "mtrand", py::none());
    py::object global = mtrand.is_none() ? py::none() : py::getattr(mtrand, "_rand", py::none());
    py::object method = py::getattr(random, function, py::none());
    if (global.is_none() || method.is_none() || !py::hasattr(method, "__self__") ||
        !py::object(method.attr("__self__")).is(global))
        return false;
    py::object bits = py::getattr(global, "_bit_generator", py::none());
    py::object capsule = bits.is_none() ? py::none() : py::getattr(bits, "capsule", py::none());
    if (capsule.is_none() || !py::hasattr(bits, "lock")) return false;
    auto* gen = static_cast<core::BitGenerator*>(PyCapsule_GetPointer(capsule.ptr(), "BitGenerator"));
    if (!gen) {
        PyErr_Clear();
        return false;
    }
    py::object lock = bits.attr("lock");
    lock.attr("acquire")();
    {
        py::gil_scoped_release nogil;
        draw(*gen);
    }
    lock.attr("release")();
    return true;
}

}  // namespace quorvex
