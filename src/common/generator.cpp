#include "common/generator.hpp"

#include <cstdint>

namespace quorvex {

namespace {

// The global generator's bit generator object and its C view, when
// numpy.random.<function> is still the global generator's own method.
bool global_bits(const char* function, py::object& bits, core::BitGenerator*& gen) {
    py::object random = numpy().attr("random");
    py::object mtrand = py::getattr(random, "mtrand", py::none());
    py::object global = mtrand.is_none() ? py::none() : py::getattr(mtrand, "_rand", py::none());
    py::object method = py::getattr(random, function, py::none());
    if (global.is_none() || method.is_none() || !py::hasattr(method, "__self__") ||
        !py::object(method.attr("__self__")).is(global))
        return false;
    bits = py::getattr(global, "_bit_generator", py::none());
    py::object capsule = bits.is_none() ? py::none() : py::getattr(bits, "capsule", py::none());
    if (capsule.is_none() || !py::hasattr(bits, "lock")) return false;
    gen = static_cast<core::BitGenerator*>(PyCapsule_GetPointer(capsule.ptr(), "BitGenerator"));
    if (!gen) {
        PyErr_Clear();
        return false;
    }
    return true;
}

// The state of an MT19937 bit generator as its C struct, when the Python view
// of the state (its key and position) is exactly what that memory holds; null
// for any other bit generator. Called under the generator's lock.
core::Mt19937State* mt19937_state(const py::object& bits, core::BitGenerator* gen) {
    py::object mt = py::getattr(numpy().attr("random"), "MT19937", py::none());
    if (mt.is_none() || !py::type::of(bits).is(mt) || !gen->state) return nullptr;
    py::object state = bits.attr("state");
    if (!py::isinstance<py::dict>(state)) return nullptr;
    py::object inner = state["state"];
    py::array_t<std::uint32_t> key = py::array_t<std::uint32_t>::ensure(inner["key"]);
    if (!key || key.ndim() != 1 || key.size() != 624) return nullptr;
    const long pos = py::int_(inner["pos"]).cast<long>();
    auto* s = static_cast<core::Mt19937State*>(gen->state);
    if (pos != s->pos) return nullptr;
    for (py::ssize_t i = 0; i < 624; ++i)
        if (key.at(i) != s->key[i]) return nullptr;
    return s;
}

template <class Run>
bool locked(const py::object& bits, Run run) {
    py::object lock = bits.attr("lock");
    lock.attr("acquire")();
    try {
        run();
    } catch (...) {
        lock.attr("release")();
        throw;
    }
    lock.attr("release")();
    return true;
}

}  // namespace

bool on_global_generator(const char* function, const std::function<void(core::BitGenerator&)>& draw) {
    py::object bits;
    core::BitGenerator* gen = nullptr;
    if (!global_bits(function, bits, gen)) return false;
    return locked(bits, [&] {
        py::gil_scoped_release nogil;
        draw(*gen);
    });
}

bool on_global_draws(const char* function, const std::function<void(const core::Draws&)>& draw) {
    py::object bits;
    core::BitGenerator* gen = nullptr;
    if (!global_bits(function, bits, gen)) return false;
    return locked(bits, [&] {
        core::Draws draws{gen, mt19937_state(bits, gen)};
        py::gil_scoped_release nogil;
        draw(draws);
    });
}

}  // namespace quorvex
