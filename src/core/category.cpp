/*
 * Implements the categorical kernels over dense ids. entries_from_order, rate_order,
 * below_threshold and wild_entry build an encoder's entries and the wildcard's code. CellIds turns
 * raw cells into the ids that map_ids and count_ids then read per row, and it keeps the cells'
 * text pointers, so that text must outlive its use. codes_in_interval, label_members and
 * CategoryWalk locate values among category-set bin labels; CategoryWalk indexes the labels once
 * at construction, after which find, find_missing and resolve are lookups.
 */
#include "core/category.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include "core/labels.hpp"

namespace quorvex::core {

// ---------------------------------------------------------------- encoding

OrderEntries entries_from_order(std::span<const std::int64_t> ids) {
    OrderEntries out;
    std::unordered_map<std::int64_t, std::size_t> slot;  // id -> entry
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto code = static_cast<std::int64_t>(i + 1);
        // A repeated id keeps its first slot and overwrites the code: ids 7, 3, 7 give entries 7,
        // 3 with codes 3, 2.
        auto [it, fresh] = slot.try_emplace(ids[i], out.ids.size());
        if (fresh) {
            out.ids.push_back(ids[i]);
            out.codes.push_back(code);
        } else {
            out.codes[it->second] = code;
        }
    }
    return out;
}

std::vector<std::int64_t> rate_order(std::span<const double> rates, bool ascending) {
    std::vector<std::int64_t> order(rates.size());
    std::iota(order.begin(), order.end(), std::int64_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
        const double ra = rates[static_cast<std::size_t>(a)];
        const double rb = rates[static_cast<std::size_t>(b)];
        // NaN compares after any number and equal to NaN; the comparison is strict in both
        // directions, so stable_sort keeps ties in their given order.
        if (std::isnan(ra) || std::isnan(rb)) return !std::isnan(ra) && std::isnan(rb);
        return ascending ? ra < rb : ra > rb;
    });
    return order;
}

std::vector<std::int64_t> below_threshold(std::span<const double> shares, double threshold) {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < shares.size(); ++i)
        if (shares[i] < threshold) out.push_back(static_cast<std::int64_t>(i));
    return out;
}

WildTreat wild_treat_from(std::string_view letter) {
    if (letter == "L") return WildTreat::Lowest;
    if (letter == "H") return WildTreat::Highest;
    if (letter == "M") return WildTreat::Middle;
    if (letter == "m") return WildTreat::LowerMiddle;
    return WildTreat::NoCode;
}

WildEntry wild_entry(std::span<const std::int64_t> codes, WildTreat treat) {
    if (treat == WildTreat::NoCode) return {};
    const std::size_t n = codes.size();
    switch (treat) {
        case WildTreat::Lowest:
            if (n == 0) return {true, std::nullopt};
            return {true, *std::min_element(codes.begin(), codes.end())};
        case WildTreat::Highest:
            if (n == 0) return {true, std::nullopt};
            return {true, *std::max_element(codes.begin(), codes.end())};
        default:
            break;
    }
    if (n == 0) throw std::out_of_range("no category to take the wildcard's code from");
    // Example, codes 1, 2, 3, 4: Middle takes codes[2] = 3 and LowerMiddle codes[1] = 2; with
    // three codes both take codes[1].
    if (treat == WildTreat::LowerMiddle && n % 2 == 0) return {true, codes[n / 2 - 1]};
    return {true, codes[n / 2]};
}

void map_ids(std::span<const std::int64_t> ids, std::span<const std::int64_t> table, std::int64_t fill,
             std::span<std::int64_t> out) {
    const auto k = static_cast<std::int64_t>(table.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::int64_t id = ids[i];
        // An id at or beyond the table size also gets fill.
        out[i] = (id >= 0 && id < k) ? table[static_cast<std::size_t>(id)] : fill;
    }
}

namespace {

// A hash of a cell's units; widths and kinds are mixed in so that equal
// bytes of another width differ.
std::uint64_t cell_hash(const TextCell& c) {
    constexpr std::uint64_t mul = 0x9E3779B97F4A7C15ULL;
    // Type, kind and width are packed into one word and mixed with the byte count, so equal bytes
    // under another width or type hash apart.
    std::uint64_t h = (static_cast<std::uint64_t>(c.type) << 16 | static_cast<std::uint64_t>(c.kind) << 8 | c.width) * mul ^
                      c.bytes;
    if (c.kind == TextCell::Number) h = (h ^ c.bits) * mul;
    const char* p = c.data;
    // Only texts hash their bytes; None and NaN cells hash just the header, and numbers add their
    // bits.
    std::size_t left = c.kind == TextCell::Text ? c.bytes : 0;
    while (left >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * mul;
        h ^= h >> 29;
        p += 8;
        left -= 8;
    }
    if (left > 0) {
        std::uint64_t w = 0;
        // The last 1 to 7 bytes are packed into one word, lowest byte first.
        for (std::size_t i = 0; i < left; ++i) w |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
        h = (h ^ w) * mul;
        h ^= h >> 29;
    }
    h ^= h >> 32;
    return h * mul;
}

bool same_cell(const TextCell& a, const TextCell& b) {
    // None and NaN cells of one type are equal whatever their data pointer holds.
    if (a.kind != b.kind || a.type != b.type) return false;
    if (a.kind == TextCell::Number) return a.bits == b.bits;
    if (a.kind != TextCell::Text) return true;
    if (a.width != b.width || a.bytes != b.bytes) return false;
    if (a.data == b.data) return true;
    // Category texts are short: a plain loop beats a call for them.
    if (a.bytes <= 16) {
        for (std::size_t i = 0; i < a.bytes; ++i)
            if (a.data[i] != b.data[i]) return false;
        return true;
    }
    return std::memcmp(a.data, b.data, a.bytes) == 0;
}

}  // namespace

// 64 empty slots (-1); the size stays a power of two, so masking the hash picks a slot.
CellIds::CellIds() : slots_(64, -1) {}

void CellIds::add(std::span<const TextCell> cells, std::span<std::int64_t> ids) {
    // Open addressing over the distinct cells.
    for (std::size_t i = 0; i < cells.size(); ++i, ++seen_) {
        const TextCell& c = cells[i];
        const std::uint64_t h = cell_hash(c);
        std::size_t mask = slots_.size() - 1;
        std::size_t s = h & mask;
        std::int64_t id = -1;
        // Linear probing: the table is kept at most half full, so an empty slot always ends the
        // probe.
        while (slots_[s] >= 0) {
            const auto k = static_cast<std::size_t>(slots_[s]);
            // The stored hash is compared first, so most mismatches skip the byte compare.
            if (hashes_[k] == h && same_cell(distinct_[k], c)) {
                id = slots_[s];
                break;
            }
            s = (s + 1) & mask;
        }
        if (id < 0) {
            id = static_cast<std::int64_t>(first_.size());
            // seen_ runs on across add calls, so first_ numbers cells over every piece added.
            first_.push_back(seen_);
            distinct_.push_back(c);
            hashes_.push_back(h);
            slots_[s] = id;
            // Grows once ids pass half the slots: the 33rd id in 64 slots doubles them to 128 and
            // reinserts every id from its stored hash, without rehashing texts.
            if (first_.size() * 2 > slots_.size()) {
                slots_.assign(slots_.size() * 2, -1);
                mask = slots_.size() - 1;
                for (std::size_t k = 0; k < hashes_.size(); ++k) {
                    std::size_t t = hashes_[k] & mask;
                    while (slots_[t] >= 0) t = (t + 1) & mask;
                    slots_[t] = static_cast<std::int64_t>(k);
                }
            }
        }
        ids[i] = id;
    }
}

void count_ids(std::span<const std::int64_t> ids, std::span<const bool> event, std::span<std::int64_t> rows,
               std::span<std::int64_t> events) {
    const auto k = static_cast<std::int64_t>(rows.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::int64_t id = ids[i];
        if (id < 0 || id >= k) continue;
        ++rows[static_cast<std::size_t>(id)];
        events[static_cast<std::size_t>(id)] += event[i];
    }
}

// ---------------------------------------------------------------- category sets

std::vector<std::int64_t> codes_in_interval(std::span<const double> codes, double first, double second,
                                            bool first_open, bool second_closed) {
    if (!std::isfinite(first) || !std::isfinite(second))
        throw std::domain_error("a code interval needs finite bounds");
    // Example: first 2, second 5 with a closing bracket: step 1, start 2, stop 6, count 4,
    // progression 2 to 5; codes 3, 5.5, 5 pick positions 0 and 2. With first 5 open and second 2:
    // step -1, start 4, stop 2, count 2, giving 4 and 3.
    const double step = first > second ? -1.0 : 1.0;
    const double start = first_open ? first + step : first;
    const double stop = second_closed ? second + step : second;
    // The progression start, start + step, start + k * delta (k >= 2) with
    // delta = (start + step) - start, as an arange over these bounds makes it.
    const double count = std::ceil((stop - start) / step);
    std::vector<std::int64_t> picked;
    // Equal bounds with no closing bracket give count 0 and select nothing.
    if (!(count > 0)) return picked;
    const double delta = (start + step) - start;
    auto value_at = [&](double k) { return k == 0 ? start : k == 1 ? start + step : start + k * delta; };
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const double c = codes[i];
        // NaN and infinite codes are never selected.
        if (!std::isfinite(c)) continue;
        // The quotient only guesses the index; its neighbours are tried too so that rounding in
        // the division loses no code, and the exact comparison with value_at decides.
        const double guess = delta == 0 ? 0 : std::round((c - start) / delta);
        for (double k = guess - 1; k <= guess + 1; ++k) {
            if (k >= 0 && k < count && value_at(k) == c) {
                picked.push_back(static_cast<std::int64_t>(i));
                break;
            }
        }
    }
    return picked;
}

std::vector<std::string_view> label_members(std::string_view label) {
    std::vector<std::string_view> out;
    // Example: "<a,b>" gives a and b, "<a,,b>" gives a, an empty member and b, and "<x>" gives x.
    if (label.size() <= 2) return out;  // "<>", "{}": the empty set names nothing
    std::string_view inner = label.substr(1, label.size() - 2);
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = inner.find(',', from);
        if (comma == std::string_view::npos) {
            out.push_back(inner.substr(from));
            return out;
        }
        out.push_back(inner.substr(from, comma - from));
        from = comma + 1;
    }
}

CategoryWalk::CategoryWalk(std::span<const std::int64_t> bin_of, const std::vector<std::optional<std::string>>& texts,
                     std::optional<std::string_view> wild)
    : bin_of_(bin_of.begin(), bin_of.end()) {
    for (std::size_t p = 0; p < texts.size(); ++p) {
        const auto pos = static_cast<std::int64_t>(p);
        if (!texts[p]) {
            // The walk stops here: later labels are never indexed, so no lookup yields a position
            // past the stop.
            stop_ = pos;
            return;
        }
        // A substring test over the whole label text, so any label containing those letters sets
        // none_.
        if (none_ == npos && texts[p]->find("None") != std::string::npos) none_ = pos;
        const bool special = strip(*texts[p]).starts_with('{');
        for (std::string_view member : label_members(*texts[p])) {
            // try_emplace keeps the first position when labels repeat a member.
            first_.try_emplace(std::string(member), pos);
            if (wild_ == npos && wild && member == *wild) wild_ = pos;
            // Special labels compare strip(member) with None; other labels compare the member as
            // written.
            if (special && special_none_ == npos && strip(member) == "None") special_none_ = pos;
            if (!special && category_none_ == npos && member == "None") category_none_ = pos;
        }
    }
}

std::int64_t CategoryWalk::find(std::string_view member) const {
    auto it = first_.find(std::string(member));
    return it == first_.end() ? npos : it->second;
}

std::int64_t CategoryWalk::find_missing(std::string_view text, bool none_text) const {
    const std::int64_t told = none_text ? category_none_ : special_none_;
    // A label naming None of the fitting kind wins outright; otherwise the earlier of the
    // substring match and the member match is taken.
    if (told != npos) return told;
    const std::int64_t named = find(text);
    if (none_ == npos) return named;
    if (named == npos) return none_;
    // Example, labels <x>, <nan>, <None> and text nan with none_text false: no special label,
    // named 1, none_ 2, result 1.
    return std::min(none_, named);
}

std::int64_t CategoryWalk::resolve(std::int64_t named_at, bool& stopped) const {
    stopped = false;
    if (named_at != npos && (stop_ == npos || named_at < stop_)) return bin_at(named_at);
    if (stop_ != npos) {
        // No label before the stop names the value, so the wildcard is not consulted.
        stopped = true;
        return npos;
    }
    return wild_ == npos ? npos : bin_at(wild_);
}

}  // namespace quorvex::core
