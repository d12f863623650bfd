// auto_round_one / auto_round: the decimal count comes from the column (from a
// 10 % sample drawn with numpy's global generator above 20000 values), the
// precision search and the per-value rounding run in core.
#include "Cutter/precision.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>
#include <string>

#include "Cutter/graph.hpp"
#include "common/generator.hpp"
#include "common/labels.hpp"
#include "core/labels.hpp"
#include "core/precision.hpp"
#include "core/shuffle.hpp"
#include "core/tally.hpp"

namespace quorvex::cutter {

namespace {

constexpr int kMaxPlaces = 4;
constexpr std::size_t kSampleAbove = 20000;

// Integer-like columns (ints, unsigned, booleans, nullable integers, and
// objects that are all whole numbers) keep their values while the precision
// stays at units or finer: a copy of the column, booleans as the whole
// numbers 0 and 1 (nullable ones keep their missing values), so that they are
// binned and labelled as the same data given as 0 and 1 would be, and whole
// numbers held as objects as integers (nullable ones where a value is
// missing). nullopt for a column of any other kind.
std::optional<py::object> whole_numbers(const py::object& data) {
    py::object dtype = data.attr("dtype");
    const DtypeKind kind = dtype_kind(dtype);
    if (kind.letter == 'O') {
        std::optional<IntegerObjects> read = integer_objects(data);
        if (!read) return std::nullopt;
        return whole_number_series(data, *read);
    }
    if (kind.in("iu")) return data.attr("copy")();
    if (kind.letter != 'b') return std::nullopt;
    const bool nullable = !kind.numpy;
    return data.attr("astype")(nullable ? "Int64" : "int64");
}

// Python floats of rounded values, one object per distinct value while
// there are few of them (as rounding leaves them), shared by their rows.
class FloatObjects {
  public:
    FloatObjects() : keys_(kSlots), objects_(kSlots, nullptr) {}
    ~FloatObjects() {
        for (PyObject* o : objects_) Py_XDECREF(o);
    }
    FloatObjects(const FloatObjects&) = delete;
    FloatObjects& operator=(const FloatObjects&) = delete;

    // A new reference to a float of value v (its bits: -0.0 is not 0.0).
    PyObject* get(double v) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        std::size_t at = static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> (64 - kBits));
        for (std::size_t probe = 0; probe < kProbes; ++probe, at = (at + 1) & (kSlots - 1)) {
            PyObject* o = objects_[at];
            if (!o) {
                if (used_ >= kSlots / 2) break;
                o = PyFloat_FromDouble(v);
                if (!o) throw py::error_already_set();
                objects_[at] = o;
                keys_[at] = bits;
                ++used_;
            } else if (keys_[at] != bits) {
                continue;
            }
            Py_INCREF(o);
            return o;
        }
        PyObject* o = PyFloat_FromDouble(v);
        if (!o) throw py::error_already_set();
        return o;
    }

  private:
    static constexpr int kBits = 13;
    static constexpr std::size_t kSlots = std::size_t{1} << kBits, kProbes = 16;
    std::vector<std::uint64_t> keys_;
    std::vector<PyObject*> objects_;
    std::size_t used_ = 0;
};

// A column of objects holding ints among floats (`read` from it), rounded at
// units or finer: its ints stay the whole numbers they are (Python's ints;
// bools as 0 and 1), compared and written exactly, its other rows take their
// `rounded` values as floats (a missing value NaN). A cell that already is
// what its row becomes is kept; when every cell is, the column comes back as
// a shallow copy, with no cell written.
py::object ints_among_floats(const py::object& data, const ObjectNumbers& read, const double* rounded,
                             std::size_t n) {
    // The cells `read` came from, laid side by side as it read them.
    const py::array given = object_cells(data).value();
    auto* const* cell = static_cast<PyObject* const*>(given.data());
    const double* real = read.real.data();
    auto kept = [&](std::size_t i) {
        if (!read.not_whole[i]) return PyLong_CheckExact(cell[i]) != 0;
        // The cell's double as read: a row the rounding changes is told
        // without a look at its cell.
        const double v = real[i];
        const bool same = std::bit_cast<std::uint64_t>(v) == std::bit_cast<std::uint64_t>(rounded[i]) ||
                          (std::isnan(v) && std::isnan(rounded[i]));
        return same && PyFloat_CheckExact(cell[i]);
    };
    std::size_t same = 0;
    while (same < n && kept(same)) ++same;
    if (same == n) return data.attr("copy")("deep"_a = false);
    // Made empty (no None put in every cell first): each cell is set below.
    py::array cells(py::dtype("object"), static_cast<py::ssize_t>(n));
    auto** slot = static_cast<PyObject**>(cells.mutable_data());
    const std::int64_t* whole = read.whole.data();
    FloatObjects floats;
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* v;
        if (i < same || kept(i)) {
            v = Py_NewRef(cell[i]);
        } else if (!read.not_whole[i]) {
            v = PyLong_FromLongLong(whole[i]);
        } else {
            v = floats.get(rounded[i]);
        }
        if (!v) throw py::error_already_set();
        Py_XDECREF(slot[i]);
        slot[i] = v;
    }
    return pandas().attr("Series")(cells, "index"_a = data.attr("index"), "name"_a = data.attr("name"),
                                   "dtype"_a = "object", "copy"_a = false);
}

// A column of numbers held as objects, read once (object_numbers): nullopt
// for a column of any other kind, and for one holding an int beyond int64,
// which auto_round_one refuses after its cells that are no numbers, and
// freq_cut before it counts.
std::optional<ObjectNumbers> numbers_held_as_objects(const py::object& data) {
    if (!is_series(data) || !numpy_kind_in(data.attr("dtype"), "O")) return std::nullopt;
    try {
        return object_numbers(data, "data");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError)) throw;
        return std::nullopt;
    }
}

// Whether every value has more than `places` decimal places: a value with
// at most that many is the double nearest to a decimal of that many places,
// which rounding at `places` gives back, while one with more changes under
// that rounding. Values of 1e11 and beyond (where the scaled value is no
// longer exact enough to tell) answer no.
bool all_beyond_places(const std::vector<double>& values, int places) {
    const core::RoundAt round(places);
    py::gil_scoped_release nogil;
    // Block by block: the block rounded in one pass, then its values tested
    // all together.
    constexpr std::size_t kBlock = 1024;
    double rounded[kBlock];
    for (std::size_t from = 0; from < values.size(); from += kBlock) {
        const std::size_t m = std::min(kBlock, values.size() - from);
        const double* v = values.data() + from;
        round.apply(v, rounded, m);
        bool kept = false;
        for (std::size_t i = 0; i < m; ++i) kept |= !(std::fabs(v[i]) < 1e11) | (rounded[i] == v[i]);
        if (kept) return false;
    }
    return true;
}

// The sample positions of choice(n, size, replace=False): that draw shuffles
// all n positions (numpy's permutation) and keeps the first `size`.
std::vector<std::uint32_t> choice_positions(std::size_t n, std::size_t size, bool& drawn) {
    std::vector<std::uint32_t> out;
    drawn = n <= std::numeric_limits<std::uint32_t>::max() && on_global_draws("choice", [&](auto& gen) {
                out = core::permutation(gen, n);
                out.resize(size);
            });
    return out;
}

}  // namespace

namespace {

// o[i] = x[i] rounded by `round`, the special rows (is_special) as they are:
// block by block, every row of the block rounded in one pass over vectors,
// then the special ones put back while the block is at hand.
void round_ordinary_rows(const core::RoundAt& round, const double* x, const std::vector<char>& is_special, double* o,
                         std::size_t n) {
    constexpr std::size_t kBlock = 2048;
    for (std::size_t from = 0; from < n; from += kBlock) {
        const std::size_t to = std::min(n, from + kBlock);
        round.apply(x + from, o + from, to - from);
        for (std::size_t i = from; i < to; ++i) o[i] = is_special[i] ? x[i] : o[i];
    }
}

// What the precision search of a column finds: which rows are special
// (missing values always are), whether any value is ordinary, and the
// precision of the ordinary ones (with their counts once rounded there, when
// asked for and the search shows them).
struct ColumnSearch {
    std::vector<char> is_special;
    bool any_ordinary = false;
    core::SettledPrecision settled;
    // With counts asked for and units found at once (every value whole, or
    // a sample without decimals): the ordinary values, in row order, and
    // whether each is a whole number already.
    std::vector<double> ordinary;
    bool whole = false;
    // With the special rows asked for: the values of those that hold a
    // number, in row order, and the count of missing values.
    std::vector<double> special_values;
    std::size_t missing = 0;
};

// The note of an error met while settling or rounding a column: its name and
// its value shares.
py::str rounding_note(const py::object& data) {
    py::object shares;
    try {
        shares = service("quorvex.Tool", "value_counts_weight")(data)[py::int_(1)];
    } catch (py::error_already_set& e) {
        // A whole number held as an object beyond int64, which the counting
        // refuses too: the shares as pandas counts them, by value where the
        // values order.
        if (!e.matches(PyExc_ValueError)) throw;
        shares = data.attr("value_counts")("normalize"_a = true, "dropna"_a = false, "sort"_a = false);
        try {
            shares = shares.attr("sort_index")();
        } catch (py::error_already_set& unordered) {
            if (!unordered.matches(PyExc_TypeError)) throw;
        }
        shares = shares.attr("rename")(py::none());
    }
    return msgf("1155", data.attr("name"), py::str(shares));
}

// The search over the n values x of the column `data`. Every draw it makes
// from numpy's global generator is made here, and none when no value is
// ordinary.
ColumnSearch search_precision(const py::object& data, const double* x, std::size_t n,
                              const core::SpecialValues& special, bool trunc_int, bool count,
                              bool special_rows = false) {
    ColumnSearch out;
    out.is_special.resize(n);
    std::vector<char>& is_special = out.is_special;
    std::vector<double> ordinary;
    bool whole = true;  // every ordinary value a whole number (or infinite)
    {
        py::gil_scoped_release nogil;
        // Missing values are always special: those no label covers get a
        // "{None}" label of their own.
        // A value other than NaN is special when it equals a numeric member
        // (core::special_takes), tested here without a call per row.
        const std::vector<double>& members = special.numbers;
        auto member = [&](double v) {
            for (double m : members)
                if (m == v) return true;
            return false;
        };
        // Room for every row, filled only as far as the ordinary values go
        // (no column-sized zeroing first).
        ordinary.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const bool taken = std::isnan(x[i]) || member(x[i]);
            is_special[i] = taken;
            if (!taken) ordinary.push_back(x[i]);
            whole = whole && (taken || x[i] == std::trunc(x[i]));
            if (special_rows && taken) {
                if (std::isnan(x[i]))
                    ++out.missing;
                else
                    out.special_values.push_back(x[i]);
            }
        }
    }
    out.any_ordinary = !ordinary.empty();
    if (ordinary.empty()) return out;

    // Above kMaxPlaces the values are rounded to kMaxPlaces first, however
    // many places they have: the count of places matters only up to there.
    int p;
    if (ordinary.size() > kSampleAbove && whole &&
        on_global_draws("choice", [&](auto& gen) { core::shuffle_draws(gen, ordinary.size()); })) {
        // Every value whole: no decimals whichever rows are drawn, so only
        // the generator moves on as the draw moves it.
        p = 0;
    } else if (ordinary.size() > kSampleAbove && all_beyond_places(ordinary, kMaxPlaces) &&
               on_global_draws("choice", [&](auto& gen) { core::shuffle_draws(gen, ordinary.size()); })) {
        // Every value with more than kMaxPlaces places: so has the sample,
        // whichever rows are drawn.
        p = kMaxPlaces + 1;
    } else if (ordinary.size() > kSampleAbove) {
        const auto rows = static_cast<double>(ordinary.size());
        py::object size = py::module_::import("builtins").attr("round")(0.1 * rows);
        bool drawn = false;
        std::vector<std::uint32_t> at = choice_positions(ordinary.size(), size.cast<std::size_t>(), drawn);
        std::vector<double> sample;
        if (drawn) {
            sample.resize(at.size());
            for (std::size_t i = 0; i < at.size(); ++i) sample[i] = ordinary[at[i]];
        } else {
            ArrayI64 picked = as_i64(numpy().attr("random").attr("choice")(py::int_(ordinary.size()), "size"_a = size,
                                                                            "replace"_a = false),
                                     "the sample positions");
            sample.resize(static_cast<std::size_t>(picked.size()));
            for (std::size_t i = 0; i < sample.size(); ++i)
                sample[i] = ordinary[static_cast<std::size_t>(picked.data()[i])];
        }
        py::gil_scoped_release nogil;
        p = core::max_decimal_places(sample.data(), sample.size(), kMaxPlaces);
    } else {
        py::gil_scoped_release nogil;
        p = core::max_decimal_places(ordinary.data(), ordinary.size(), kMaxPlaces);
    }

    if (count && !trunc_int && p == 0) {
        // Units without truncation settle at once: the ordinary values are
        // kept for the caller's counts.
        out.settled.places = 0;
        out.ordinary = std::move(ordinary);
        out.whole = whole;
        return out;
    }
    noted(
        [&] {
            py::gil_scoped_release nogil;
            if (count) {
                out.settled = core::settle_precision_counted(std::move(ordinary), p, trunc_int, kMaxPlaces);
            } else {
                out.settled.places = core::settle_precision(std::move(ordinary), p, trunc_int, kMaxPlaces);
            }
        },
        [&] { return rounding_note(data); });
    return out;
}

}  // namespace

py::object auto_round_one(py::object data, py::object spec_value, bool trunc_int, std::string_view what) {
    py::object name = data.attr("name");
    // Numbers held as objects are read once, their ints exactly beside their
    // floats. A column that holds no numbers fails as rounding it would, with
    // the note.
    const std::optional<ObjectNumbers> objects = numbers_held_as_objects(data);
    // Any other column: a whole number held as an object beyond int64 is
    // refused after the cells that are no numbers, as the binning refuses it.
    auto read = [&] {
        ArrayF64 v = as_f64(data, "data");
        if (has_attr(data, "dtype") && numpy_kind_in(data.attr("dtype"), "O")) require_int64_range(data, "data");
        return v;
    };
    ArrayF64 values = objects ? objects->real : noted(read, [&] { return rounding_note(data); });
    const auto n = static_cast<std::size_t>(values.size());
    const double* x = values.data();
    core::SpecialValues special = labels::merged_specials(spec_value, what);
    ColumnSearch search = search_precision(data, x, n, special, trunc_int, false);
    if (!search.any_ordinary) return data;
    const int p = search.settled.places;
    const std::vector<char>& is_special = search.is_special;
    return noted(
        [&]() -> py::object {
            py::object pd = pandas();
            if (p >= 0)
                if (std::optional<py::object> whole = whole_numbers(data)) return *whole;
            py::array_t<double> out(static_cast<py::ssize_t>(n));
            double* o = out.mutable_data();
            {
                py::gil_scoped_release nogil;
                round_ordinary_rows(core::RoundAt(p), x, is_special, o, n);
            }
            if (p >= 0 && objects && objects->whole_rows > 0) return ints_among_floats(data, *objects, o, n);
            return pd.attr("Series")(out, "index"_a = data.attr("index"), "name"_a = name, "copy"_a = false);
        },
        [&] { return rounding_note(data); });
}

py::tuple round_and_tally(py::object data, py::object spec_value) {
    const py::object none = py::none();
    auto plain = [&] { return py::make_tuple(auto_round_one(data, spec_value, false), none, none, none); };
    if (!is_series(data) || !is_native_dtype<double>(data.attr("dtype"))) return plain();
    core::SpecialValues special = labels::merged_specials(spec_value);
    // A whole-number member beyond 2**53 is compared as the exact integer by
    // the general way.
    if (!core::members_are_doubles(special)) return plain();
    ArrayF64 values = as_f64(data, "data");
    const auto n = static_cast<std::size_t>(values.size());
    const double* x = values.data();
    ColumnSearch search = search_precision(data, x, n, special, false, true, true);
    // No ordinary value: the column as it is, nothing drawn (as auto_round_one).
    if (!search.any_ordinary) return plain();
    const std::vector<char>& is_special = search.is_special;
    py::array_t<double> out(static_cast<py::ssize_t>(n));
    double* o = out.mutable_data();
    core::Tally<double> all;
    bool told = true;
    noted(
        [&] {
            py::gil_scoped_release nogil;
            const core::RoundAt round(search.settled.places);
            round_ordinary_rows(round, x, is_special, o, n);
            // The ordinary rows' counts: from the search where it kept them,
            // else from the ordinary values it kept (at units a whole number
            // rounds to itself, its sign too), else from the rounded rows.
            core::Tally<double> ordinary;
            if (search.settled.counted) {
                ordinary = std::move(search.settled.counts);
            } else if (!search.ordinary.empty()) {
                std::vector<double>& kept = search.ordinary;
                if (!search.whole) round.apply(kept.data(), kept.data(), kept.size());
                ordinary = core::tally(kept.data(), nullptr, kept.size());
            } else {
                std::vector<double> kept;
                kept.reserve(n);
                for (std::size_t i = 0; i < n; ++i)
                    if (!is_special[i]) kept.push_back(o[i]);
                ordinary = core::tally(kept.data(), nullptr, kept.size());
            }
            // The special rows (as they stand) counted apart, missing values aside.
            const std::vector<double>& kept = search.special_values;
            const std::size_t missing = search.missing;
            core::Tally<double> specials = core::tally(kept.data(), nullptr, kept.size());
            // Both ascending: merged, a value met in both counted once. A group
            // of zeros in both would show the sign of its first row, which the
            // counts do not tell.
            all.values.reserve(ordinary.values.size() + specials.values.size());
            all.sums.reserve(ordinary.values.size() + specials.values.size());
            std::size_t a = 0, b = 0;
            while (told && (a < ordinary.values.size() || b < specials.values.size())) {
                const bool from_a = b == specials.values.size() ||
                                    (a < ordinary.values.size() && ordinary.values[a] <= specials.values[b]);
                const bool both = from_a && b < specials.values.size() && ordinary.values[a] == specials.values[b];
                if (both) {
                    told = ordinary.values[a] != 0.0;
                    all.values.push_back(ordinary.values[a]);
                    all.sums.push_back(ordinary.sums[a++] + specials.sums[b++]);
                } else if (from_a) {
                    all.values.push_back(ordinary.values[a]);
                    all.sums.push_back(ordinary.sums[a++]);
                } else {
                    all.values.push_back(specials.values[b]);
                    all.sums.push_back(specials.sums[b++]);
                }
            }
            all.missing_sum = static_cast<double>(missing);
        },
        [&] { return rounding_note(data); });
    py::object rounded =
        pandas().attr("Series")(out, "index"_a = data.attr("index"), "name"_a = data.attr("name"), "copy"_a = false);
    if (!told) return py::make_tuple(rounded, none, none, none);
    return py::make_tuple(rounded, py::array_t<double>(static_cast<py::ssize_t>(all.values.size()), all.values.data()),
                          py::array_t<double>(static_cast<py::ssize_t>(all.sums.size()), all.sums.data()),
                          py::float_(all.missing_sum));
}

namespace {

// rounded_counts of a column of ints among floats held as objects (`read`
// from it) whose ints are not all doubles: the floats rounded as
// auto_round_one rounds them, the ints as they are, counted as Python
// compares them (tally_mixed).
bool rounded_mixed_counts(const py::object& data, const ObjectNumbers& read, const core::SpecialValues& special,
                          RoundedCounts& out) {
    const auto n = static_cast<std::size_t>(read.real.size());
    ColumnSearch search = search_precision(data, read.real.data(), n, special, false, false);
    if (!search.any_ordinary) return false;
    out.mixed = true;
    out.rows = n;
    noted(
        [&] {
            py::gil_scoped_release nogil;
            const std::vector<char>& is_special = search.is_special;
            // The special rows (missing ones among them) count as missing
            // here: only the ordinary values are wanted.
            std::vector<double> rounded(n);
            std::vector<std::uint8_t> not_whole(read.not_whole);
            const double* real = read.real.data();
            round_ordinary_rows(core::RoundAt(search.settled.places), real, is_special, rounded.data(), n);
            for (std::size_t i = 0; i < n; ++i) {
                out.any_missing = out.any_missing || (not_whole[i] && std::isnan(real[i]));
                if (!is_special[i]) continue;
                rounded[i] = std::numeric_limits<double>::quiet_NaN();
                not_whole[i] = 1;
            }
            core::MixedTally t = core::tally_mixed(rounded.data(), read.whole.data(), not_whole.data(), nullptr, n);
            // An ordinary value rounded onto a special one is left out with
            // the special rows.
            const bool numbers = !special.numbers.empty();
            for (std::size_t k = 0; k < t.groups.values.size(); ++k) {
                if (numbers && core::special_takes(special, t.groups.values[k])) continue;
                out.values.push_back(t.groups.values[k]);
                out.counts.push_back(t.groups.sums[k]);
                out.whole.push_back(t.whole[k]);
                out.shown_whole.push_back(t.shown_whole[k]);
            }
        },
        [&] { return rounding_note(data); });
    return true;
}

// The values of `out` (ascending, of a column of ints among floats whose
// ints are doubles) that an ordinary int of `read` shows: such a group is
// written as the int.
void show_ints(const ObjectNumbers& read, const std::vector<char>& is_special, RoundedCounts& out) {
    std::vector<std::int64_t> ints;
    const std::int64_t* whole = read.whole.data();
    for (std::size_t i = 0; i < is_special.size(); ++i)
        if (!read.not_whole[i] && !is_special[i]) ints.push_back(whole[i]);
    const core::Tally<std::int64_t> found = core::tally(ints.data(), nullptr, ints.size());
    out.mixed = true;
    out.whole.assign(out.values.size(), 0);
    out.shown_whole.assign(out.values.size(), 0);
    std::size_t j = 0;
    for (std::size_t k = 0; k < out.values.size(); ++k) {
        while (j < found.values.size() && static_cast<double>(found.values[j]) < out.values[k]) ++j;
        if (j == found.values.size() || static_cast<double>(found.values[j]) != out.values[k]) continue;
        out.whole[k] = found.values[j];
        out.shown_whole[k] = 1;
    }
}

}  // namespace

bool rounded_counts(const py::object& data, const py::object& spec_value, RoundedCounts& out) {
    if (!is_series(data)) return false;
    py::object dtype = data.attr("dtype");
    bool floats = is_native_dtype<double>(dtype);
    const bool objects = !floats && numpy_kind_in(dtype, "O");
    if (!floats && !objects && !is_native_dtype<std::int64_t>(dtype)) return false;
    core::SpecialValues special = labels::merged_specials(spec_value);
    // A whole-number member beyond 2**53 is compared as the exact integer by
    // the general way.
    if (!core::members_are_doubles(special)) return false;
    // Numbers held as objects, read once, are counted as the float column of
    // their doubles; ints among the floats keep their values (the rounding
    // leaves them as they are) and show the groups they fall in.
    std::optional<ObjectNumbers> held;
    if (objects) {
        held = numbers_held_as_objects(data);
        if (!held) return false;
        floats = true;
    }
    const bool mixed = held && held->whole_rows > 0;
    if (mixed && !held->ints_are_doubles) return rounded_mixed_counts(data, *held, special, out);
    ArrayF64 values = held ? held->real : as_f64(data, "data");
    const auto n = static_cast<std::size_t>(values.size());
    const double* x = values.data();
    ColumnSearch search = search_precision(data, x, n, special, false, floats);
    if (!search.any_ordinary) return false;
    const std::vector<char>& is_special = search.is_special;
    out.integers = !floats;
    out.rows = n;
    ArrayI64 ints = floats ? ArrayI64() : as_i64(data, "data");
    noted(
        [&] {
            py::gil_scoped_release nogil;
            const bool numbers = !special.numbers.empty();
            if (floats) {
                core::Tally<double> t;
                if (search.settled.counted) {
                    t = std::move(search.settled.counts);
                } else if (!search.ordinary.empty()) {
                    // At units a whole number rounds to itself (its sign
                    // too); other values are rounded where they lie.
                    std::vector<double>& kept = search.ordinary;
                    if (!search.whole)
                        core::RoundAt(search.settled.places).apply(kept.data(), kept.data(), kept.size());
                    t = core::tally(kept.data(), nullptr, kept.size());
                } else {
                    const core::RoundAt round(search.settled.places);
                    std::vector<double> rounded;
                    rounded.reserve(n);
                    for (std::size_t i = 0; i < n; ++i)
                        if (!is_special[i]) rounded.push_back(round(x[i]));
                    t = core::tally(rounded.data(), nullptr, rounded.size());
                }
                // An ordinary value rounded onto a special one is left out
                // with the special rows.
                for (std::size_t k = 0; k < t.values.size(); ++k) {
                    if (numbers && core::special_takes(special, t.values[k])) continue;
                    out.values.push_back(t.values[k]);
                    out.counts.push_back(t.sums[k]);
                }
                for (std::size_t i = 0; i < n && !out.any_missing; ++i) out.any_missing = std::isnan(x[i]);
                if (mixed) show_ints(*held, is_special, out);
            } else {
                const std::int64_t* v = ints.data();
                std::vector<std::int64_t> kept;
                kept.reserve(n);
                for (std::size_t i = 0; i < n; ++i)
                    if (!is_special[i]) kept.push_back(v[i]);
                core::Tally<std::int64_t> t = core::tally(kept.data(), nullptr, kept.size());
                for (std::size_t k = 0; k < t.values.size(); ++k) {
                    const auto as_double = static_cast<double>(t.values[k]);
                    if (numbers && core::special_takes(special, as_double)) continue;
                    out.whole.push_back(t.values[k]);
                    out.values.push_back(as_double);
                    out.counts.push_back(t.sums[k]);
                }
            }
        },
        [&] { return rounding_note(data); });
    return true;
}

namespace {

py::object auto_round(py::object dats, py::object ex_cols, py::object default_spec_value, py::object spec_values,
                      bool default_trunc_int, py::object trunc_ints) {
    py::list names;
    for (py::handle col : dats.attr("columns"))
        if (!ex_cols.contains(col)) names.append(col);
    py::list rounded;
    for (py::handle col : names) {
        const bool own = spec_values.contains(col);
        py::object specials = own ? py::object(spec_values[col]) : default_spec_value;
        const std::string what =
            own ? "spec_values[" + py::repr(col).cast<std::string>() + "]" : std::string("default_spec_value");
        const bool trunc = py::bool_(trunc_ints.attr("get")(col, py::bool_(default_trunc_int)));
        rounded.append(auto_round_one(dats[col], specials, trunc, what));
    }
    for (std::size_t i = 0; i < names.size(); ++i) dats[names[i]] = rounded[i];
    return dats;
}

}  // namespace

void register_precision(py::module_& m) {
    m.def(
        "auto_round_one",
        [](py::object data, py::object spec_value, bool trunc_int) {
            return auto_round_one(data, spec_value, trunc_int);
        },
        "data"_a, "spec_value"_a = py::list(), "trunc_int"_a = true,
        "The column at the coarsest precision (from its own decimals, at most 4, downwards; below units\n"
        "only with trunc_int) at which its ordinary values hold at most 500 distinct values or more than\n"
        "5 % of the rows on the 10 most frequent; special and missing values are returned untouched.");
    m.def("_round_tally", &round_and_tally, "data"_a, "spec_value"_a = py::list(),
          "(rounded, values, counts, missing): auto_round_one(data, spec_value, False) and, for a float64\n"
          "Series, the row counts of the distinct values of the rounded column (ascending, missing values\n"
          "apart); the last three None when they are not made.");
    m.def("auto_round", &auto_round, "dats"_a, "ex_cols"_a = py::list(), "default_spec_value"_a = py::list(),
          "spec_values"_a = py::dict(), "default_trunc_int"_a = true, "trunc_ints"_a = py::dict(),
          "auto_round_one on every column not in ex_cols, written back into dats (changed in place and\n"
          "returned); spec_values / trunc_ints give per-column settings over the defaults.");
}

}  // namespace quorvex::cutter
