// Numbers as label text: the exact text Python's str() gives a float, a
// numpy float32 or an int, the decimal places of that text, and readers that
// accept exactly what Python's float() (and, for whole numbers, int())
// accept. Nothing here depends on the C locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::core {

// str(float(v)): shortest round-trip digits, fixed notation for decimal
// exponents in [-4, 16), otherwise "1e-05" / "1.5e+16"; "nan", "inf", "-inf".
std::string number_text(double v);

// str(int(v)).
std::string number_text(std::int64_t v);

// Python's str() of a 32-bit float (numpy float32): shortest digits of the
// float, laid out like number_text(double).
std::string number_text_f32(float v);

// Decimal places of a value's shortest text: 4.0 -> 0, 0.25 -> 2, 1e-05 -> 5,
// 1.5e-07 -> 8; 0 for nan and the infinities.
int decimal_places(double v);

// float(text): None (std::nullopt) where Python raises ValueError.
// Accepts surrounding (Unicode) white space, a sign, "inf"/"infinity"/"nan"
// in any case, underscores between digits and Unicode decimal digits; the
// result is correctly rounded, overflowing to +-inf and underflowing to +-0.
std::optional<double> parse_number(std::string_view utf8);

// The value of a text that float() reads and that is written as a whole
// number (a sign, digits, single underscores between them, white space
// around), when it lies within the int64 range; std::nullopt otherwise.
std::optional<std::int64_t> parse_whole_number(std::string_view utf8);

// -1, 0 or 1 as the whole number e is below, equal to or above b, exactly
// for every int64 and every double; b must not be NaN.
int compare_exact(std::int64_t e, double b);

// The value just beyond v in the given direction (+1 or -1) when v + delta
// rounds back to v itself; v + delta otherwise. Used for end markers that must
// lie strictly past the largest (or below the smallest) value.
double step_past(double v, double delta);

// ASCII case-insensitive equality of a text with a lower-case word ("inf").
bool iequals(std::string_view text, std::string_view lower_word);

}  // namespace quorvex::core
