#include "core/match.hpp"

#include "core/numtext.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <type_traits>
#include <utility>

namespace quorvex::core {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();

// The first value of the column equal to v (v a zero): its sign is the one
// the extremes keep, since a scan that only replaces an extreme by a strictly
// smaller or larger value keeps the first of equal values.
double first_equal(const double* x, std::size_t n, double v) {
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] == v) return x[i];
    return v;
}

// Membership in the special numbers: a short list is scanned, a long one
// searched.
template <class T>
class SpecialSet {
  public:
    explicit SpecialSet(const std::vector<T>& numbers) : sorted_(numbers) {
        std::sort(sorted_.begin(), sorted_.end());
    }
    bool contains(T v) const {
        if (sorted_.size() <= 8) {
            bool found = false;
            for (T s : sorted_) found |= v == s;
            return found;
        }
        return std::binary_search(sorted_.begin(), sorted_.end(), v);
    }

  private:
    std::vector<T> sorted_;
};

// Four independent lanes, free of branches: NaN never compares below or
// above, a special number is turned into NaN first, and which of equal zeros
// a lane keeps is settled after.
template <bool Specials>
ColumnScan<double> scan_lanes(const double* x, std::size_t n, const SpecialSet<double>& specials) {
    constexpr std::size_t kLanes = 4;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    double lo[kLanes], hi[kLanes];
    std::size_t miss[kLanes] = {}, free[kLanes] = {};
    std::fill(lo, lo + kLanes, kInf);
    std::fill(hi, hi + kLanes, -kInf);
    auto step = [&](std::size_t l, double v) {
        double u = v;
        if constexpr (Specials) {
            u = specials.contains(v) ? kNaN : v;
            free[l] += u == u;
        }
        miss[l] += v != v;
        lo[l] = u < lo[l] ? u : lo[l];
        hi[l] = u > hi[l] ? u : hi[l];
    };
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (std::size_t l = 0; l < kLanes; ++l) step(l, x[i + l]);
    for (; i < n; ++i) step(0, x[i]);
    ColumnScan<double> scan;
    std::size_t found = 0;
    for (std::size_t l = 0; l < kLanes; ++l) {
        scan.missing += miss[l];
        found += free[l];
        lo[0] = lo[l] < lo[0] ? lo[l] : lo[0];
        hi[0] = hi[l] > hi[0] ? hi[l] : hi[0];
    }
    if constexpr (!Specials) found = n - scan.missing;
    if (found > 0) {
        // A zero extreme is never a special number (a special 0 takes both zeros).
        scan.free.found = true;
        scan.free.min = lo[0] == 0 ? first_equal(x, n, lo[0]) : lo[0];
        scan.free.max = hi[0] == 0 ? first_equal(x, n, hi[0]) : hi[0];
    }
    return scan;
}

// Union-find over slots: the first slot at or after s that no member has
// taken yet.
class FreeSlots {
  public:
    explicit FreeSlots(std::size_t n) : next_(n + 1) { std::iota(next_.begin(), next_.end(), std::size_t{0}); }
    std::size_t first_from(std::size_t s) {
        std::size_t root = s;
        while (next_[root] != root) root = next_[root];
        while (next_[s] != root) s = std::exchange(next_[s], root);
        return root;
    }
    void take(std::size_t s) { next_[s] = s + 1; }

  private:
    std::vector<std::size_t> next_;
};

// An int64 value below, at or above a double bound, for the closed integer
// range of an interval: the least whole number >= b (or > b), the greatest <=
// b (or < b), saturated one step beyond the int64 range.
__int128 least_at_or_above(double b, bool strictly) {
    if (b >= 0x1p63) return static_cast<__int128>(kMost) + 1;
    if (b < -0x1p63) return kLeast;
    const double f = std::floor(b);
    const auto whole = static_cast<__int128>(f);
    if (strictly) return whole + 1;
    return f == b ? whole : whole + 1;
}

__int128 greatest_at_or_below(double b, bool strictly) {
    if (b >= 0x1p63) return kMost;
    if (b < -0x1p63) return static_cast<__int128>(kLeast) - 1;
    const double c = std::ceil(b);
    const auto whole = static_cast<__int128>(c);
    if (strictly) return whole - 1;
    return c == b ? whole : whole - 1;
}

}  // namespace

ColumnScan<double> scan_column(const double* x, std::size_t n, const std::vector<double>& special_numbers) {
    const SpecialSet<double> specials(special_numbers);
    if (special_numbers.empty()) return scan_lanes<false>(x, n, specials);
    return scan_lanes<true>(x, n, specials);
}

ColumnScan<std::int64_t> scan_column(const std::int64_t* x, const std::uint8_t* missing, std::size_t n,
                                     const std::vector<std::int64_t>& special_numbers) {
    const SpecialSet<std::int64_t> specials(special_numbers);
    ColumnScan<std::int64_t> scan;
    std::int64_t lo = kMost, hi = kLeast;
    std::size_t found = 0;
    const bool any_special = !special_numbers.empty();
    for (std::size_t i = 0; i < n; ++i) {
        if (missing && missing[i]) {
            ++scan.missing;
            continue;
        }
        if (any_special && specials.contains(x[i])) continue;
        ++found;
        lo = std::min(lo, x[i]);
        hi = std::max(hi, x[i]);
    }
    if (found > 0) scan.free = {true, lo, hi};
    return scan;
}

namespace {

// An end of a range over doubles at the whole number w: its double, and the
// end closed or open so that it takes exactly the doubles on its side of w.
// No double lies strictly between w and the double nearest it, so a low end
// (x >= w, x > w) above its double takes the doubles above that double, one
// below it the doubles from it on; a high end the other way round.
void exact_end(double& value, bool& closed, std::int64_t w, bool low) {
    value = static_cast<double>(w);
    const int c = compare_exact(w, value);
    if (c != 0) closed = low ? c < 0 : c > 0;
}

}  // namespace

std::optional<RangeRule<double>> double_range(const Interval& iv, bool ascending, std::int64_t code,
                                              bool exact_whole) {
    if (std::isnan(iv.first) || std::isnan(iv.second)) return std::nullopt;
    RangeRule<double> r = ascending ? RangeRule<double>{iv.first, iv.first_closed, iv.second, iv.second_closed, code}
                                    : RangeRule<double>{iv.second, iv.second_closed, iv.first, iv.first_closed, code};
    if (exact_whole) {
        const std::optional<std::int64_t>& low = ascending ? iv.first_whole : iv.second_whole;
        const std::optional<std::int64_t>& high = ascending ? iv.second_whole : iv.first_whole;
        if (low) exact_end(r.low, r.low_closed, *low, true);
        if (high) exact_end(r.high, r.high_closed, *high, false);
    }
    return r;
}

std::optional<RangeRule<std::int64_t>> integer_range(const Interval& iv, bool ascending, std::int64_t code) {
    if (std::isnan(iv.first) || std::isnan(iv.second)) return std::nullopt;
    struct End {
        double value;
        std::optional<std::int64_t> whole;
        bool closed;
    };
    End first{iv.first, iv.first_whole, iv.first_closed}, second{iv.second, iv.second_whole, iv.second_closed};
    const End& low = ascending ? first : second;
    const End& high = ascending ? second : first;
    const __int128 lo = low.whole ? static_cast<__int128>(*low.whole) + (low.closed ? 0 : 1)
                                  : least_at_or_above(low.value, !low.closed);
    const __int128 hi = high.whole ? static_cast<__int128>(*high.whole) - (high.closed ? 0 : 1)
                                   : greatest_at_or_below(high.value, !high.closed);
    if (lo > hi || lo > kMost || hi < kLeast) return std::nullopt;
    return RangeRule<std::int64_t>{static_cast<std::int64_t>(lo), true, static_cast<std::int64_t>(hi), true, code};
}

namespace {

// One end of an interval on the number line.
struct End {
    double value = 0;
    std::optional<std::int64_t> whole;
    bool closed = false;
};

// -1, 0 or 1 as a lies below, at or above b: exactly when either is a whole
// number (compare_exact), else as doubles.
int compare_ends(const End& a, const End& b) {
    if (a.whole && b.whole) return *a.whole < *b.whole ? -1 : (*a.whole > *b.whole ? 1 : 0);
    if (a.whole) return compare_exact(*a.whole, b.value);
    if (b.whole) return -compare_exact(*b.whole, a.value);
    return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
}

// An interval as the values it holds, low end to high end.
struct Span {
    End low, high;
    bool holds_values() const {
        const int c = compare_ends(low, high);
        return c < 0 || (c == 0 && low.closed && high.closed);
    }
};

Span span_of(const Interval& iv, bool ascending) {
    const End first{iv.first, iv.first_whole, iv.first_closed}, second{iv.second, iv.second_whole, iv.second_closed};
    return ascending ? Span{first, second} : Span{second, first};
}

// Whether a and b share a value.
bool share_values(const Span& a, const Span& b) {
    // The common part runs from the higher low end to the lower high end; an
    // end both share is in it only when both close it.
    const int lows = compare_ends(a.low, b.low), highs = compare_ends(a.high, b.high);
    const End low = lows > 0 ? a.low : (lows < 0 ? b.low : End{a.low.value, a.low.whole, a.low.closed && b.low.closed});
    const End high =
        highs < 0 ? a.high : (highs > 0 ? b.high : End{a.high.value, a.high.whole, a.high.closed && b.high.closed});
    return Span{low, high}.holds_values();
}

// Whether every value of `inner` lies in `outer`.
bool lies_inside(const Span& inner, const Span& outer) {
    const int lows = compare_ends(inner.low, outer.low), highs = compare_ends(inner.high, outer.high);
    const bool low_in = lows > 0 || (lows == 0 && (outer.low.closed || !inner.low.closed));
    const bool high_in = highs < 0 || (highs == 0 && (outer.high.closed || !inner.high.closed));
    return low_in && high_in;
}

}  // namespace

std::optional<IntervalConflict> first_conflict(const std::vector<Interval>& intervals) {
    auto usable = [](const Interval& iv) { return !std::isnan(iv.first) && !std::isnan(iv.second); };
    std::optional<std::size_t> leader;
    for (std::size_t k = 0; k < intervals.size() && !leader; ++k)
        if (usable(intervals[k])) leader = k;
    if (!leader) return std::nullopt;
    // The direction as the list's first interval shows it (equal bounds read
    // as descending); an interval with equal bounds runs against neither.
    const Interval& lead = intervals[*leader];
    const bool ascending = compare_ends({lead.second, lead.second_whole, true}, {lead.first, lead.first_whole, true}) > 0;
    std::vector<std::optional<Span>> spans(intervals.size());
    for (std::size_t k = 0; k < intervals.size(); ++k) {
        const Interval& iv = intervals[k];
        if (!usable(iv)) continue;
        const int c = compare_ends({iv.first, iv.first_whole, true}, {iv.second, iv.second_whole, true});
        if (ascending ? c > 0 : c < 0) return IntervalConflict{IntervalConflict::Kind::Against, *leader, k};
        const Span s = span_of(iv, ascending);
        if (s.holds_values()) spans[k] = s;
    }
    // Until the first pair that shares a value, the spans met so far are
    // disjoint: kept ordered by their low ends, those a new span shares
    // values with stand side by side there, from the one before its low end
    // to the last that starts before its high end. Of the earliest span that
    // meets an earlier one, the earliest such earlier one is named.
    auto low_before = [](const End& a, const End& b) {
        const int c = compare_ends(a, b);
        return c < 0 || (c == 0 && a.closed && !b.closed);
    };
    std::map<End, std::size_t, decltype(low_before)> met(low_before);  // low end -> position
    for (std::size_t j = 0; j < spans.size(); ++j) {
        if (!spans[j]) continue;
        const Span& q = *spans[j];
        auto at = met.lower_bound(q.low);
        if (at != met.begin()) --at;
        std::optional<std::size_t> earliest;
        for (auto it = at; it != met.end() && compare_ends(it->first, q.high) <= 0; ++it)
            if (share_values(*spans[it->second], q) && (!earliest || it->second < *earliest)) earliest = it->second;
        if (earliest) {
            const std::size_t i = *earliest;
            if (lies_inside(q, *spans[i])) return IntervalConflict{IntervalConflict::Kind::Inside, j, i};
            if (lies_inside(*spans[i], q)) return IntervalConflict{IntervalConflict::Kind::Inside, i, j};
            return IntervalConflict{IntervalConflict::Kind::Overlap, i, j};
        }
        met.emplace(q.low, j);
    }
    return std::nullopt;
}

std::optional<OuterIntervals> outer_intervals(const std::vector<Interval>& intervals, bool ascending) {
    std::optional<Span> reach;  // the least low end and the greatest high end met so far
    std::size_t lowest = 0, highest = 0;
    for (std::size_t k = 0; k < intervals.size(); ++k) {
        const Interval& iv = intervals[k];
        if (std::isnan(iv.first) || std::isnan(iv.second)) continue;
        const Span s = span_of(iv, ascending);
        if (!reach) {
            reach = s;
            lowest = highest = k;
            continue;
        }
        const int low = compare_ends(s.low, reach->low), high = compare_ends(s.high, reach->high);
        if (low < 0 || (low == 0 && s.low.closed && !reach->low.closed)) {
            reach->low = s.low;
            lowest = k;
        }
        if (high > 0 || (high == 0 && s.high.closed && !reach->high.closed)) {
            reach->high = s.high;
            highest = k;
        }
    }
    if (!reach) return std::nullopt;
    return ascending ? OuterIntervals{lowest, highest} : OuterIntervals{highest, lowest};
}

std::vector<std::int64_t> integer_members(const SpecialValues& sv) {
    std::vector<std::int64_t> out;
    for (const SpecialMember& m : sv.members) {
        if (m.kind == SpecialMember::Kind::Int) {
            if (m.whole) out.push_back(*m.whole);
        } else if (m.kind == SpecialMember::Kind::Float) {
            if (m.value == std::trunc(m.value) && m.value >= -0x1p63 && m.value < 0x1p63)
                out.push_back(static_cast<std::int64_t>(m.value));
        }
    }
    return out;
}

namespace {

// The numbers a label takes, each kind sorted, for intersections by a walk.
struct TakenNumbers {
    bool none = false;
    std::vector<double> real;
    std::vector<std::int64_t> whole;
};

TakenNumbers taken_numbers(const SpecialValues& sv) {
    TakenNumbers t;
    t.none = sv.has_none;
    for (double v : sv.numbers)
        if (v == v) t.real.push_back(v);  // a NaN member takes no value
    t.whole = integer_members(sv);
    std::sort(t.real.begin(), t.real.end());
    std::sort(t.whole.begin(), t.whole.end());
    return t;
}

template <class T>
bool sorted_meet(const std::vector<T>& a, const std::vector<T>& b) {
    auto i = a.begin(), j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            return true;  // -0.0 and 0.0 meet, as they match alike
        }
    }
    return false;
}

bool taken_meet(const TakenNumbers& a, const TakenNumbers& b) {
    return (a.none && b.none) || sorted_meet(a.real, b.real) || sorted_meet(a.whole, b.whole);
}

// The values every row's labels take, each label's apart (rows indexed as
// `labels` is).
std::vector<std::vector<TakenNumbers>> taken_by_row(const std::vector<std::vector<ListedLabel>>& labels) {
    std::vector<std::vector<TakenNumbers>> taken(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i)
        for (const ListedLabel& l : labels[i]) taken[i].push_back(taken_numbers(l.takes));
    return taken;
}

// Whether two rows' labels take a value alike.
bool rows_meet(const std::vector<TakenNumbers>& a, const std::vector<TakenNumbers>& b) {
    for (const TakenNumbers& x : a)
        for (const TakenNumbers& y : b)
            if (taken_meet(x, y)) return true;
    return false;
}

}  // namespace

namespace {

// Where a value is named: the row of the table and the place in the list.
struct Naming {
    std::size_t at;
    std::size_t row;
    bool operator<(const Naming& o) const { return at != o.at ? at < o.at : row < o.row; }
};

// For every value that two rows or more of `rows` name, the row whose label
// names it first in the list before each of the others: after[k], the rows
// (indices into `rows`) that must come after rows[k]; before[k], how many
// rows must come before it; first[k], the place of its first label.
struct OwnersFirst {
    std::vector<std::vector<std::size_t>> after;
    std::vector<std::size_t> before;
    std::vector<std::size_t> first;
};

OwnersFirst owners_first(const std::vector<std::size_t>& rows, const std::vector<std::vector<ListedLabel>>& labels,
                         const std::vector<std::vector<TakenNumbers>>& taken) {
    const std::size_t n = rows.size();
    std::vector<Naming> none;
    std::map<double, std::vector<Naming>> real;  // -0.0 and 0.0 are one key, as they match alike
    std::map<std::int64_t, std::vector<Naming>> whole;
    OwnersFirst o;
    o.first.assign(n, std::numeric_limits<std::size_t>::max());
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t r = rows[k];
        for (std::size_t l = 0; l < labels[r].size(); ++l) {
            const Naming at{labels[r][l].at, k};
            o.first[k] = std::min(o.first[k], at.at);
            const TakenNumbers& t = taken[r][l];
            if (t.none) none.push_back(at);
            for (double v : t.real) real[v].push_back(at);
            for (std::int64_t v : t.whole) whole[v].push_back(at);
        }
    }
    o.after.resize(n);
    o.before.assign(n, 0);
    auto order_value = [&](const std::vector<Naming>& by) {
        const Naming owner = *std::min_element(by.begin(), by.end());
        for (const Naming& other : by) {
            if (other.row == owner.row) continue;
            auto& next = o.after[owner.row];
            if (std::find(next.begin(), next.end(), other.row) != next.end()) continue;
            next.push_back(other.row);
            ++o.before[other.row];
        }
    };
    order_value(none);
    for (const auto& [v, by] : real) order_value(by);
    for (const auto& [v, by] : whole) order_value(by);
    return o;
}

// The rows of one linked set (in table order) in an order that gives every
// value they name alike to the row whose label names it first in the list.
std::vector<std::size_t> list_order_of(const std::vector<std::size_t>& rows,
                                       const std::vector<std::vector<ListedLabel>>& labels,
                                       const std::vector<std::vector<TakenNumbers>>& taken) {
    const std::size_t n = rows.size();
    OwnersFirst o = owners_first(rows, labels, taken);
    std::vector<std::vector<std::size_t>>& after = o.after;
    std::vector<std::size_t>& before = o.before;
    const std::vector<std::size_t>& first = o.first;
    // Rows free to go, the one whose first label stands first in the list
    // first; when none is free, that of the rows left.
    std::vector<std::size_t> out;
    std::vector<char> placed(n, 0);
    while (out.size() < n) {
        std::optional<std::size_t> pick, stuck;
        for (std::size_t k = 0; k < n; ++k) {
            if (placed[k]) continue;
            auto earlier = [&](const std::optional<std::size_t>& than) { return !than || first[k] < first[*than]; };
            if (before[k] == 0 && earlier(pick)) pick = k;
            if (earlier(stuck)) stuck = k;
        }
        const std::size_t k = pick ? *pick : *stuck;
        placed[k] = 1;
        out.push_back(rows[k]);
        for (std::size_t j : after[k])
            if (before[j] > 0) --before[j];
    }
    return out;
}

}  // namespace

std::vector<std::size_t> linked_in_list_order(const std::vector<std::size_t>& run,
                                              const std::vector<std::vector<ListedLabel>>& labels) {
    const std::size_t n = run.size();
    std::vector<std::size_t> out(n);
    std::iota(out.begin(), out.end(), std::size_t{0});
    const std::vector<std::vector<TakenNumbers>> taken = taken_by_row(labels);
    auto meet = [&](std::size_t i, std::size_t j) { return rows_meet(taken[i], taken[j]); };
    // Linked rows, each set named by its root (union-find over the rows).
    std::vector<std::size_t> parent(n);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    auto root = [&](std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    for (std::size_t from = 0; from < n;) {
        std::size_t to = from;
        while (to < n && run[to] == run[from]) ++to;
        for (std::size_t i = from; i < to; ++i)
            for (std::size_t j = i + 1; j < to; ++j)
                if (root(i) != root(j) && meet(i, j)) parent[root(j)] = root(i);
        from = to;
    }
    // Each set's places, in table order, filled by its rows in list order.
    std::map<std::size_t, std::vector<std::size_t>> places;
    for (std::size_t i = 0; i < n; ++i) places[root(i)].push_back(i);
    for (auto& [r, at] : places) {
        if (at.size() < 2) continue;
        const std::vector<std::size_t> rows = list_order_of(at, labels, taken);
        for (std::size_t k = 0; k < at.size(); ++k) out[at[k]] = rows[k];
    }
    return out;
}

std::vector<std::size_t> linked_across_runs(const std::vector<std::size_t>& order, const std::vector<std::size_t>& run,
                                            const std::vector<std::vector<ListedLabel>>& labels) {
    const std::size_t n = order.size();
    const std::vector<std::vector<TakenNumbers>> taken = taken_by_row(labels);
    auto meet = [&](std::size_t i, std::size_t j) { return rows_meet(taken[i], taken[j]); };
    // Rows of one run are in order already: only a link between runs can
    // leave a value to a row that did not take it.
    auto names_some = [&](std::size_t i) {
        return std::any_of(taken[i].begin(), taken[i].end(), [](const TakenNumbers& t) {
            return t.none || !t.real.empty() || !t.whole.empty();
        });
    };
    std::vector<std::size_t> naming;
    for (std::size_t p = 0; p < n; ++p)
        if (names_some(order[p])) naming.push_back(p);
    bool across = false;
    for (std::size_t a = 0; a < naming.size() && !across; ++a)
        for (std::size_t b = a + 1; b < naming.size() && !across; ++b)
            across = run[order[naming[a]]] != run[order[naming[b]]] && meet(order[naming[a]], order[naming[b]]);
    if (!across) return order;

    // The rows each row must follow (by place), each value's first naming
    // row before the others.
    const OwnersFirst o = owners_first(order, labels, taken);
    std::vector<std::vector<std::size_t>> must_follow(n);
    for (std::size_t p = 0; p < n; ++p)
        for (std::size_t q : o.after[p]) must_follow[q].push_back(p);
    for (auto& f : must_follow) std::sort(f.begin(), f.end());
    // Every row in its turn, preceded by the rows it must follow that do not
    // stand before it yet (and by theirs): a row moves up, never down, so
    // rows that keep their links keep their order. A row met again while
    // its own turn is open is a cycle (a row naming one value before another
    // and a second value after it), which its place in the order decides.
    enum : char { kWaiting, kOpen, kPlaced };
    std::vector<char> state(n, kWaiting);
    std::vector<std::size_t> out;
    out.reserve(n);
    std::vector<std::pair<std::size_t, std::size_t>> stack;  // (place, next of must_follow)
    for (std::size_t p = 0; p < n; ++p) {
        if (state[p] != kWaiting) continue;
        stack.push_back({p, 0});
        state[p] = kOpen;
        while (!stack.empty()) {
            auto& [at, next] = stack.back();
            if (next < must_follow[at].size()) {
                const std::size_t q = must_follow[at][next++];
                if (state[q] == kWaiting) {
                    state[q] = kOpen;
                    stack.push_back({q, 0});
                }
                continue;
            }
            state[at] = kPlaced;
            out.push_back(order[at]);
            stack.pop_back();
        }
    }
    return out;
}

template <class T>
BinMatcher<T>::BinMatcher(const std::vector<SpecialRule<T>>& specials, std::int64_t missing_code,
                          const std::vector<RangeRule<T>>& ranges)
    : missing_code_(missing_code) {
    for (const auto& rule : specials)
        for (T v : rule.values)
            if (v == v) points_.push_back(v);
    for (const auto& r : ranges) {
        points_.push_back(r.low);
        points_.push_back(r.high);
    }
    std::sort(points_.begin(), points_.end());
    points_.erase(std::unique(points_.begin(), points_.end()), points_.end());  // -0.0 and 0.0 are one point
    count_ = points_.size();

    // Slot 2j+1 is point j; slot 2j the gap below it.
    auto point_slot = [&](T v) {
        return 2 * static_cast<std::size_t>(std::lower_bound(points_.begin(), points_.end(), v) - points_.begin()) + 1;
    };
    const std::size_t slots = 2 * count_ + 1;
    slot_code_.assign(slots, kNoBin);
    FreeSlots free(slots);
    auto paint = [&](std::size_t from, std::size_t to, std::int64_t code) {  // slots [from, to]
        for (std::size_t s = free.first_from(from); s <= to; s = free.first_from(s)) {
            slot_code_[s] = code;
            free.take(s);
        }
    };
    slot_special_.assign(slots, 0);
    for (const auto& rule : specials)
        for (T v : rule.values)
            if (v == v) {
                const std::size_t s = point_slot(v);
                slot_special_[s] = 1;
                paint(s, s, rule.code);
            }
    for (const auto& r : ranges) {
        const std::size_t from = point_slot(r.low) + (r.low_closed ? 0 : 1);
        const std::size_t to = point_slot(r.high) - (r.high_closed ? 0 : 1);
        if (from <= to) paint(from, to, r.code);
    }

    // Padding: the largest T up to 2^depth - 1 numbers, and one more so that
    // the equality test after the search never reads past the end. A value
    // equal to the padding lies beyond every number: gap m.
    std::size_t cap = 1;
    while (cap < count_ + 1) {
        cap *= 2;
        ++depth_;
    }
    if constexpr (std::is_floating_point_v<T>) {
        points_.resize(cap, kInf);
    } else {
        points_.resize(cap, kMost);
    }
    slot_code_.resize(2 * cap + 1, slot_code_.back());
    slot_special_.resize(2 * cap + 1, 0);
}

template <class T>
std::int64_t BinMatcher<T>::code_of(T x) const {
    if (x != x) return missing_code_;
    const auto lt =
        static_cast<std::size_t>(std::lower_bound(points_.begin(), points_.begin() + count_, x) - points_.begin());
    const std::size_t slot = 2 * lt + (lt < count_ && points_[lt] == x ? 1 : 0);
    return slot_code_[slot];
}

namespace {

// The search of fixed depth over the padded numbers: for every value, `lo`
// becomes the count of numbers below it (for NaN 0, and its slot is not
// used), and emit(i, absent, slot) gets the value's slot, or absent = true for
// a missing value.
template <int Depth, class T, class Emit>
void each_slot(const T* x, const std::uint8_t* missing, std::size_t n, const T* p, Emit& emit) {
    for (std::size_t i = 0; i < n; ++i) {
        const T v = x[i];
        std::size_t lo = 0;
        for (int d = Depth - 1; d >= 0; --d) {
            const std::size_t step = std::size_t{1} << d;
            lo += step & (std::size_t{0} - static_cast<std::size_t>(p[lo + step - 1] < v));
        }
        const bool absent = v != v || (missing && missing[i]);
        emit(i, absent, 2 * lo + static_cast<std::size_t>(p[lo] == v));
    }
}

// each_slot at the depth of the numbers; false when the depth is beyond the
// searches compiled here.
template <class T, class Emit>
bool slots_at_depth(int depth, const T* x, const std::uint8_t* missing, std::size_t n, const T* p, Emit& emit) {
    switch (depth) {
        case 0: each_slot<0>(x, missing, n, p, emit); return true;
        case 1: each_slot<1>(x, missing, n, p, emit); return true;
        case 2: each_slot<2>(x, missing, n, p, emit); return true;
        case 3: each_slot<3>(x, missing, n, p, emit); return true;
        case 4: each_slot<4>(x, missing, n, p, emit); return true;
        case 5: each_slot<5>(x, missing, n, p, emit); return true;
        case 6: each_slot<6>(x, missing, n, p, emit); return true;
        case 7: each_slot<7>(x, missing, n, p, emit); return true;
        default: return false;
    }
}

}  // namespace

template <class T>
std::size_t BinMatcher<T>::assign(const T* x, const std::uint8_t* missing, std::size_t n,
                                  std::int64_t* codes) const {
    const std::int64_t* table = slot_code_.data();
    const std::int64_t absent_code = missing_code_;
    bool unmatched = false;
    auto emit = [&](std::size_t i, bool absent, std::size_t slot) {
        const std::int64_t code = absent ? absent_code : table[slot];
        codes[i] = code;
        unmatched |= code == kNoBin;
    };
    if (!slots_at_depth(depth_, x, missing, n, points_.data(), emit)) {
        for (std::size_t i = 0; i < n; ++i) {
            codes[i] = missing && missing[i] ? missing_code_ : code_of(x[i]);
            unmatched |= codes[i] == kNoBin;
        }
    }
    if (!unmatched) return n;
    return static_cast<std::size_t>(std::find(codes, codes + n, kNoBin) - codes);
}

namespace {

// The least and greatest free value of a pass, in four lanes; a value that is
// not free is left out (for doubles by turning it into NaN, which never
// compares below or above).
template <class T>
struct Lanes {
    static constexpr std::size_t kLanes = 4;
    T lo[kLanes], hi[kLanes];
    std::size_t free[kLanes] = {}, missing[kLanes] = {};
    Lanes() {
        if constexpr (std::is_floating_point_v<T>) {
            std::fill(lo, lo + kLanes, kInf);
            std::fill(hi, hi + kLanes, -kInf);
        } else {
            std::fill(lo, lo + kLanes, kMost);
            std::fill(hi, hi + kLanes, kLeast);
        }
    }
    void add(std::size_t l, T v, bool absent, bool is_free) {
        missing[l] += absent;
        free[l] += is_free;
        if constexpr (std::is_floating_point_v<T>) {
            const T u = is_free ? v : std::numeric_limits<T>::quiet_NaN();
            lo[l] = u < lo[l] ? u : lo[l];
            hi[l] = u > hi[l] ? u : hi[l];
        } else {
            lo[l] = is_free && v < lo[l] ? v : lo[l];
            hi[l] = is_free && v > hi[l] ? v : hi[l];
        }
    }
    ColumnScan<T> scan() const {
        ColumnScan<T> out;
        std::size_t found = 0;
        T least = lo[0], most = hi[0];
        for (std::size_t l = 0; l < kLanes; ++l) {
            out.missing += missing[l];
            found += free[l];
            least = lo[l] < least ? lo[l] : least;
            most = hi[l] > most ? hi[l] : most;
        }
        if (found > 0) out.free = {true, least, most};
        return out;
    }
};

// The pass of match_rows at a fixed search depth; emit(i, slot, absent)
// writes the row's outputs and tells whether it has a bin.
template <int Depth, class T, class Emit>
ColumnScan<T> match_pass(const T* x, const std::uint8_t* missing, std::size_t n, const T* p,
                         const unsigned char* special, Emit& emit) {
    Lanes<T> lanes;
    // Called for every row: always inlined into the pass, never a call.
    auto step = [&](std::size_t l, std::size_t i) __attribute__((always_inline)) {
        const T v = x[i];
        std::size_t lo = 0;
        for (int d = Depth - 1; d >= 0; --d) {
            const std::size_t half = std::size_t{1} << d;
            lo += half & (std::size_t{0} - static_cast<std::size_t>(p[lo + half - 1] < v));
        }
        const std::size_t slot = 2 * lo + static_cast<std::size_t>(p[lo] == v);
        const bool absent = v != v || (missing && missing[i]);
        emit(i, slot, absent);
        lanes.add(l, v, absent, !absent && !special[slot]);
    };
    std::size_t i = 0;
    for (; i + Lanes<T>::kLanes <= n; i += Lanes<T>::kLanes)
        for (std::size_t l = 0; l < Lanes<T>::kLanes; ++l) step(l, i + l);
    for (; i < n; ++i) step(0, i);
    return lanes.scan();
}

// The same without a search of fixed depth, for many numbers.
template <class T, class Emit, class Slot>
ColumnScan<T> match_pass_searched(const T* x, const std::uint8_t* missing, std::size_t n, const unsigned char* special,
                                  Emit& emit, Slot&& slot_of) {
    Lanes<T> lanes;
    for (std::size_t i = 0; i < n; ++i) {
        const T v = x[i];
        const bool absent = v != v || (missing && missing[i]);
        const std::size_t slot = absent ? 0 : slot_of(v);
        emit(i, slot, absent);
        lanes.add(0, v, absent, !absent && !special[slot]);
    }
    return lanes.scan();
}

}  // namespace

template <class T>
RowsMatched<T> BinMatcher<T>::match_rows(const T* x, const std::uint8_t* missing, std::size_t n, std::int64_t* codes,
                                         const std::vector<double>* value_of_code, double* values) const {
    // Per slot its value and whether it has a bin.
    const auto value_count = static_cast<std::int64_t>(value_of_code ? value_of_code->size() : 0);
    auto has_value = [&](std::int64_t code) { return !values || (code >= 0 && code < value_count); };
    std::vector<double> slot_value(slot_code_.size(), 0.0);
    std::vector<unsigned char> slot_none(slot_code_.size(), 1);
    for (std::size_t s = 0; s < slot_code_.size(); ++s) {
        const std::int64_t code = slot_code_[s];
        slot_none[s] = code == kNoBin || !has_value(code);
        if (values && !slot_none[s]) slot_value[s] = (*value_of_code)[static_cast<std::size_t>(code)];
    }
    const bool absent_none = missing_code_ == kNoBin || !has_value(missing_code_);
    const double absent_value = values && !absent_none ? (*value_of_code)[static_cast<std::size_t>(missing_code_)] : 0.0;
    const std::int64_t* table = slot_code_.data();
    const double* sv = slot_value.data();
    const unsigned char* sn = slot_none.data();
    const std::int64_t absent_code = missing_code_;
    unsigned char unmatched = 0;
    // Called for every row: always inlined into the pass, never a call.
    auto emit = [&](std::size_t i, std::size_t slot, bool absent) __attribute__((always_inline)) {
        if (codes) codes[i] = absent ? absent_code : table[slot];
        if (values) values[i] = absent ? absent_value : sv[slot];
        unmatched |= absent ? static_cast<unsigned char>(absent_none) : sn[slot];
    };
    const T* p = points_.data();
    const unsigned char* special = slot_special_.data();
    RowsMatched<T> out;
    switch (depth_) {
        case 0: out.scan = match_pass<0>(x, missing, n, p, special, emit); break;
        case 1: out.scan = match_pass<1>(x, missing, n, p, special, emit); break;
        case 2: out.scan = match_pass<2>(x, missing, n, p, special, emit); break;
        case 3: out.scan = match_pass<3>(x, missing, n, p, special, emit); break;
        case 4: out.scan = match_pass<4>(x, missing, n, p, special, emit); break;
        case 5: out.scan = match_pass<5>(x, missing, n, p, special, emit); break;
        case 6: out.scan = match_pass<6>(x, missing, n, p, special, emit); break;
        case 7: out.scan = match_pass<7>(x, missing, n, p, special, emit); break;
        default:
            out.scan = match_pass_searched(x, missing, n, special, emit, [&](T v) {
                const auto lt = static_cast<std::size_t>(std::lower_bound(p, p + count_, v) - p);
                return 2 * lt + (lt < count_ && p[lt] == v ? 1 : 0);
            });
            break;
    }
    out.gap = n;
    if (!unmatched) return out;
    // The first value without a bin, found again.
    for (std::size_t i = 0; i < n; ++i) {
        const bool absent = (missing && missing[i]) || x[i] != x[i];
        const std::int64_t code = absent ? missing_code_ : code_of(x[i]);
        if (code == kNoBin || !has_value(code)) {
            out.gap = i;
            break;
        }
    }
    return out;
}

template <class T>
RowsMatched<T> merge_pieces(const std::vector<RowsMatched<T>>& pieces, const std::vector<std::size_t>& starts,
                            std::size_t n) {
    RowsMatched<T> out;
    out.gap = n;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const RowsMatched<T>& piece = pieces[k];
        if (out.gap == n && piece.gap < (k + 1 < starts.size() ? starts[k + 1] : n) - starts[k])
            out.gap = starts[k] + piece.gap;
        out.scan.missing += piece.scan.missing;
        if (!piece.scan.free.found) continue;
        if (!out.scan.free.found) {
            out.scan.free = piece.scan.free;
            continue;
        }
        out.scan.free.min = piece.scan.free.min < out.scan.free.min ? piece.scan.free.min : out.scan.free.min;
        out.scan.free.max = piece.scan.free.max > out.scan.free.max ? piece.scan.free.max : out.scan.free.max;
    }
    return out;
}

void settle_zero_extremes(ColumnScan<double>& scan, const double* x, std::size_t n) {
    if (!scan.free.found) return;
    if (scan.free.min == 0) scan.free.min = first_equal(x, n, scan.free.min);
    if (scan.free.max == 0) scan.free.max = first_equal(x, n, scan.free.max);
}

template RowsMatched<double> merge_pieces(const std::vector<RowsMatched<double>>&, const std::vector<std::size_t>&,
                                          std::size_t);
template RowsMatched<std::int64_t> merge_pieces(const std::vector<RowsMatched<std::int64_t>>&,
                                                const std::vector<std::size_t>&, std::size_t);

template class BinMatcher<double>;
template class BinMatcher<std::int64_t>;

}  // namespace quorvex::core
