/*
 * Groups rows by key with a counting sort, then places them: strata larger than the limit are
 * split by the sample callback, and smaller ones go row by row by comparing the running weighted
 * event rates of train and test. The Strata from stratify feed place_rows. The sample and tie
 * callbacks are called in visiting order, so their draws depend on that order.
 */
#include "core/stratify.hpp"

#include <cmath>

#include "core/mean.hpp"

namespace quorvex::core {

Strata stratify(const std::int64_t* key, std::size_t n, std::size_t key_count) {
    // Counting sort: stable, linear in the rows and the keys.
    std::vector<std::size_t> begin(key_count + 1, 0);
    // Counts land one slot up so the prefix sums below turn begin[k] into the first position of
    // key k: keys {1, 0, 1} with key_count 2 give counts [0, 1, 2], then begins [0, 1, 3].
    for (std::size_t i = 0; i < n; ++i) ++begin[static_cast<std::size_t>(key[i]) + 1];
    for (std::size_t k = 0; k < key_count; ++k) begin[k + 1] += begin[k];
    Strata out;
    out.order.resize(n);
    std::vector<std::size_t> next(begin.begin(), begin.end() - 1);
    // Rows taken in row order each advance their key's cursor, which keeps the sort stable.
    for (std::size_t i = 0; i < n; ++i) out.order[next[static_cast<std::size_t>(key[i])]++] = i;
    // Keys with no rows make no stratum.
    for (std::size_t k = 0; k < key_count; ++k)
        if (begin[k + 1] > begin[k]) out.start.push_back(begin[k]);
    out.start.push_back(n);
    return out;
}

// With test_size 0.25 the limit is 4, so strata of up to 4 rows go row by row.
double small_stratum_limit(double test_size) { return std::ceil(1.0 / test_size); }

std::size_t sample_size(double test_size, std::size_t n) {
    // Under the default rounding mode halves go to even: 0.25 · 10 = 2.5 gives 2.
    return static_cast<std::size_t>(std::nearbyint(test_size * static_cast<double>(n)));
}

Placement place_rows(const Strata& strata, const std::uint8_t* y, const double* w, double test_size,
                     const SampleDraw& sample, const TieDraw& tie) {
    Placement out;
    RunningMean rate_train, rate_test;
    auto put = [&](std::vector<std::size_t>& part, RunningMean& rate, std::size_t row) {
        part.push_back(row);
        rate.add(y[row], w ? w[row] : 1.0);
    };
    const double limit = small_stratum_limit(test_size);
    // tie() values below this go to train: test_size 0.25 gives 7.5, so draws 0 to 7.
    const double train_share = (1.0 - test_size) * 10.0;
    std::vector<char> drawn;
    for (std::size_t s = 0; s < strata.count(); ++s) {
        const std::size_t* rows = strata.order.data() + strata.start[s];
        const std::size_t n = strata.size(s);
        if (static_cast<double>(n) > limit) {
            std::vector<std::size_t> picked = sample(n, sample_size(test_size, n));
            drawn.assign(n, 0);
            for (std::size_t p : picked) {
                drawn[p] = 1;
                put(out.test, rate_test, rows[p]);
            }
            for (std::size_t p = 0; p < n; ++p)
                if (!drawn[p]) put(out.train, rate_train, rows[p]);
            continue;
        }
        for (std::size_t p = 0; p < n; ++p) {
            const std::size_t row = rows[p];
            // train and test are shared across strata, so these two cases catch only rows placed
            // while a part is still empty, whichever stratum filled the other.
            if (out.train.empty()) {
                put(out.train, rate_train, row);
                continue;
            }
            if (out.test.empty()) {
                put(out.test, rate_test, row);
                continue;
            }
            const double a = rate_train.value(), b = rate_test.value();
            bool to_train = false;
            if (a > b && y[row] == 0) {
                to_train = true;
            } else if (a < b && y[row] == 1) {
                to_train = true;
            } else if (a == b) {
                to_train = static_cast<double>(tie()) < train_share;
            }
            if (to_train) {
                put(out.train, rate_train, row);
            } else {
                put(out.test, rate_test, row);
            }
        }
    }
    return out;
}

}  // namespace quorvex::core
