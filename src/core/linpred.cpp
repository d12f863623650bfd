#include "core/linpred.hpp"

#include <cmath>

namespace quorvex::core {

void predict_rows(const double* block, std::size_t rows, const std::size_t* cols, const double* coef,
                  std::size_t k, double intercept, bool logistic, double* out) {
    for (std::size_t i = 0; i < rows; ++i) out[i] = intercept;
    for (std::size_t c = 0; c < k; ++c) {
        const double* x = block + cols[c] * rows;
        const double b = coef[c];
        for (std::size_t i = 0; i < rows; ++i) out[i] += b * x[i];
    }
    if (logistic) {
        for (std::size_t i = 0; i < rows; ++i) out[i] = 1.0 / (1.0 + std::exp(-out[i]));
    }
}

}  // namespace quorvex::core
