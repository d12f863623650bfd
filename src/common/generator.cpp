/*
 * Runs caller-given draws on numpy's global random generator from C++. global_bits checks that
 * numpy.random.<function> is still bound to the generator in mtrand._rand and fetches its bit
 * generator; Locked holds that bit generator's lock. on_global_generator passes the C bit
 * generator from its capsule to the draw without the GIL. on_global_mt19937 copies MT19937's key
 * and position, draws on the copy without the GIL, then writes the moved state back while still
 * locked.
 */
#include "common/generator.hpp"

namespace quorvex {

namespace {

// The global generator's bit generator when numpy.random.<function> is still
// the global generator's own method and the bit generator can be locked;
// None otherwise.
py::object global_bits(const char* function) {
    py::object random = numpy().attr("random");
    py::object mtrand = attr_or(random, "mtrand", py::none());
    py::object global = mtrand.is_none() ? py::none() : attr_or(mtrand, "_rand", py::none());
    py::object method = attr_or(random, function, py::none());
    // A bound method's __self__ is the object it belongs to; a function the user has replaced
    // fails this identity test.
    if (global.is_none() || method.is_none() || !has_attr(method, "__self__") ||
        !py::object(method.attr("__self__")).is(global))
        return py::none();
    py::object bits = attr_or(global, "_bit_generator", py::none());
    if (bits.is_none() || !has_attr(bits, "lock")) return py::none();
    return bits;
}

// Holds a bit generator's lock while alive; an interrupt raised while it
// is released reaches the caller once it is (see CleanUp).
class Locked {
  public:
    explicit Locked(const py::object& bits) : lock_(bits.attr("lock")) { lock_.attr("acquire")(); }
    ~Locked() noexcept(false) {
        CleanUp clean_up(__func__);
        clean_up([&] { lock_.attr("release")(); });
        clean_up.finish();
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

  private:
    py::object lock_;
};

}  // namespace

bool on_global_generator(const char* function, const std::function<void(core::BitGenerator&)>& draw) {
    py::object bits = global_bits(function);
    py::object capsule = bits.is_none() ? py::none() : attr_or(bits, "capsule", py::none());
    if (capsule.is_none()) return false;
    // A capsule of another name makes PyCapsule_GetPointer set a Python error, which is cleared so
    // the caller can fall back.
    auto* gen = static_cast<core::BitGenerator*>(PyCapsule_GetPointer(capsule.ptr(), "BitGenerator"));
    if (!gen) {
        PyErr_Clear();
        return false;
    }
    // Declared before nogil, so it is destroyed after it: the GIL is taken back first, and the
    // lock is then released with the GIL held.
    Locked locked(bits);
    py::gil_scoped_release nogil;
    draw(*gen);
    return true;
}

bool on_global_mt19937(const char* function, const std::function<void(core::Mt19937&)>& draw) {
    py::object bits = global_bits(function);
    if (bits.is_none()) return false;
    py::object np_random = numpy().attr("random");
    if (!has_attr(np_random, "MT19937") || !py::type::of(bits).is(np_random.attr("MT19937"))) return false;
    Locked locked(bits);
    py::dict state = bits.attr("state");
    py::dict words = state["state"];
    // forcecast converts the key to contiguous uint32; a failed conversion leaves a Python error,
    // which is cleared before falling back.
    auto key = py::array_t<std::uint32_t, py::array::c_style | py::array::forcecast>::ensure(words["key"]);
    if (!key || key.ndim() != 1) {
        PyErr_Clear();
        return false;
    }
    core::Mt19937 gen;
    const auto pos = words["pos"].cast<std::size_t>();
    // The key must be exactly the size of core::Mt19937's key, and pos at most that size;
    // otherwise nothing is drawn.
    if (static_cast<std::size_t>(key.size()) != gen.key.size() || pos > gen.key.size()) return false;
    std::copy(key.data(), key.data() + key.size(), gen.key.begin());
    gen.pos = pos;
    {
        py::gil_scoped_release nogil;
        draw(gen);
    }
    py::array_t<std::uint32_t> after(static_cast<py::ssize_t>(gen.key.size()), gen.key.data());
    py::dict moved;
    moved["key"] = after;
    moved["pos"] = py::int_(gen.pos);
    state["state"] = moved;
    // The moved key and position go back through the state property before locked releases the
    // lock.
    bits.attr("state") = state;
    return true;
}

}  // namespace quorvex
