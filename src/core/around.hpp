// Rounding to a number of decimal places the way numpy's around does it:
// scale by 10**decimals, round half to even, scale back.
#pragma once

#include <cmath>

namespace quorvex::core {

inline double around(double x, int decimals) {
    double scale = 1.0;
    for (int k = 0; k < decimals; ++k) scale *= 10.0;
    return std::nearbyint(x * scale) / scale;
}

}  // namespace quorvex::core
