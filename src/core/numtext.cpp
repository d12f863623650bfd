#include "core/numtext.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace quorvex::core {

namespace {

// The decimal exponent written after the "e" of std::to_chars' scientific form.
int exponent_of(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int e = 0;
    std::from_chars(text.data(), text.data() + text.size(), e);
    return e;
}

}  // namespace

std::string number_text(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";

    // Shortest round-trip digits in scientific form, e.g. "-1.2345e-07".
    std::array<char, 64> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
    std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));

    bool negative = false;
    if (!sci.empty() && sci.front() == '-') {
        negative = true;
        sci.remove_prefix(1);
    }
    auto epos = sci.find('e');
    std::string_view mant = sci.substr(0, epos);
    const int exp10 = exponent_of(sci.substr(epos + 1));

    std::string digits;
    for (char c : mant)
        if (c != '.') digits.push_back(c);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    // Python's layout: value = 0.d1d2... * 10^decpt.
    const int decpt = exp10 + 1;
    std::string out;
    if (negative) out.push_back('-');
    if (decpt > -4 && decpt <= 16) {
        const int nd = static_cast<int>(digits.size());
        if (decpt <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-decpt), '0');
            out += digits;
        } else if (decpt >= nd) {
            out += digits;
            out.append(static_cast<std::size_t>(decpt - nd), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(decpt));
            out.push_back('.');
            out += digits.substr(static_cast<std::size_t>(decpt));
        }
        return out;
    }
    out.push_back(digits[0]);
    if (digits.size() > 1) {
        out.push_back('.');
        out += digits.substr(1);
    }
    out.push_back('e');
    out.push_back(exp10 < 0 ? '-' : '+');
    const int ae = exp10 < 0 ? -exp10 : exp10;
    if (ae < 10) out.push_back('0');
    out += std::to_string(ae);
    return out;
}

std::string number_text(std::int64_t v) { return std::to_string(v); }

std::string number_text_f32(float v) {
    if (std::isnan(v) || std::isinf(v)) return number_text(static_cast<double>(v));
    std::array<char, 48> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
    // The float's shortest digits read as a double keep those digits as the
    // double's own shortest form (at most 9 significant digits).
    double d = 0.0;
    std::from_chars(buf.data(), res.ptr, d, std::chars_format::scientific);
    return number_text(d);
}

int decimal_places(double v) {
    // A whole number is written without decimals, however large.
    if (!std::isfinite(v) || v == std::trunc(v)) return 0;
    std::array<char, 64> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
    std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
    auto epos = sci.find('e');
    const int exp10 = exponent_of(sci.substr(epos + 1));
    int digits = 0;
    for (char c : sci.substr(0, epos))
        if (c >= '0' && c <= '9') ++digits;
    int places = (digits - 1) - exp10;
    return places > 0 ? places : 0;
}

namespace {

// First code point of every run of ten Unicode decimal digits (category Nd)
// outside ASCII; Python's float() reads any of them as the ASCII digit.
constexpr std::array<char32_t, 65> kDigitZeros = {
    0x660,   0x6f0,   0x7c0,   0x966,   0x9e6,   0xa66,   0xae6,   0xb66,   0xbe6,   0xc66,
    0xce6,   0xd66,   0xde6,   0xe50,   0xed0,   0xf20,   0x1040,  0x1090,  0x17e0,  0x1810,
    0x1946,  0x19d0,  0x1a80,  0x1a90,  0x1b50,  0x1bb0,  0x1c40,  0x1c50,  0xa620,  0xa8d0,
    0xa900,  0xa9d0,  0xa9f0,  0xaa50,  0xabf0,  0xff10,  0x104a0, 0x10d30, 0x11066, 0x110f0,
    0x11136, 0x111d0, 0x112f0, 0x11450, 0x114d0, 0x11650, 0x116c0, 0x11730, 0x118e0, 0x11950,
    0x11c50, 0x11d50, 0x11da0, 0x16a60, 0x16ac0, 0x16b50, 0x1d7ce, 0x1d7d8, 0x1d7e2, 0x1d7ec,
    0x1d7f6, 0x1e140, 0x1e2f0, 0x1e950, 0x1fbf0};

bool is_space(char32_t c) {
    return (c >= 0x9 && c <= 0xd) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 ||
           c == 0x202f || c == 0x205f || c == 0x3000;
}

int unicode_digit(char32_t c) {
    for (char32_t z : kDigitZeros)
        if (c >= z && c < z + 10) return static_cast<int>(c - z);
    return -1;
}

// Decode UTF-8; false on malformed input.
bool decode_utf8(std::string_view s, std::u32string& out) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
        if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) return false;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
        for (int k = 1; k < len; ++k) {
            auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((c >> 6) != 0x2) return false;
            cp = (cp << 6) | (c & 0x3f);
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(len);
    }
    return true;
}

}  // namespace

namespace {

// What float() reads, brought to a plain ASCII form: "inf", "-inf", "nan",
// "-nan", or an optional "-", digits, an optional "." with digits and an
// optional exponent ("e", a sign, digits); underscores dropped. std::nullopt
// where float() raises ValueError.
std::optional<std::string> plain_number(std::string_view utf8) {
    std::u32string cps;
    if (!decode_utf8(utf8, cps)) return std::nullopt;

    // Map to ASCII as Python does: Unicode digits to '0'-'9', white space to ' '.
    std::string ascii;
    ascii.reserve(cps.size());
    for (char32_t c : cps) {
        if (c < 0x80 && !is_space(c)) {
            ascii.push_back(static_cast<char>(c));
        } else if (is_space(c)) {
            ascii.push_back(' ');
        } else if (int d = unicode_digit(c); d >= 0) {
            ascii.push_back(static_cast<char>('0' + d));
        } else {
            return std::nullopt;
        }
    }
    std::size_t b = 0, e = ascii.size();
    while (b < e && ascii[b] == ' ') ++b;
    while (e > b && ascii[e - 1] == ' ') --e;
    std::string_view s(ascii.data() + b, e - b);
    if (s.empty()) return std::nullopt;

    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    const std::string sign = negative ? "-" : "";
    if (iequals(s, "inf") || iequals(s, "infinity")) return sign + "inf";
    if (iequals(s, "nan")) return sign + "nan";

    // digits ['.' digits] [('e'|'E') [sign] digits], with single underscores
    // allowed only between two digits; at least one mantissa digit.
    std::string clean = sign;
    clean.reserve(s.size() + 1);
    std::size_t i = 0;
    auto digit_run = [&](std::size_t& pos) -> int {
        int count = 0;
        while (pos < s.size()) {
            char c = s[pos];
            if (c >= '0' && c <= '9') {
                clean.push_back(c);
                ++count;
                ++pos;
            } else if (c == '_' && count > 0 && pos + 1 < s.size() && s[pos + 1] >= '0' &&
                       s[pos + 1] <= '9') {
                ++pos;
            } else {
                break;
            }
        }
        return count;
    };
    int mantissa_digits = digit_run(i);
    if (i < s.size() && s[i] == '.') {
        clean.push_back('.');
        ++i;
        mantissa_digits += digit_run(i);
    }
    if (mantissa_digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        clean.push_back('e');
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean.push_back(s[i++]);
        if (digit_run(i) == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    return clean;
}

// Whether a plain number beyond the double range is large (it overflows to
// an infinity) rather than small (it underflows to zero): the position of its
// first non-zero digit plus its exponent, saturated, is above zero.
bool beyond_largest(std::string_view clean) {
    if (!clean.empty() && clean.front() == '-') clean.remove_prefix(1);
    const std::size_t epos = clean.find('e');
    const std::string_view mantissa = clean.substr(0, epos);
    long long exponent = 0;
    if (epos != std::string_view::npos) {
        std::string_view e = clean.substr(epos + 1);
        const bool minus = !e.empty() && e.front() == '-';
        if (!e.empty() && (e.front() == '-' || e.front() == '+')) e.remove_prefix(1);
        for (char c : e) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
        if (minus) exponent = -exponent;
    }
    // Digits before the point, leading zeros dropped; or, when there are none,
    // minus the zeros after the point before the first non-zero digit.
    long long place = 0;
    bool seen = false, after_point = false;
    for (char c : mantissa) {
        if (c == '.') {
            after_point = true;
        } else if (!after_point) {
            seen = seen || c != '0';
            if (seen) ++place;
        } else if (!seen) {
            if (c != '0') break;
            --place;
        } else {
            break;
        }
    }
    return place + exponent > 0;
}

}  // namespace

std::optional<double> parse_number(std::string_view utf8) {
    const std::optional<std::string> plain = plain_number(utf8);
    if (!plain) return std::nullopt;
    const std::string& clean = *plain;
    const bool negative = clean.front() == '-';
    const std::string_view body = std::string_view(clean).substr(negative ? 1 : 0);
    if (body == "inf") return negative ? -HUGE_VAL : HUGE_VAL;
    if (body == "nan") return negative ? -std::nan("") : std::nan("");

    double value = 0.0;
    const char* first = clean.data();
    const char* last = clean.data() + clean.size();
    auto res = std::from_chars(first, last, value, std::chars_format::general);
    if (res.ec == std::errc() && res.ptr == last) return value;
    if (res.ec == std::errc::result_out_of_range) {
        // Beyond the double range: overflow gives +-inf, underflow +-0.
        const double magnitude = beyond_largest(clean) ? HUGE_VAL : 0.0;
        return negative ? -magnitude : magnitude;
    }
    return std::nullopt;
}

std::optional<std::int64_t> parse_whole_number(std::string_view utf8) {
    const std::optional<std::string> plain = plain_number(utf8);
    if (!plain) return std::nullopt;
    const std::string& clean = *plain;
    const std::size_t digits = clean.front() == '-' ? 1 : 0;
    if (clean.find_first_not_of("0123456789", digits) != std::string::npos) return std::nullopt;
    std::int64_t value = 0;
    auto res = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    if (res.ec != std::errc() || res.ptr != clean.data() + clean.size()) return std::nullopt;
    return value;
}

int compare_exact(std::int64_t e, double b) {
    if (b >= 0x1p63) return -1;
    if (b < -0x1p63) return 1;
    const double f = std::floor(b);
    const auto whole = static_cast<std::int64_t>(f);
    if (e != whole) return e < whole ? -1 : 1;
    return f == b ? 0 : -1;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

double step_past(double v, double delta) {
    double r = v + delta;
    if (r == v && delta != 0.0 && std::isfinite(v))
        r = std::nextafter(v, delta > 0 ? HUGE_VAL : -HUGE_VAL);
    return r;
}

}  // namespace quorvex::core
