#include "common/bin_match.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/labels.hpp"
#include "core/numtext.hpp"

namespace quorvex::matching {

BoundType bound_type_of(py::handle series) {
    py::object dtype = series.attr("dtype");
    std::string kind = py::str(dtype.attr("kind")).cast<std::string>();
    if (kind == "i" || kind == "u" || kind == "b") return BoundType::Int;
    if (kind == "f" && py::int_(dtype.attr("itemsize")).cast<int>() == 4) return BoundType::Float32;
    return BoundType::Float64;
}

namespace {

std::string extreme_text(double v, BoundType type) {
    if (type == BoundType::Int && std::isfinite(v)) return core::number_text(static_cast<std::int64_t>(v));
    if (type == BoundType::Float32) return core::number_text_f32(static_cast<float>(v));
    return core::number_text(v);
}

// A bound as a column of the given type compares with it: a float32 column
// compares in float32 (as numpy compares a float32 array with a Python
// float), so the bound is rounded to the nearest float32 first; beyond the
// float32 range it becomes an infinity, as numpy's cast makes it.
double comparable(double bound, BoundType type) {
    if (type != BoundType::Float32 || !std::isfinite(bound)) return bound;
    constexpr double top = std::numeric_limits<float>::max();
    constexpr double rounds_down = top + 0x1p103;  // half a float32 step above the largest float32
    if (std::fabs(bound) >= rounds_down) return std::copysign(std::numeric_limits<double>::infinity(), bound);
    if (std::fabs(bound) > top) return std::copysign(top, bound);
    return static_cast<double>(static_cast<float>(bound));
}

}  // namespace

// ---------------------------------------------------------------- member map

void MemberMap::add(std::string text, std::size_t bin) {
    auto at = std::find(texts.begin(), texts.end(), text);
    if (at != texts.end()) {
        // A label listed twice keeps its first place and its last bin.
        bin_of[static_cast<std::size_t>(at - texts.begin())] = bin;
        return;
    }
    texts.push_back(std::move(text));
    bin_of.push_back(bin);
}

core::SpecialValues MemberMap::specials() const {
    core::SpecialValues all;
    for (const std::string& t : texts) {
        if (core::first_char(t) != '{') continue;
        const core::SpecialValues sv = core::read_special(t);
        all.has_none = all.has_none || sv.has_none;
        all.numbers.insert(all.numbers.end(), sv.numbers.begin(), sv.numbers.end());
    }
    return all;
}

MemberMap MemberMap::from_bins(py::handle bin_list) {
    MemberMap map;
    for (py::handle bin : bin_list) {
        const std::size_t j = map.bins.size();
        map.bins.push_back(py::reinterpret_borrow<py::object>(bin));
        for (std::string& m : labels::members_of(bin)) map.add(std::move(m), j);
    }
    return map;
}

MemberMap MemberMap::from_series(py::handle ser_bin) {
    MemberMap map;
    py::list index = ser_bin.attr("index").attr("tolist")();
    py::list values = ser_bin.attr("tolist")();
    for (std::size_t k = 0; k < py::len(index); ++k) {
        py::object bin = values[k];
        std::size_t j = map.bins.size();
        for (std::size_t b = 0; b < map.bins.size(); ++b)
            if (map.bins[b].is(bin)) j = b;
        if (j == map.bins.size()) map.bins.push_back(bin);
        map.texts.push_back(labels::text_of(index[k]));
        map.bin_of.push_back(j);
    }
    return map;
}

void MemberMap::reorder(const std::vector<std::size_t>& perm) {
    std::vector<std::string> t;
    std::vector<std::size_t> b;
    for (std::size_t p : perm) {
        t.push_back(std::move(texts[p]));
        b.push_back(bin_of[p]);
    }
    texts = std::move(t);
    bin_of = std::move(b);
}

std::vector<std::size_t> MemberMap::bin_order() const {
    std::vector<std::size_t> out;
    for (std::size_t j : bin_of)
        if (std::find(out.begin(), out.end(), j) == out.end()) out.push_back(j);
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
    py::str now_obj(now);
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
            if (replaced) bin = copy;
        } else if (PyUnicode_Check(bin.ptr()) && bin.cast<std::string>() == old) {
            bin = now_obj;
        }
    }
}

bool order_members(MemberMap& map) {
    std::optional<bool> dir;
    for (const std::string& t : map.texts) {
        if ((dir = core::label_direction(t))) break;
    }
    const bool ascending = dir.value_or(false);
    std::vector<core::SortKey> keys;
    keys.reserve(map.texts.size());
    for (const std::string& t : map.texts) keys.push_back(core::label_sort_key(t));
    map.reorder(labels::sorted_positions(keys, !ascending));
    return ascending;
}

bool widen(MemberMap& map, const core::Extremes& ext, BoundType type) {
    const bool ascending = order_members(map);

    std::vector<std::size_t> intervals;
    for (std::size_t k = 0; k < map.texts.size(); ++k)
        if (core::is_interval_label(map.texts[k])) intervals.push_back(k);
    if (intervals.empty() || !ext.found) return false;

    bool changed = false;
    {
        const std::size_t p = intervals.front();
        const std::string s(core::strip(map.texts[p]));
        if (s.front() == '[') {
            const double bound = comparable(core::read_interval(s).first, type);
            const double extreme = ascending ? ext.min : ext.max;
            if (ascending ? bound > extreme : bound < extreme) {
                map.rewrite(p, "[" + extreme_text(extreme, type) + s.substr(s.find(',')));
                changed = true;
            }
        }
    }
    {
        const std::size_t p = intervals.back();
        const std::string s(core::strip(map.texts[p]));
        if (s.back() == ']') {
            const double bound = comparable(core::read_interval(s).second, type);
            const double extreme = ascending ? ext.max : ext.min;
            if (ascending ? bound < extreme : bound > extreme) {
                map.rewrite(p, s.substr(0, s.find(',') + 1) + extreme_text(extreme, type) + "]");
                changed = true;
            }
        }
    }
    return changed;
}

// ---------------------------------------------------------------- matching

core::BinMatcher matcher_of(const MemberMap& map, const std::vector<std::int64_t>& code_of_bin, bool ascending,
                            BoundType type, bool open_ends) {
    std::vector<std::pair<core::SpecialValues, std::int64_t>> specials;
    std::int64_t missing_code = core::kNoBin;
    std::vector<std::pair<core::Interval, std::int64_t>> intervals;
    bool opens_first = false, closes_last = false;
    for (std::size_t k = 0; k < map.texts.size(); ++k) {
        const std::int64_t code = code_of_bin[map.bin_of[k]];
        const char first = core::first_char(map.texts[k]);
        if (first == '{') {
            core::SpecialValues sv = core::read_special(map.texts[k]);
            if (sv.has_none && missing_code == core::kNoBin) missing_code = code;
            specials.emplace_back(std::move(sv), code);
            continue;
        }
        const std::string_view t = core::strip(map.texts[k]);
        if ((first != '[' && first != '(') || (t.back() != ']' && t.back() != ')')) {
            raise(PyExc_ValueError, msgf("3007", py::str(std::string(map.texts[k]))));
        }
        core::Interval iv = core::read_interval(t);
        iv.first = comparable(iv.first, type);
        iv.second = comparable(iv.second, type);
        if (intervals.empty()) opens_first = first == '[';
        closes_last = t.back() == ']';
        intervals.emplace_back(iv, code);
    }
    if (open_ends && !intervals.empty()) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        if (opens_first) intervals.front().first.first = ascending ? -inf : inf;
        if (closes_last) intervals.back().first.second = ascending ? inf : -inf;
    }
    return core::BinMatcher(specials, missing_code, intervals, ascending);
}

BinMatch match_bins(py::handle data, py::handle bins, std::string_view what) {
    BinMatch out;
    out.series = is_series(data) ? py::reinterpret_borrow<py::object>(data) : pandas().attr("Series")(data);
    ArrayF64 xa = as_f64(out.series, what);
    const double* x = xa.data();
    const auto n = static_cast<std::size_t>(xa.size());
    MemberMap map = MemberMap::from_bins(bins);

    // The special numbers are set apart before the extremes are taken.
    const core::SpecialValues specials = map.specials();
    const bool missing_labelled = specials.has_none;
    core::ColumnScan scan;
    {
        py::gil_scoped_release release;
        scan = core::scan_column(x, n, specials.numbers);
    }

    // Widening re-orders the map; special members keep their order among
    // themselves, so their precedence stays that of the list.
    const BoundType type = bound_type_of(out.series);
    out.changed = widen(map, scan.free, type);

    if (!missing_labelled && scan.missing > 0) {
        map.bins.push_back(py::str("{None}"));
        map.texts.push_back("{None}");
        map.bin_of.push_back(map.bins.size() - 1);
        out.changed = true;
    }

    // Codes are positions in the returned list.
    const std::vector<std::size_t> bin_order = map.bin_order();
    std::vector<std::int64_t> position(map.bins.size(), core::kNoBin);
    for (std::size_t q = 0; q < bin_order.size(); ++q) {
        position[bin_order[q]] = static_cast<std::int64_t>(q);
        out.bins.append(map.bins[bin_order[q]]);
    }
    const bool ascending = labels::is_ascending(out.bins).value_or(false);
    const core::BinMatcher matcher = matcher_of(map, position, ascending, type);

    out.code.resize(n);
    std::size_t gap;
    {
        py::gil_scoped_release release;
        gap = matcher.assign(x, n, out.code.data());
    }
    if (gap < n) {
        py::object value = out.series.attr("iloc")[py::int_(gap)];
        raise(PyExc_KeyError, msgf("3001", py::str(value), py::repr(out.bins)));
    }
    return out;
}

}  // namespace quorvex::matching
