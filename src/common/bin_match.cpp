/*
 * Matches the values of a pandas Series to a list of bins whose members are label texts: intervals
 * such as "[0, 10)" and special-value sets starting with "{". The column is first read into int64
 * or double arrays; an object column may hold both, with a per-row flag telling which array a row
 * belongs to. MemberMap ties each member text to its bin and is sorted by label direction. From
 * it, a double matcher and/or an int64 matcher is built, with the outer closed ends opened to
 * infinity. PreparedMatch needs its calls in order: construct, match slices with rows(), then
 * finish() merges the slices, widens the outer interval texts to the extremes seen, adds a
 * "{None}" bin for unbinned missing values, and raises on the first unmatched row.
 */
#include "common/bin_match.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "common/labels.hpp"
#include "core/numtext.hpp"

namespace quorvex::matching {

// ---------------------------------------------------------------- columns

BoundType bound_type_of(py::handle series) {
    py::object dtype = series.attr("dtype");
    const DtypeKind kind = dtype_kind(dtype);
    // Tested before the kind letter, so a categorical is matched through doubles whatever its
    // categories hold.
    if (py::isinstance(dtype, pandas().attr("CategoricalDtype"))) return BoundType::Float64;
    // Signed, unsigned and boolean kinds all count as whole numbers.
    if (kind.in("iub")) return BoundType::Int;
    if (kind.letter == 'O') return holds_integer_objects(series) ? BoundType::Int : BoundType::Objects;
    // Only a 4-byte float is Float32; every other float size, and every kind not caught above,
    // falls through to Float64.
    if (kind.letter == 'f' && py::int_(dtype.attr("itemsize")).cast<int>() == 4) return BoundType::Float32;
    return BoundType::Float64;
}

std::size_t Column::size() const {
    // An Int column fills only whole; every other type fills real, and a mixed column fills whole
    // and real to the same length.
    return static_cast<std::size_t>(type == BoundType::Int ? whole.size() : real.size());
}

std::optional<Column> mixed_column(py::handle series, std::string_view what) {
    std::optional<ObjectNumbers> read = object_numbers(series, what);
    // No mixed reading here: the caller goes on to read the column by its dtype.
    if (!read) return std::nullopt;
    Column c;
    c.type = BoundType::Objects;
    c.real = std::move(read->real);
    if (read->whole_rows == 0) return c;  // floats alone, read in the same pass
    c.whole = std::move(read->whole);
    c.not_whole = std::move(read->not_whole);
    c.whole_rows = read->whole_rows;
    // When every int is held exactly as a double, the doubles' matcher alone matches every row and
    // no row is blanked below.
    c.ints_in_real = read->ints_are_doubles;
    if (!c.ints_in_real) {
        // The ints are matched apart: the doubles' matcher takes their rows as missing.
        double* real = c.real.mutable_data();
        // A zero flag in not_whole marks a row that holds an int.
        for (std::size_t i = 0; i < c.not_whole.size(); ++i)
            if (!c.not_whole[i]) real[i] = std::numeric_limits<double>::quiet_NaN();
    }
    return c;
}

Column read_column(py::handle series, std::string_view what) {
    Column c;
    // Whole numbers held as objects (numpy's object dtype only): judged and read in the one pass.
    if (std::optional<IntegerObjects> read = integer_objects(series)) {
        c.type = BoundType::Int;
        // missing stays empty when no row is missing, so an empty vector means no gaps.
        if (read->any_missing) c.missing.assign(read->missing.data(), read->missing.data() + read->missing.size());
        c.whole = std::move(read->values);
        return c;
    }
    if (std::optional<Column> mixed = mixed_column(series, what)) return std::move(*mixed);
    c.type = bound_type_of(series);
    if (c.type == BoundType::Int) {
        const bool gaps = py::bool_(series.attr("hasnans"));
        py::object values = py::reinterpret_borrow<py::object>(series);
        if (gaps) {
            // One uint8 flag per row, 1 where pandas sees a missing value, copied before the fill
            // below overwrites those rows.
            py::object flags = numpy().attr("ascontiguousarray")(series.attr("isna")().attr("to_numpy")(),
                                                                 "dtype"_a = "uint8");
            py::array_t<std::uint8_t> f = flags;
            c.missing.assign(f.data(), f.data() + f.size());
            // Nullable booleans count as 0 and 1 (a 0 is no boolean to fill with).
            if (dtype_kind(series.attr("dtype")).letter == 'b')
                values = values.attr("astype")("Int64");
            // The filled 0s only let the int64 conversion succeed; those rows stay marked missing
            // in c.missing.
            values = values.attr("fillna")(0);
        }
        // Whole numbers held as objects.
        if (numpy_kind_in(values.attr("dtype"), "O")) values = values.attr("astype")("int64");
        c.whole = as_i64(values, what);
        return c;
    }
    // Float32 and Objects columns are also widened to double here; comparable() later rounds
    // bounds to the column's own precision.
    c.real = as_f64(series, what);
    return c;
}

ColumnExtremes whole_extremes(const std::int64_t* x, const std::uint8_t* missing, std::size_t n,
                              const core::SpecialValues& specials) {
    // Missing rows and the ints named by special-value members are left out of the min and max.
    const core::ColumnScan<std::int64_t> scan = core::scan_column(x, missing, n, core::integer_members(specials));
    ColumnExtremes e;
    e.type = BoundType::Int;
    e.missing = scan.missing;
    e.found = scan.free.found;
    e.whole_min = scan.free.min;
    e.whole_max = scan.free.max;
    // The double copies are approximate beyond 2^53; comparisons that must be exact use whole_min
    // and whole_max.
    e.min = static_cast<double>(e.whole_min);
    e.max = static_cast<double>(e.whole_max);
    return e;
}

ColumnExtremes free_extremes(const Column& column, const core::SpecialValues& specials) {
    const std::size_t n = column.size();
    if (column.type == BoundType::Int) {
        // The scans touch only the C++ arrays, so the GIL is released while they run.
        py::gil_scoped_release release;
        return whole_extremes(column.whole.data(), column.missing_flags(), n, specials);
    }
    if (column.mixed()) {
        py::gil_scoped_release release;
        const core::ColumnScan<double> real = core::scan_column(column.real.data(), n, specials.numbers);
        const core::ColumnScan<std::int64_t> whole =
            core::scan_column(column.whole.data(), column.not_whole.data(), n, core::integer_members(specials));
        // whole_rows is passed only when the ints' rows were set to NaN in real, so those rows are
        // not counted as missing.
        return mixed_extremes(real, whole, column.ints_in_real ? 0 : column.whole_rows);
    }
    ColumnExtremes e;
    e.type = column.type;
    core::ColumnScan<double> scan;
    {
        py::gil_scoped_release release;
        scan = core::scan_column(column.real.data(), n, specials.numbers);
    }
    e.missing = scan.missing;
    e.found = scan.free.found;
    e.min = scan.free.min;
    e.max = scan.free.max;
    return e;
}

ColumnExtremes mixed_extremes(const core::ColumnScan<double>& real, const core::ColumnScan<std::int64_t>& whole,
                              std::size_t whole_rows) {
    ColumnExtremes e;
    e.type = BoundType::Objects;
    // Worked example: 10 rows, 3 of them ints blanked to NaN and 1 real None, give real.missing 4
    // and so 1 missing row.
    e.missing = real.missing - whole_rows;
    e.found = real.free.found || whole.free.found;
    e.min = real.free.min;
    e.max = real.free.max;
    e.whole_min = whole.free.min;
    e.whole_max = whole.free.max;
    if (whole.free.found) {
        // The int end wins ties and is kept exactly; e.g. an int min of 2^53+1 against a double
        // min of 2^53 compares greater, so the double stays the min.
        e.min_whole = !real.free.found || core::compare_exact(whole.free.min, real.free.min) <= 0;
        e.max_whole = !real.free.found || core::compare_exact(whole.free.max, real.free.max) >= 0;
        // min and max always hold the overall extremes as doubles; min_whole and max_whole say
        // whether the exact value sits in whole_min and whole_max.
        if (e.min_whole) e.min = static_cast<double>(whole.free.min);
        if (e.max_whole) e.max = static_cast<double>(whole.free.max);
    }
    return e;
}

void assign_codes(const Column& column, const core::BinMatcher<double>* real,
                  const core::BinMatcher<std::int64_t>* whole, std::int64_t* codes) {
    const std::size_t n = column.size();
    // One matcher covers the whole column: the ints' one for an Int column, the doubles' one for
    // the rest.
    if (!column.mixed() || column.ints_in_real) {
        if (column.type == BoundType::Int) whole->assign(column.whole.data(), column.missing_flags(), n, codes);
        else real->assign(column.real.data(), n, codes);
        return;
    }
    // The doubles' pass gives the ints' rows (NaN there) the missing code; the ints' pass then
    // overwrites exactly those rows.
    real->assign(column.real.data(), n, codes);
    std::vector<std::int64_t> whole_codes(n);
    whole->assign(column.whole.data(), column.not_whole.data(), n, whole_codes.data());
    for (std::size_t i = 0; i < n; ++i)
        if (!column.not_whole[i]) codes[i] = whole_codes[i];
}

namespace {

// Whether the least (or greatest) of the extremes is an int, held exactly.
bool whole_end(const ColumnExtremes& e, bool greatest) {
    // An Int column's extremes are always exact ints; an Objects column's only where the int was
    // the larger (or smaller) end.
    return e.type == BoundType::Int || (greatest ? e.max_whole : e.min_whole);
}

// A bound as a column of the given type compares with it: a float32 column
// compares in float32 (as numpy compares a float32 array with a Python
// float), so the bound is rounded to the nearest float32 first; beyond the
// float32 range it becomes an infinity, as numpy's cast makes it.
double comparable(double bound, BoundType type) {
    if (type != BoundType::Float32 || !std::isfinite(bound)) return bound;
    constexpr double top = std::numeric_limits<float>::max();
    // 0x1p103 is half the float32 step of 2^104 at the top of the range, so anything at or above
    // it rounds to infinity.
    constexpr double rounds_down = top + 0x1p103;  // half a float32 step above the largest float32
    if (std::fabs(bound) >= rounds_down) return std::copysign(std::numeric_limits<double>::infinity(), bound);
    // Between the largest float32 and the halfway point the cast rounds down to the largest
    // float32, so it is returned directly.
    if (std::fabs(bound) > top) return std::copysign(top, bound);
    // E.g. 0.1 becomes 0.100000001490116..., the float32 value that a float32 column compares
    // with.
    return static_cast<double>(static_cast<float>(bound));
}

// -1, 0 or 1 as an extreme lies below, at or above a bound of a label (0 for
// a bound that is not a number, which nothing passes).
int compare_with_bound(const ColumnExtremes& e, bool greatest, double bound, std::optional<std::int64_t> whole) {
    // widen() acts only on -1 or 1, so a NaN bound is never moved.
    if (std::isnan(bound)) return 0;
    if (whole_end(e, greatest)) {
        const std::int64_t v = greatest ? e.whole_max : e.whole_min;
        // An int bound from the label text compares exactly with an int extreme.
        if (whole) return v < *whole ? -1 : (v > *whole ? 1 : 0);
        return core::compare_exact(v, bound);
    }
    const double v = greatest ? e.max : e.min;
    // compare_exact orders the int bound against the double extreme; negating it gives the
    // extreme's side of the bound.
    if (whole && e.type == BoundType::Objects) return -core::compare_exact(*whole, v);
    const double b = comparable(bound, e.type);
    return v < b ? -1 : (v > b ? 1 : 0);
}

std::string extreme_text(const ColumnExtremes& e, bool greatest) {
    if (whole_end(e, greatest)) return core::number_text(greatest ? e.whole_max : e.whole_min);
    const double v = greatest ? e.max : e.min;
    // A float32 extreme is printed as a float32, so the rewritten label reads back to the same
    // float32 value.
    if (e.type == BoundType::Float32) return core::number_text_f32(static_cast<float>(v));
    return core::number_text(v);
}

}  // namespace

// ---------------------------------------------------------------- member map

void MemberMap::add(std::string text, std::size_t bin) {
    // position_ maps a text to its index in texts; try_emplace leaves an existing entry alone.
    auto [at, fresh] = position_.try_emplace(text, texts.size());
    // A text listed again keeps its first position but moves to the later bin.
    if (!fresh) {
        bin_of[at->second] = bin;
        return;
    }
    texts.push_back(std::move(text));
    bin_of.push_back(bin);
}

core::SpecialValues MemberMap::specials() const {
    core::SpecialValues all;
    for (const std::string& t : texts) {
        if (core::first_char(t) != '{') continue;
        core::SpecialValues sv = core::read_special(t);
        all.has_none = all.has_none || sv.has_none;
        all.numbers.insert(all.numbers.end(), sv.numbers.begin(), sv.numbers.end());
        for (auto& m : sv.members) all.members.push_back(std::move(m));
    }
    return all;
}

MemberMap MemberMap::from_bins(py::handle bin_list) {
    MemberMap map;
    for (py::handle bin : bin_list) {
        const std::size_t j = map.bins.size();
        map.bins.push_back(py::reinterpret_borrow<py::object>(bin));
        // j is the index of this bin in bins; each of its member texts maps to j.
        for (std::string& m : labels::members_of(bin)) map.add(std::move(m), j);
    }
    return map;
}

MemberMap MemberMap::from_series(py::handle ser_bin) {
    MemberMap map;
    py::list index = ser_bin.attr("index").attr("tolist")();
    py::list values = ser_bin.attr("tolist")();
    // Bins are told apart by object identity, so two equal but distinct objects become two bins.
    std::unordered_map<PyObject*, std::size_t> bin_at;
    for (std::size_t k = 0; k < py::len(index); ++k) {
        py::object bin = values[k];
        auto [at, fresh] = bin_at.try_emplace(bin.ptr(), map.bins.size());
        if (fresh) map.bins.push_back(bin);
        std::string text = labels::text_of(index[k]);
        // Unlike add(), a repeated index text stays as a second entry; position_ keeps its first
        // occurrence.
        map.position_.try_emplace(text, map.texts.size());
        map.texts.push_back(std::move(text));
        map.bin_of.push_back(at->second);
    }
    return map;
}

// perm lists old positions in their new order; the texts are moved out, so texts is only valid
// after the swap below.
void MemberMap::reorder(const std::vector<std::size_t>& perm) {
    std::vector<std::string> t;
    std::vector<std::size_t> b;
    t.reserve(perm.size());
    b.reserve(perm.size());
    for (std::size_t p : perm) {
        t.push_back(std::move(texts[p]));
        b.push_back(bin_of[p]);
    }
    texts = std::move(t);
    bin_of = std::move(b);
    position_.clear();
    // Rebuilt from scratch so each text maps to its first position in the new order.
    for (std::size_t k = 0; k < texts.size(); ++k) position_.try_emplace(texts[k], k);
}

// Bins in the order of their first member text; a bin with no member text is left out, and so is
// missing from bin_list().
std::vector<std::size_t> MemberMap::bin_order() const {
    std::vector<std::size_t> out;
    std::vector<bool> seen(bins.size(), false);
    for (std::size_t j : bin_of) {
        if (seen[j]) continue;
        seen[j] = true;
        out.push_back(j);
    }
    return out;
}

py::list MemberMap::bin_list() const {
    py::list out;
    for (std::size_t j : bin_order()) out.append(bins[j]);
    return out;
}

py::object MemberMap::as_series() const {
    py::list index, values;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        index.append(py::str(texts[k]));
        values.append(bins[bin_of[k]]);
    }
    py::object pd = pandas();
    return pd.attr("Series")(values, "index"_a = pd.attr("Index")(index, "dtype"_a = "object"), "dtype"_a = "object");
}

void MemberMap::rewrite(std::size_t p, const std::string& now) {
    const std::string old = texts[p];
    texts[p] = now;
    // The entry is dropped only if it points to p, since a duplicate of the old text at another
    // position may own it.
    if (auto it = position_.find(old); it != position_.end() && it->second == p) position_.erase(it);
    position_.try_emplace(now, p);
    py::str now_obj(now);
    // Every bin is searched, so each bin holding the old text is changed; in a combine bin only
    // its first matching string member is replaced.
    for (auto& bin : bins) {
        if (labels::is_combine(bin)) {
            py::list copy;
            bool replaced = false;
            for (py::handle m : bin) {
                if (!replaced && PyUnicode_Check(m.ptr()) && m.cast<std::string>() == old) {
                    copy.append(now_obj);
                    replaced = true;
                } else {
                    copy.append(m);
                }
            }
            // A combine bin is rebuilt as a new list rather than edited in place.
            if (replaced) bin = copy;
        } else if (PyUnicode_Check(bin.ptr()) && bin.cast<std::string>() == old) {
            bin = now_obj;
        }
    }
}

bool order_members(MemberMap& map) {
    std::optional<bool> dir;
    for (const std::string& t : map.texts) {
        // The first text that shows a direction decides it for the whole list; with none, the list
        // is taken as descending.
        if ((dir = core::label_direction(t))) break;
    }
    const bool ascending = dir.value_or(false);
    std::vector<core::SortKey> keys;
    keys.reserve(map.texts.size());
    for (const std::string& t : map.texts) keys.push_back(core::label_sort_key(t));
    map.reorder(labels::sorted_positions(keys, !ascending));
    return ascending;
}

// Only interval labels take part; their positions in read are mapped back to positions in
// map.texts.
std::optional<core::OuterIntervals> outer_members(const MemberMap& map, bool ascending) {
    std::vector<std::size_t> at;
    std::vector<core::Interval> read;
    for (std::size_t k = 0; k < map.texts.size(); ++k) {
        if (!core::is_interval_label(map.texts[k])) continue;
        at.push_back(k);
        read.push_back(core::read_interval(core::strip(map.texts[k])));
    }
    std::optional<core::OuterIntervals> outer = core::outer_intervals(read, ascending);
    if (outer) *outer = {at[outer->first], at[outer->last]};
    return outer;
}

bool widen(MemberMap& map, const core::Extremes<double>& ext, BoundType type) {
    ColumnExtremes e;
    e.type = type;
    e.found = ext.found;
    e.min = ext.min;
    e.max = ext.max;
    if (type == BoundType::Int && ext.found) {
        // Values read as float64: their whole numbers, saturated at the int64 range.
        auto whole = [](double v) {
            // 0x1p63 is 2^63, one past the int64 maximum, so values at or beyond it saturate;
            // others truncate toward zero.
            if (v >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
            if (v < -0x1p63) return std::numeric_limits<std::int64_t>::min();
            return static_cast<std::int64_t>(v);
        };
        // An infinite (or NaN) end cannot be an int, so the extremes are compared and printed as
        // doubles.
        if (!std::isfinite(ext.min) || !std::isfinite(ext.max)) e.type = BoundType::Float64;
        e.whole_min = whole(ext.min);
        e.whole_max = whole(ext.max);
    }
    return widen(map, e);
}

bool widen(MemberMap& map, const ColumnExtremes& ext) {
    // The map is sorted even when there is nothing to widen, so callers can rely on its order
    // afterwards.
    const bool ascending = order_members(map);

    if (!ext.found) return false;
    const std::optional<core::OuterIntervals> outer = outer_members(map, ascending);
    if (!outer) return false;

    bool changed = false;
    {
        // The open end of the first interval: the least value in an
        // ascending list, the greatest in a descending one.
        const std::size_t p = outer->first;
        const std::string s(core::strip(map.texts[p]));
        // Only a closed start is widened; an open "(" end is left as it is.
        if (s.front() == '[') {
            const core::Interval iv = core::read_interval(s);
            // Example: ascending "[0, 10)" with a least value of -3 gives c < 0 and becomes "[-3,
            // 10)".
            const int c = compare_with_bound(ext, !ascending, iv.first, iv.first_whole);
            if (ascending ? c < 0 : c > 0) {
                // Everything from the comma on is kept, so the other bound and its bracket are
                // unchanged.
                map.rewrite(p, "[" + extreme_text(ext, !ascending) + s.substr(s.find(',')));
                changed = true;
            }
        }
    }
    {
        // The text as the first widening may have left it (one interval
        // reaching both ways).
        const std::size_t p = outer->last;
        const std::string s(core::strip(map.texts[p]));
        if (s.back() == ']') {
            const core::Interval iv = core::read_interval(s);
            const int c = compare_with_bound(ext, ascending, iv.second, iv.second_whole);
            // Example: ascending "[10, 20]" with a greatest value of 25 gives c > 0 and becomes
            // "[10, 25]".
            if (ascending ? c > 0 : c < 0) {
                map.rewrite(p, s.substr(0, s.find(',') + 1) + extreme_text(ext, ascending) + "]");
                changed = true;
            }
        }
    }
    return changed;
}

// ---------------------------------------------------------------- matching

namespace {

// A bin list as an error shows it: whole when short, else its first and last
// bins around the count.
py::str shown_bins(const py::list& bins) {
    // Lists of up to 20 bins are shown whole; longer ones show their first 5 and last 5 bins.
    constexpr std::size_t kWhole = 20, kEnds = 5;
    const std::size_t n = py::len(bins);
    if (n <= kWhole) return py::repr(bins);
    py::list head, tail;
    for (std::size_t k = 0; k < kEnds; ++k) head.append(bins[k]);
    for (std::size_t k = n - kEnds; k < n; ++k) tail.append(bins[k]);
    const std::string hs = py::repr(head).cast<std::string>(), ts = py::repr(tail).cast<std::string>();
    // The head's closing bracket and the tail's opening one are cut, e.g. "[a, b, c, d, e, ... v,
    // w, x, y, z] (30 bins)" for 30 bins.
    return py::str(hs.substr(0, hs.size() - 1) + ", ... " + ts.substr(1) + " (" + std::to_string(n) + " bins)");
}

// The members of a map as matcher rules, in precedence order: special-value
// members first (in map order), then the intervals (in map order).
struct MemberRules {
    std::vector<std::pair<core::SpecialValues, std::int64_t>> specials;
    std::vector<std::pair<core::Interval, std::int64_t>> intervals;
    // The code of the first special member that names None; kNoBin until one is found.
    std::int64_t missing_code = core::kNoBin;
};

MemberRules member_rules(const MemberMap& map, const std::vector<std::int64_t>& code_of_bin, bool ascending,
                         bool open_ends, std::int64_t unlabelled_missing) {
    MemberRules r;
    for (std::size_t k = 0; k < map.texts.size(); ++k) {
        // Codes are looked up by the member's bin, so all members of one bin share a code.
        const std::int64_t code = code_of_bin[map.bin_of[k]];
        const char first = core::first_char(map.texts[k]);
        if (first == '{') {
            core::SpecialValues sv = core::read_special(map.texts[k]);
            if (sv.has_none && r.missing_code == core::kNoBin) r.missing_code = code;
            r.specials.emplace_back(std::move(sv), code);
            continue;
        }
        const std::string_view t = core::strip(map.texts[k]);
        // A text that is neither a special set nor bracketed at both ends is refused with error
        // 3007.
        if ((first != '[' && first != '(') || (t.back() != ']' && t.back() != ')')) {
            raise(PyExc_ValueError, msgf("3007", py::str(std::string(map.texts[k]))));
        }
        r.intervals.emplace_back(core::read_interval(t), code);
    }
    // Only closed outer ends become infinite, matching widen(), which also moves closed ends only.
    if (open_ends) {
        // As widening moves them (the intervals that reach furthest by their
        // bounds): never a bound that is not a number.
        std::vector<core::Interval> read;
        read.reserve(r.intervals.size());
        for (const auto& [iv, code] : r.intervals) read.push_back(iv);
        if (const std::optional<core::OuterIntervals> outer = core::outer_intervals(read, ascending)) {
            constexpr double inf = std::numeric_limits<double>::infinity();
            core::Interval& front = r.intervals[outer->first].first;
            if (front.first_closed) {
                front.first = ascending ? -inf : inf;
                front.first_whole.reset();
            }
            core::Interval& back = r.intervals[outer->last].first;
            if (back.second_closed) {
                back.second = ascending ? inf : -inf;
                back.second_whole.reset();
            }
        }
    }
    // Without a None member, missing values get the caller's code, e.g. the position held for an
    // added "{None}" bin.
    if (r.missing_code == core::kNoBin) r.missing_code = unlabelled_missing;
    return r;
}

}  // namespace

core::BinMatcher<double> matcher_of(const MemberMap& map, const std::vector<std::int64_t>& code_of_bin,
                                    bool ascending, BoundType type, bool open_ends, std::int64_t unlabelled_missing) {
    const MemberRules m = member_rules(map, code_of_bin, ascending, open_ends, unlabelled_missing);
    std::vector<core::SpecialRule<double>> specials;
    std::vector<core::RangeRule<double>> ranges;
    for (const auto& [sv, code] : m.specials) specials.push_back({sv.numbers, code});
    for (auto [iv, code] : m.intervals) {
        // Bounds are rounded to the column's precision before the ranges are built, so float32
        // values match as numpy would compare them.
        iv.first = comparable(iv.first, type);
        iv.second = comparable(iv.second, type);
        // Intervals that double_range turns into no range are dropped from the matcher.
        if (auto r = core::double_range(iv, ascending, code, type == BoundType::Objects)) ranges.push_back(*r);
    }
    return core::BinMatcher<double>(specials, m.missing_code, ranges);
}

core::BinMatcher<std::int64_t> whole_matcher_of(const MemberMap& map, const std::vector<std::int64_t>& code_of_bin,
                                                bool ascending, bool open_ends, std::int64_t unlabelled_missing) {
    const MemberRules m = member_rules(map, code_of_bin, ascending, open_ends, unlabelled_missing);
    std::vector<core::SpecialRule<std::int64_t>> specials;
    std::vector<core::RangeRule<std::int64_t>> ranges;
    // Only the special members that are whole numbers are kept for the ints' matcher.
    for (const auto& [sv, code] : m.specials) specials.push_back({core::integer_members(sv), code});
    for (const auto& [iv, code] : m.intervals)
        if (auto r = core::integer_range(iv, ascending, code)) ranges.push_back(*r);
    return core::BinMatcher<std::int64_t>(specials, m.missing_code, ranges);
}

namespace {

// The interval part of require_sound_bins, on the label texts of a list in
// list order (members of combine bins in their place; a text listed again
// counts once): a list that holds category sets is left to the sort and the
// matcher, which refuse it as cut_by_bins does.
void require_sound_intervals(const std::vector<std::string>& texts, py::handle variable) {
    std::vector<std::string_view> interval_texts;
    std::unordered_set<std::string_view> seen;
    for (const std::string& t : texts) {
        const std::string_view s = core::strip(t);
        if (s.empty()) continue;
        // A category set anywhere ends the check, leaving the whole list to the sort and the
        // matcher.
        if (s.front() == '<') return;
        // seen makes a text listed again count once, so it is not reported as overlapping itself.
        if ((s.front() == '[' || s.front() == '(') && (s.back() == ']' || s.back() == ')') && seen.insert(s).second)
            interval_texts.push_back(s);
    }
    if (interval_texts.empty()) return;
    std::vector<core::Interval> intervals;
    intervals.reserve(interval_texts.size());
    for (std::string_view t : interval_texts) {
        intervals.push_back(core::read_interval(t));
        // A bound nan holds no value on either side: the label says nothing.
        if (std::isnan(intervals.back().first) || std::isnan(intervals.back().second))
            raise(PyExc_ValueError, msgf("4902", variable, py::str(std::string(t))));
    }
    const std::optional<core::IntervalConflict> conflict = core::first_conflict(intervals);
    if (!conflict) return;
    const py::str a{std::string(interval_texts[conflict->first])}, b{std::string(interval_texts[conflict->second])};
    switch (conflict->kind) {
        case core::IntervalConflict::Kind::Against: {
            // The direction is read from the first text of the conflicting pair.
            const bool ascending = core::label_direction(interval_texts[conflict->first]).value_or(false);
            raise(PyExc_ValueError, msgf("4603", variable, b, a, ascending ? "ascending" : "descending"));
        }
        case core::IntervalConflict::Kind::Inside:
            raise(PyExc_ValueError, msgf("4602", variable, a, b));
        case core::IntervalConflict::Kind::Overlap:
            raise(PyExc_ValueError, msgf("4601", variable, a, b));
    }
}

}  // namespace

void require_sound_bins(py::handle bins, py::handle variable) {
    // A text, or an iterator (which only one reading may walk), is left to the matcher.
    if (PyUnicode_Check(bins.ptr()) || PyIter_Check(bins.ptr()) || !has_attr(bins, "__iter__")) return;
    // The label texts in list order (members of combine bins in their place);
    // an element that is no text is left to the readers that meet it.
    std::vector<std::string> texts;
    auto take = [&](py::handle label) {
        // Only string labels are collected; other elements are skipped.
        if (PyUnicode_Check(label.ptr())) texts.push_back(labels::text_of(label));
    };
    for (py::handle bin : bins) {
        if (labels::is_combine(bin)) {
            for (py::handle m : bin) take(m);
        } else {
            take(bin);
        }
    }
    auto starts = [&](auto test) {
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
            const std::string_view s = core::strip(t);
            return !s.empty() && test(s);
        });
    };
    if (starts([](std::string_view s) { return s.front() == '<'; })) {
        // Category sets among intervals, as cut_by_bins meets them: the sort,
        // then the matcher's labels. Category sets alone are not matched here.
        if (!starts([](std::string_view s) {
                return (s.front() == '[' || s.front() == '(') && (s.back() == ']' || s.back() == ')');
            }))
            return;
        MemberMap map = MemberMap::from_bins(bins);
        const bool ascending = order_members(map);
        std::vector<std::int64_t> codes(map.bins.size(), 0);
        // Sorting and building the matcher raise for category sets among intervals; the codes are
        // placeholders and the matcher is discarded.
        matcher_of(map, codes, ascending, BoundType::Float64);
        return;
    }
    require_sound_intervals(texts, variable);
}

PreparedMatch::PreparedMatch(py::handle data, py::handle bins, std::string_view what, bool sound_checked) {
    // A non-Series input is wrapped in a new Series so every reader below sees one type.
    series_ = is_series(data) ? py::reinterpret_borrow<py::object>(data) : pandas().attr("Series")(data);
    column_ = read_column(series_, what);
    map_ = MemberMap::from_bins(bins);
    // Callers that already ran require_sound_bins pass sound_checked to skip the interval check.
    if (!sound_checked) require_sound_intervals(map_.texts, py::str(std::string(what)));
    // Collected before sorting; the set does not depend on the member order.
    specials_ = map_.specials();

    // The list in the order that widening gives it (widening itself only
    // rewrites texts): codes are positions in it, and the position after the
    // last stands for "{None}", added when missing values have no bin.
    order_members(map_);
    const std::vector<std::size_t> bin_order = map_.bin_order();
    // Bins with no member text keep kNoBin; no row can be matched to them.
    position_.assign(map_.bins.size(), core::kNoBin);
    for (std::size_t q = 0; q < bin_order.size(); ++q) {
        position_[bin_order[q]] = static_cast<std::int64_t>(q);
        listed_.append(map_.bins[bin_order[q]]);
    }
    none_position_ = static_cast<std::int64_t>(bin_order.size());
    // The direction is read from the listed bins, not from the value order_members returned.
    const bool ascending = labels::is_ascending(listed_).value_or(false);

    // The outer intervals take the values beyond them, as widening them to
    // the values makes them do.
    if (column_.type == BoundType::Int || (column_.mixed() && !column_.ints_in_real))
        whole_.emplace(whole_matcher_of(map_, position_, ascending, true, none_position_));
    if (column_.mixed()) whole_specials_ = core::integer_members(specials_);
    // Every column but an Int one gets the doubles' matcher, including both kinds of mixed column.
    if (column_.type != BoundType::Int)
        real_.emplace(matcher_of(map_, position_, ascending, column_.type, true, none_position_));
}

MatchedPiece PreparedMatch::rows(std::size_t from, std::size_t to, std::int64_t* codes,
                                 const std::vector<double>* value_of_code, double* values) const {
    MatchedPiece piece;
    // Rows run over the half-open range [from, to); codes and values may be null when only the
    // scan is wanted.
    const std::size_t n = to - from;
    if (column_.ints_in_real) {
        // Every row by its double, exactly; the ints scanned for the extremes.
        const core::RowsMatched<double> r =
            real_->match_rows(column_.real.data() + from, nullptr, n, codes, value_of_code, values);
        piece.gap = r.gap;
        piece.real = r.scan;
        piece.whole =
            core::scan_column(column_.whole.data() + from, column_.not_whole.data() + from, n, whole_specials_);
        return piece;
    }
    if (column_.mixed()) {
        // The floats (the rows of ints NaN there), then the ints (the other
        // rows flagged missing there), each row keeping its own kind's result.
        const core::RowsMatched<double> r =
            real_->match_rows(column_.real.data() + from, nullptr, n, codes, value_of_code, values);
        // The ints' results go into scratch buffers, allocated only when the caller wants codes or
        // values, so they cannot overwrite the float rows.
        std::vector<std::int64_t> whole_codes(codes ? n : 0);
        std::vector<double> whole_values(values ? n : 0);
        const std::uint8_t* other = column_.not_whole.data() + from;
        const core::RowsMatched<std::int64_t> w =
            whole_->match_rows(column_.whole.data() + from, other, n, codes ? whole_codes.data() : nullptr,
                               value_of_code, values ? whole_values.data() : nullptr);
        for (std::size_t i = 0; i < n; ++i) {
            if (other[i]) continue;
            if (codes) codes[i] = whole_codes[i];
            if (values) values[i] = whole_values[i];
        }
        // A row counted missing by the other kind's pass takes the code of a
        // missing value, which always has a bin here.
        piece.gap = std::min(r.gap, w.gap);
        piece.real = r.scan;
        piece.whole = w.scan;
        return piece;
    }
    // Only an Int column has the ints' matcher without the doubles' one.
    if (whole_ && !real_) {
        const core::RowsMatched<std::int64_t> m =
            whole_->match_rows(column_.whole.data() + from, column_.missing.empty() ? nullptr : column_.missing.data() + from,
                               n, codes, value_of_code, values);
        piece.gap = m.gap;
        piece.whole = m.scan;
    } else {
        const core::RowsMatched<double> m =
            real_->match_rows(column_.real.data() + from, nullptr, n, codes, value_of_code, values);
        piece.gap = m.gap;
        piece.real = m.scan;
    }
    return piece;
}

void PreparedMatch::finish(const std::vector<MatchedPiece>& pieces, const std::vector<std::size_t>& starts) {
    const std::size_t n = size();
    std::size_t gap = n;
    ColumnExtremes ext;
    ext.type = column_.type;
    if (column_.mixed()) {
        std::vector<core::RowsMatched<double>> reals;
        std::vector<core::RowsMatched<std::int64_t>> wholes;
        for (const MatchedPiece& p : pieces) {
            reals.push_back({p.gap, p.real});
            // Both vectors carry the same gap per piece, so either merge gives the same first
            // unmatched row.
            wholes.push_back({p.gap, p.whole});
        }
        core::RowsMatched<double> r = core::merge_pieces(reals, starts, n);
        core::settle_zero_extremes(r.scan, column_.real.data(), n);
        const core::RowsMatched<std::int64_t> w = core::merge_pieces(wholes, starts, n);
        gap = r.gap;
        ext = mixed_extremes(r.scan, w.scan, column_.ints_in_real ? 0 : column_.whole_rows);
    } else if (whole_) {
        std::vector<core::RowsMatched<std::int64_t>> parts;
        for (const MatchedPiece& p : pieces) parts.push_back({p.gap, p.whole});
        const core::RowsMatched<std::int64_t> all = core::merge_pieces(parts, starts, n);
        gap = all.gap;
        ext.missing = all.scan.missing;
        ext.found = all.scan.free.found;
        ext.whole_min = all.scan.free.min;
        ext.whole_max = all.scan.free.max;
        ext.min = static_cast<double>(ext.whole_min);
        ext.max = static_cast<double>(ext.whole_max);
    } else {
        std::vector<core::RowsMatched<double>> parts;
        for (const MatchedPiece& p : pieces) parts.push_back({p.gap, p.real});
        core::RowsMatched<double> all = core::merge_pieces(parts, starts, n);
        core::settle_zero_extremes(all.scan, column_.real.data(), n);
        gap = all.gap;
        ext.missing = all.scan.missing;
        ext.found = all.scan.free.found;
        ext.min = all.scan.free.min;
        ext.max = all.scan.free.max;
    }

    // Widening runs on the merged extremes, so it sees the whole column whatever the slicing.
    changed_ = widen(map_, ext);
    // The bin is added only when no member already names None and some row is missing. Its text is
    // added last, so it is last in bin_list(), at the position none_position_ gave those rows.
    if (!specials_.has_none && ext.missing > 0) {
        map_.add("{None}", map_.bins.size());
        map_.bins.push_back(py::str("{None}"));
        changed_ = true;
    }
    bins_ = map_.bin_list();
    // gap < n means some row matched no bin; the error shows that row's value.
    if (gap < n) {
        py::object value = series_.attr("iloc")[py::int_(gap)];
        // The variable, where the values are a named Series (a column).
        py::object variable = series_.attr("name");
        if (variable.is_none()) raise(PyExc_KeyError, msgf("3001", py::str(value), shown_bins(bins_)));
        raise(PyExc_KeyError, msgf("4903", py::str(value), py::repr(variable), shown_bins(bins_)));
    }
}

std::vector<std::int64_t> PreparedMatch::codes() {
    std::vector<std::int64_t> code(size());
    std::vector<MatchedPiece> pieces(1);
    {
        // rows() reads only the C++ arrays and matchers, so the GIL is released; finish() builds
        // Python objects and runs after it is taken back.
        py::gil_scoped_release release;
        pieces[0] = rows(0, size(), code.data(), nullptr, nullptr);
    }
    finish(pieces, {0});
    return code;
}

BinMatch match_bins(py::handle data, py::handle bins, std::string_view what) {
    PreparedMatch prepared(data, bins, what);
    BinMatch out;
    // codes() must run first: it calls finish(), which sets the bins and the changed flag read
    // below.
    out.code = prepared.codes();
    out.series = prepared.series();
    out.bins = prepared.bins();
    out.changed = prepared.changed();
    return out;
}

}  // namespace quorvex::matching
