#include "common/generator.hpp"

#include <cstring>
#include <string>

namespace quorvex {

namespace {

// The MT19937 state behind the bit generator `bits` (whose capsule gave
// `gen`), when numpy's own view of the state matches the memory there.
bool mt19937_state(const py::object& bits, const core::BitGenerator& gen, core::Mt19937State& out) {
    constexpr std::size_t kWords = 624;
    if (py::str(py::type::of(bits).attr("__name__")).cast<std::string>() != "MT19937") return false;
    py::dict state = bits.attr("state");
    if (!state.contains("state")) return false;
    py::dict inner = state["state"];
    if (!inner.contains("key") || !inner.contains("pos")) return false;
    py::array key = py::array::ensure(inner["key"]);
    if (!key || key.size() != static_cast<py::ssize_t>(kWords) || key.itemsize() != 4) return false;
    py::array_t<std::uint32_t, py::array::c_style | py::array::forcecast> words(key);
    const long long pos = inner["pos"].cast<long long>();
    auto* memory = static_cast<std::uint32_t*>(gen.state);
    int stored_pos = 0;
    std::memcpy(&stored_pos, memory + kWords, sizeof stored_pos);
    if (std::memcmp(memory, words.data(), kWords * sizeof(std::uint32_t)) != 0 || stored_pos != pos) return false;
    out.key = memory;
    out.pos = reinterpret_cast<int*>(memory + kWords);
    return true;
}

// The global generator's bit generator and its C interface, when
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

}  // namespace

bool on_global_generator(const char* function, const std::function<void(core::BitGenerator&)>& draw) {
    py::object bits;
    core::BitGenerator* gen = nullptr;
    if (!global_bits(function, bits, gen)) return false;
    py::object lock = bits.attr("lock");
    lock.attr("acquire")();
    {
        py::gil_scoped_release nogil;
        draw(*gen);
    }
    lock.attr("release")();
    return true;
}

bool on_global_mt19937(const char* function,
                       const std::function<void(core::BitGenerator&, core::Mt19937State*)>& draw) {
    py::object bits;
    core::BitGenerator* gen = nullptr;
    if (!global_bits(function, bits, gen)) return false;
    py::object lock = bits.attr("lock");
    lock.attr("acquire")();
    core::Mt19937State mt{};
    bool laid_out = false;
    try {
        laid_out = mt19937_state(bits, *gen, mt);
    } catch (py::error_already_set&) {
    } catch (py::cast_error&) {
    }
    {
        py::gil_scoped_release nogil;
        draw(*gen, laid_out ? &mt : nullptr);
    }
    lock.attr("release")();
    return true;
}

}  // namespace quorvex
