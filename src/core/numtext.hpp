// Numbers as label text: the exact text Python's str() gives a float or an int,
// and a reader that accepts exactly what Python's float() accepts.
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

// float(text): None (std::nullopt) where Python raises ValueError.
// Accepts surrounding (Unicode) white space, a sign, "inf"/"infinity"/"nan"
// in any case, underscores between digits and Unicode decimal digits; the
// result is correctly rounded, overflowing to +-inf and underflowing to +-0.
std::optional<double> parse_number(std::string_view utf8);

// The value just beyond v in the given direction (+1 or -1) when v + delta
// rounds back to v itself; v + delta otherwise. Used for end markers that must
// lie strictly past the largest (or below the smallest) value.
double step_past(double v, double delta);

// ASCII case-insensitive equality of a text with a lower-case word ("inf").
bool iequals(std::string_view text, std::string_view lower_word);

}  // namespace quorvex::core
