/*
 * Reads and checks bin labels. strip removes ASCII and UTF-8 white space from both ends, and
 * first_char picks the label kind. The interval, sort-key and special-value readers parse their
 * fields with parse_number and keep an exact int64 beside each double where parse_whole_number
 * finds one, so whole-number bounds compare exactly through compare_exact. Special-value labels
 * are split at commas into members checked against Python literal shapes, and the doubles those
 * members equal feed special_takes and mark_ordinary. Malformed text raises LabelError: Value
 * through value_error, or Index for an empty label.
 */
#include "core/labels.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/numtext.hpp"

namespace quorvex::core {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Tab through carriage return (0x09-0x0d), plus the separators 0x1c-0x1f and the blank 0x20.
bool is_ascii_space(unsigned char c) { return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20); }

// Length of a UTF-8 encoded non-ASCII white-space character at the front
// (U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000), 0 when there is none.
std::size_t unicode_space_front(std::string_view s) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.size() >= 2 && b(0) == 0xc2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;
    if (s.size() >= 3) {
        if (b(0) == 0xe1 && b(1) == 0x9a && b(2) == 0x80) return 3;
        // 0xe2 0x80 followed by 0x80-0x8a is U+2000-U+200A; the bytes 0xa8, 0xa9 and 0xaf give
        // U+2028, U+2029 and U+202F.
        if (b(0) == 0xe2 && b(1) == 0x80 && (b(2) <= 0x8a || b(2) == 0xa8 || b(2) == 0xa9 || b(2) == 0xaf))
            return 3;
        if (b(0) == 0xe2 && b(1) == 0x81 && b(2) == 0x9f) return 3;
        if (b(0) == 0xe3 && b(1) == 0x80 && b(2) == 0x80) return 3;
    }
    return 0;
}

// Tries the two-byte tail first and then the three-byte tail, accepting a tail only when
// unicode_space_front reads it as exactly one white-space character.
std::size_t unicode_space_back(std::string_view s) {
    for (std::size_t len : {std::size_t{2}, std::size_t{3}}) {
        if (s.size() >= len && unicode_space_front(s.substr(s.size() - len)) == len) return len;
    }
    return 0;
}

std::string quoted(std::string_view text) {
    std::string out = "'";
    out += text;
    out += "'";
    return out;
}

// Never returns, so a caller such as read_bound can use it on a failed parse without supplying a
// value.
[[noreturn]] void value_error(std::string_view label, const std::string& what) {
    throw LabelError(LabelError::Kind::Value, "bin label " + quoted(label) + ": " + what);
}

double read_bound(std::string_view label, std::string_view field) {
    auto v = parse_number(field);
    if (!v) value_error(label, "the bound " + quoted(field) + " is not a number");
    return *v;
}

// Empty text is refused here, so an empty member falls through to the float checks and fails
// there.
bool all_digits_or_underscores(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// A Python float literal without sign: digits, at most one ".", an optional
// exponent; underscores only between digits (checked by parse_number).
bool float_literal_shape(std::string_view s) {
    // A leading '.' is allowed, so '.5' passes, while a leading 'e', '_' or sign does not.
    if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '.')) return false;
    bool seen_digit = false, seen_dot = false, seen_exp = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            seen_digit = true;
        } else if (c == '_') {
        } else if (c == '.' && !seen_dot && !seen_exp) {
            seen_dot = true;
        } else if ((c == 'e' || c == 'E') && seen_digit && !seen_exp) {
            seen_exp = true;
            // Skips one sign after the exponent mark; the next check then refuses an exponent with
            // nothing after it, as in '1e' or '1e+'.
            if (i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) ++i;
            if (i + 1 >= s.size()) return false;
        } else {
            return false;
        }
    }
    // A digit is required somewhere, so '.' alone is refused; since an exponent also needs a digit
    // before it, '.e5' is refused as well.
    return seen_digit;
}

// Whether the correctly rounded double `value` of the whole number written
// as `digits` (no sign; underscores between digits) is that number itself.
bool whole_is_double(std::string_view digits, double value) {
    // An infinite or NaN value never equals a number written in digits.
    if (!std::isfinite(value)) return false;
    std::string plain;
    for (char c : digits)
        if (c != '_' && !(plain.empty() && c == '0')) plain.push_back(c);
    if (plain.empty()) plain = "0";
    // A finite double is a whole number of at most 309 digits here, written
    // out exactly in fixed form.
    std::array<char, 320> buf{};
    // fabs is used because the digit string has no sign. Fixed format with precision 0 prints the
    // double's exact integer value. For example, 9007199254740993 reads as the double
    // 9007199254740992, so the two strings differ.
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value), std::chars_format::fixed, 0);
    return res.ec == std::errc() && std::string_view(buf.data(), static_cast<std::size_t>(res.ptr - buf.data())) == plain;
}

// Tries None, then an optional sign, then inf, then a whole number, then a float; anything else
// ends in LabelError through fail. Because None is only matched before the sign, '-None' is
// refused.
SpecialMember read_member(std::string_view label, std::string_view raw) {
    std::string_view m = strip(raw);
    SpecialMember out;
    out.text = std::string(m);
    if (m == "None") return out;
    std::string_view body = m;
    bool negative = false;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
        negative = body[0] == '-';
        // Strips again after the sign, so '- 5' reads as -5.
        body = strip(body.substr(1));
    }
    auto fail = [&]() {
        value_error(label, "the member " + quoted(m) +
                               " is not None, an integer or a floating-point number as Python writes them");
    };
    // Only 'inf' in any letter case is accepted here; 'nan' and 'infinity' then fail the float
    // shape below.
    if (iequals(body, "inf")) {
        out.kind = SpecialMember::Kind::Float;
        out.value = negative ? -kInf : kInf;
        return out;
    }
    if (all_digits_or_underscores(body)) {
        // Python rejects leading zeros in a non-zero decimal integer ("007").
        bool zero = body.find_first_not_of("0_") == std::string_view::npos;
        if (body[0] == '0' && !zero) fail();
        auto v = parse_number(body);
        if (!v) fail();
        out.kind = SpecialMember::Kind::Int;
        out.value = negative ? -*v : *v;
        // The sign goes to parse_whole_number too, so '-9223372036854775808' fits int64 where its
        // digits alone would not.
        std::string signed_body(negative ? 1 : 0, '-');
        signed_body.append(body);
        out.whole = parse_whole_number(signed_body);
        // Within int64, the exact value is compared with its rounded double. Beyond int64, the
        // digits are compared with the double written out. For example, 9223372036854775808 is
        // 2**63, which a double holds exactly, so it counts as exact.
        out.double_exact = out.whole ? compare_exact(*out.whole, out.value) == 0 : whole_is_double(body, out.value);
        return out;
    }
    if (!float_literal_shape(body)) fail();
    auto v = parse_number(body);
    if (!v) fail();
    out.kind = SpecialMember::Kind::Float;
    out.value = negative ? -*v : *v;
    return out;
}

}  // namespace

// ---------------------------------------------------------------- text

std::string_view strip(std::string_view text) {
    // Removes one ASCII byte or one whole UTF-8 white-space character per step, first from the
    // front and then from the back, so runs mixing both kinds go too.
    while (!text.empty()) {
        if (is_ascii_space(static_cast<unsigned char>(text.front()))) {
            text.remove_prefix(1);
        } else if (std::size_t n = unicode_space_front(text)) {
            text.remove_prefix(n);
        } else {
            break;
        }
    }
    while (!text.empty()) {
        if (is_ascii_space(static_cast<unsigned char>(text.back()))) {
            text.remove_suffix(1);
        } else if (std::size_t n = unicode_space_back(text)) {
            text.remove_suffix(n);
        } else {
            break;
        }
    }
    return text;
}

char first_char(std::string_view label) {
    std::string_view s = strip(label);
    // Empty and all-blank labels get the Index kind; malformed non-empty labels get Value
    // elsewhere.
    if (s.empty()) throw LabelError(LabelError::Kind::Index, "bin label " + quoted(label) + " is empty");
    return s.front();
}

bool is_interval_label(std::string_view label) {
    char c = first_char(label);
    return c == '[' || c == '(';
}

// ---------------------------------------------------------------- intervals

Interval read_interval(std::string_view label) {
    // The first and last characters are taken as brackets whatever they are; check_label tests the
    // closing one before calling this.
    std::string_view s = strip(label);
    auto comma = s.find(',');
    if (comma == std::string_view::npos) value_error(label, "an interval needs a comma between its bounds");
    Interval iv;
    // Any opening character other than '[' counts as open, and any closing one other than ']'
    // counts as open too, so '(1,2]' gives first open and second closed.
    iv.first_closed = s.front() == '[';
    iv.second_closed = s.back() == ']';
    // Empty when the comma follows the first character, as in '[,3)'.
    const std::string_view first = s.substr(1, comma - 1);
    // With the comma as last character the second field is empty.
    const std::string_view second =
        comma + 1 < s.size() ? s.substr(comma + 1, s.size() - comma - 2) : std::string_view{};
    iv.first = read_bound(label, first);
    iv.second = read_bound(label, second);
    iv.first_whole = parse_whole_number(first);
    iv.second_whole = parse_whole_number(second);
    return iv;
}

std::optional<bool> label_direction(std::string_view label) {
    if (!is_interval_label(label)) return std::nullopt;
    Interval iv = read_interval(label);
    // Both bounds are compared as int64, so '[9223372036854775806,9223372036854775807)' ascends,
    // though both bounds round to the same double.
    if (iv.first_whole && iv.second_whole) return *iv.second_whole > *iv.first_whole;
    // A whole number beside a float, exactly: "[9007199254740992.0,9007199254740993)" ascends.
    if (iv.first_whole && !std::isnan(iv.second)) return compare_exact(*iv.first_whole, iv.second) < 0;
    if (iv.second_whole && !std::isnan(iv.first)) return compare_exact(*iv.second_whole, iv.first) > 0;
    // A NaN bound makes this false, so such a label counts as descending.
    return iv.second > iv.first;
}

void check_label(std::string_view label) {
    const char first = first_char(label);
    const std::string_view s = strip(label);
    // The closing bracket is checked here because read_interval does not check it; the size test
    // refuses a lone '[' before it is read.
    if (first == '[' || first == '(') {
        if (s.size() < 2 || (s.back() != ')' && s.back() != ']'))
            value_error(label, "an interval closes with ')' or ']'");
        // Called only for its LabelError; the Interval is dropped.
        read_interval(s);
    } else if (first == '{') {
        // Called only for its LabelError; the members are dropped.
        read_special(s);
    } else if (first == '<') {
        // A category set is checked only for its brackets; its members are not read.
        if (s.size() < 2 || s.back() != '>') value_error(label, "a category set closes with '>'");
    } else {
        value_error(label, "a bin label opens with '[' or '(' (an interval), '{' (special values) or '<' (a "
                           "category set)");
    }
}

// ---------------------------------------------------------------- sort key

SortKey label_sort_key(std::string_view label) {
    std::string_view s = strip(label);
    SortKey key;
    // Labels that are empty or open with anything but '[' or '<' return here with +inf, after
    // every finite number key.
    key.number = kInf;
    if (s.empty() || (s.front() != '[' && s.front() != '<')) return key;
    auto comma = s.find(',');
    std::string_view field;
    if (comma != std::string_view::npos) {
        // Reads up to the first comma for both '[4.0,9.0)' and '<A,B>'; without a comma it takes
        // the text between the outer characters, so '<3>' gives '3'.
        field = s.substr(1, comma - 1);
    } else {
        field = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string_view{};
    }
    // A field that reads as a number becomes a number key even in a category set, so '<3,B>' sorts
    // as 3.0, level with '[3.0,5)'.
    if (auto v = parse_number(field)) {
        key.number = *v;
        key.whole = parse_whole_number(field);
    } else {
        key.is_text = true;
        key.text = std::string(field);
    }
    return key;
}

bool number_key_less(const SortKey& a, const SortKey& b) {
    // Uses the exact int64 whenever either side has one; a pair with a NaN number falls through to
    // the last line, where any comparison with NaN is false.
    if (a.whole && b.whole) return *a.whole < *b.whole;
    if (a.whole && !std::isnan(b.number)) return compare_exact(*a.whole, b.number) < 0;
    if (b.whole && !std::isnan(a.number)) return compare_exact(*b.whole, a.number) > 0;
    return a.number < b.number;
}

double combine_sort_key(const std::vector<std::string_view>& members) {
    double key = kInf;
    for (std::string_view member : members) {
        std::string_view s = strip(member);
        // Members that are not '[' intervals, '(' intervals included, leave the key unchanged.
        if (s.empty() || s.front() != '[') continue;
        auto comma = s.find(',');
        if (comma == std::string_view::npos) value_error(member, "an interval needs a comma between its bounds");
        auto v = parse_number(s.substr(1, comma - 1));
        // A first bound that is not a number is skipped rather than raising; a NaN bound never
        // passes '<', so it never becomes the key.
        if (v && *v < key) key = *v;
    }
    return key;
}

// ---------------------------------------------------------------- special values

SpecialValues read_special(std::string_view label) {
    std::string_view s = strip(label);
    if (s.size() < 2 || s.front() != '{' || s.back() != '}')
        value_error(label, "a special-value label is written as {member,member,...}");
    // Splitting at every comma means a member cannot contain a comma, so '{1,}' has an empty
    // second member, which read_member refuses.
    std::string_view inner = s.substr(1, s.size() - 2);
    SpecialValues out;
    // '{}' and '{ }' give no member, unlike '{,}', which fails on its empty members.
    if (strip(inner).empty()) return out;
    std::size_t start = 0;
    while (true) {
        auto comma = inner.find(',', start);
        // With npos as the length, the last member takes the rest of inner.
        std::string_view raw = inner.substr(start, comma == std::string_view::npos ? inner.npos : comma - start);
        SpecialMember m = read_member(label, raw);
        if (m.kind == SpecialMember::Kind::None) {
            out.has_none = true;
        } else if (m.double_exact) {
            out.numbers.push_back(m.value);
        }
        out.members.push_back(std::move(m));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

bool special_takes(const SpecialValues& sv, double x) {
    // NaN is tested first because it equals no entry of numbers; only a None member takes it.
    if (std::isnan(x)) return sv.has_none;
    for (double v : sv.numbers)
        if (v == x) return true;
    return false;
}

bool members_are_doubles(const SpecialValues& sv) {
    for (const auto& m : sv.members) {
        // Int members of 2**53 or more in magnitude fail whatever their value; float members fail
        // only when finite, so 'inf' passes.
        if (m.kind == SpecialMember::Kind::Int && !(std::fabs(m.value) < 0x1p53)) return false;
        if (m.kind == SpecialMember::Kind::Float && std::isfinite(m.value) && !(std::fabs(m.value) < 0x1p53))
            return false;
    }
    return true;
}

void mark_ordinary(const SpecialValues& sv, const double* x, std::size_t n, bool* keep) {
    const std::vector<double>& members = sv.numbers;
    const bool none = sv.has_none;
    if (members.size() <= 1) {
        // No member, or one (a NaN member equals no value).
        const double m = members.empty() ? std::numeric_limits<double>::quiet_NaN() : members[0];
        for (std::size_t i = 0; i < n; ++i) {
            const double v = x[i];
            // v != v is the NaN test without a call: a missing value is kept unless a None member
            // takes it, and any other value is kept unless it equals m.
            keep[i] = (v != v) ? !none : v != m;
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double v = x[i];
        bool taken = false;
        // ORs every comparison instead of breaking early, so each value costs the same number of
        // compares.
        for (double m : members) taken |= m == v;
        keep[i] = std::isnan(v) ? !none : !taken;
    }
}

}  // namespace quorvex::core
