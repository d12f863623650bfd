#include "core/cutgraph.hpp"

#include "core/numtext.hpp"
#include "core/simd.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>

#include <immintrin.h>

namespace quorvex::core {

namespace {
constexpr double kNone = -std::numeric_limits<double>::infinity();
}

double pairwise_sum(const double* a, std::size_t n) {
    if (n < 8) {
        double res = 0.0;
        for (std::size_t i = 0; i < n; ++i) res += a[i];
        return res;
    }
    if (n <= 128) {
        double r[8];
        for (int j = 0; j < 8; ++j) r[j] = a[j];
        std::size_t i = 8;
        for (; i < n - (n % 8); i += 8)
            for (int j = 0; j < 8; ++j) r[j] += a[i + j];
        double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) res += a[i];
        return res;
    }
    std::size_t half = n / 2;
    half -= half % 8;
    return pairwise_sum(a, half) + pairwise_sum(a + half, n - half);
}

std::vector<std::size_t> candidate_points(const double* shares, std::size_t n, double min_share) {
    std::vector<char> removed(n, 0);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += shares[i];
        removed[i] = 1;
        if (!(sum < min_share)) break;
    }
    sum = 0.0;
    for (std::size_t i = n; i-- > 0;) {
        sum += shares[i];
        if (!(sum < min_share)) break;
        removed[i] = 1;
    }
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < n; ++i)
        if (!removed[i]) out.push_back(i);
    return out;
}

Groups group_rare_runs(const double* shares, const double* values, std::size_t n, double threshold,
                       double last_value) {
    Groups g;
    double running = 0.0;
    std::size_t start = 0;
    bool open = false;
    for (std::size_t k = 0; k < n; ++k) {
        if (!open) {
            start = k;
            open = true;
        }
        running += shares[k];
        if (running >= threshold || values[k] == last_value || k + 1 == n) {
            g.keys.push_back(k);
            g.totals.push_back(pairwise_sum(shares + start, k - start + 1));
            open = false;
            running = 0.0;
        }
    }
    return g;
}

namespace {

void trace_back(GraphPath& out, const std::vector<double>& best, const std::vector<std::size_t>& prev,
                std::size_t n) {
    if (best[n] == kNone) return;
    out.done = true;
    out.weight = best[n];
    for (std::size_t at = n;; at = prev[at]) {
        out.path.push_back(at);
        if (at == 0) break;
    }
    std::reverse(out.path.begin(), out.path.end());
}

// A floor under the weight of the best path, and the most the rest of a path
// can add, so that from-nodes that can lie on no best path are passed over.
//
// The floor is the weight of one complete path (the envelope search's),
// worked out with the sums, checks and additions of the walk itself, less a
// slack far above their rounding; the best path never weighs less. A path
// through position p weighs best[p] up to p and at most ceiling(R) after it,
// R being the share from p to the end: however R is split into k bins, their
// weights add up to at most -k (R/k - t)^2 as the squares are convex, and k
// near R/t is the best count. A from-node with best[p] + ceiling(R) under the
// floor lies on no best path and on none tying with one, so leaving out its
// edges changes neither the best weight into a node of the path that comes
// out nor the way into it (the first in table order among equal ones).
class PathFloor {
  public:
    PathFloor() = default;  // no floor: every from-node may lead
    PathFloor(const double* shares, std::size_t n, double target, double min_share,
              const std::vector<std::size_t>& path)
        : target_(target), left_(n + 1, 0.0) {
        if (path.size() < 2 || path.front() != 0 || path.back() != n) return;
        double weight = 0.0;
        for (std::size_t b = 0; b + 1 < path.size(); ++b) {
            if (path[b + 1] <= path[b]) return;
            double s = 0.0;
            for (std::size_t q = path[b]; q < path[b + 1]; ++q) s += shares[q];
            if (!(s >= min_share)) return;  // not a path of the walk: no floor
            weight = weight + edge_weight(s, target);
        }
        for (std::size_t q = n; q-- > 0;) left_[q] = left_[q + 1] + shares[q];
        const double scale = std::max({1.0, std::fabs(weight), left_[0]});
        floor_ = weight - 1e-9 * scale;
        active_ = true;
    }
    bool may_lead(std::size_t from, double best) const {
        return !active_ || best + ceiling(left_[from]) >= floor_;
    }

  private:
    double ceiling(double rest) const {
        const double k0 = std::max(1.0, std::floor(rest / target_));
        auto spread = [&](double k) {
            const double d = rest - k * target_;
            return d * d / k;
        };
        return -std::min(spread(k0), spread(k0 + 1.0));
    }
    bool active_ = false;
    double floor_ = 0.0, target_ = 1.0;
    std::vector<double> left_;  // share from each position to the end
};

// The edges of consecutive from-nodes k0 .. k0+7 (those up to m) of
// exact_graph_path, over candidates side by side (nodes[j] = nodes[0] + j),
// k0 >= 1, with the vector instructions of AVX2. Each to-node below the end
// marker adds one share, the same for every from-node that has started, so
// the running shares move as vectors while each still adds its own shares in
// its own order. A from-node starts at its own node, after the earlier ones
// have entered it, and a to-node takes the edge of the first of them whose
// weight is the greatest, when it beats the best so far: what
// relaxing their edges one after another gives. False when `keep_going`
// stops the walk.
// The lanes whose bits are set, as a mask of four doubles.
[[gnu::target("avx2")]] inline __m256d lane_mask(int bits) {
    alignas(32) static const std::int64_t masks[16][4] = {
        {0, 0, 0, 0},   {-1, 0, 0, 0},   {0, -1, 0, 0},   {-1, -1, 0, 0},   {0, 0, -1, 0},   {-1, 0, -1, 0},
        {0, -1, -1, 0}, {-1, -1, -1, 0}, {0, 0, 0, -1},   {-1, 0, 0, -1},   {0, -1, 0, -1},  {-1, -1, 0, -1},
        {0, 0, -1, -1}, {-1, 0, -1, -1}, {0, -1, -1, -1}, {-1, -1, -1, -1}};
    return _mm256_load_pd(reinterpret_cast<const double*>(masks[bits]));
}

struct Walk {
    const double* shares;
    std::size_t n;
    const std::size_t* nodes;
    std::size_t m;
    double target, min_share;
    bool prune;
    double split_at, beyond, margin;
    double* best;
    std::size_t* prev;
    const PathFloor* floor;
};

// Lanes of the side-by-side walk: two vectors of four from-nodes.
constexpr int kVectors = 2;
constexpr std::size_t kLanes = 4 * kVectors;

[[gnu::target("avx2")]] bool walk_lanes(const Walk& w, std::size_t k0, const std::function<bool()>& keep_going) {
    const std::size_t lanes = std::min<std::size_t>(kLanes, w.m + 1 - k0);
    const __m256d zero = _mm256_setzero_pd(), none = _mm256_set1_pd(kNone), sign = _mm256_set1_pd(-0.0);
    const __m256d target = _mm256_set1_pd(w.target), min_share = _mm256_set1_pd(w.min_share);
    const __m256d split_at = _mm256_set1_pd(w.split_at), beyond = _mm256_set1_pd(w.beyond);
    const __m256d margin = _mm256_set1_pd(w.margin);
    __m256d s[kVectors], base[kVectors], limit[kVectors], started_mask[kVectors];
    for (int v = 0; v < kVectors; ++v) s[v] = base[v] = limit[v] = started_mask[v] = zero;
    int started = 0, live = 0, split = 0;  // lane bits
    alignas(32) double base_of[kLanes] = {};
    std::size_t from[kLanes] = {};
    // From-node k0 + i starts: its position and the best weight into it.
    auto start = [&](std::size_t i) {
        from[i] = w.nodes[k0 + i - 1];
        base_of[i] = w.best[from[i]];
        started |= 1 << i;
        if (base_of[i] != kNone && w.floor->may_lead(from[i], base_of[i])) live |= 1 << i;
    };
    for (std::size_t j = k0; j < w.m; ++j) {
        const std::size_t i0 = j - k0;
        if (i0 < lanes) {
            if (!keep_going()) return false;
            start(i0);
            for (int v = 0; v < kVectors; ++v) {
                base[v] = _mm256_load_pd(base_of + 4 * v);
                started_mask[v] = lane_mask((started >> (4 * v)) & 15);
            }
        } else if (live == 0) {
            return true;
        }
        const std::size_t to = w.nodes[j];
        const __m256d x = _mm256_set1_pd(w.shares[to - 1]);
        for (int v = 0; v < kVectors; ++v) s[v] = _mm256_blendv_pd(s[v], _mm256_add_pd(s[v], x), started_mask[v]);
        if (w.prune && (live & split)) {
            // a lane past its split share and `beyond` is done (before its edge)
            int cut = 0;
            for (int v = 0; v < kVectors; ++v)
                cut |= _mm256_movemask_pd(_mm256_cmp_pd(s[v], limit[v], _CMP_GE_OQ)) << (4 * v);
            live &= ~(cut & split);
        }
        int relax = 0;
        for (int v = 0; v < kVectors; ++v)
            relax |= _mm256_movemask_pd(_mm256_cmp_pd(s[v], min_share, _CMP_GE_OQ)) << (4 * v);
        relax &= live;
        if (relax) {
            __m256d cand[kVectors], taken[kVectors];
            __m256d top = none;
            for (int v = 0; v < kVectors; ++v) {
                const __m256d d = _mm256_sub_pd(s[v], target);
                // base + edge_weight: minus the square by its sign bit, as negation does
                cand[v] = _mm256_add_pd(base[v], _mm256_xor_pd(_mm256_mul_pd(d, d), sign));
                taken[v] = _mm256_blendv_pd(none, cand[v], lane_mask((relax >> (4 * v)) & 15));
                top = _mm256_max_pd(top, taken[v]);
            }
            top = _mm256_max_pd(top, _mm256_permute_pd(top, 0b0101));
            top = _mm256_max_pd(top, _mm256_permute2f128_pd(top, top, 1));
            int at_top = 0;
            for (int v = 0; v < kVectors; ++v)
                at_top |= _mm256_movemask_pd(_mm256_cmp_pd(taken[v], top, _CMP_EQ_OQ)) << (4 * v);
            // Chosen without a branch: whether the lanes improve on the best
            // way so far follows no pattern a predictor learns.
            const int first = __builtin_ctz(at_top & relax);
            alignas(32) double c[kLanes];
            for (int v = 0; v < kVectors; ++v) _mm256_store_pd(c + 4 * v, cand[v]);
            const double b = w.best[to];
            const std::size_t p = w.prev[to];
            const bool better = _mm256_cvtsd_f64(top) > b;
            w.best[to] = better ? c[first] : b;
            w.prev[to] = better ? from[first] : p;
        }
        int reached = 0;
        for (int v = 0; v < kVectors; ++v)
            reached |= _mm256_movemask_pd(_mm256_cmp_pd(s[v], split_at, _CMP_GE_OQ)) << (4 * v);
        const int now_split = reached & live & ~split;
        if (now_split) {
            split |= now_split;
            for (int v = 0; v < kVectors; ++v)
                limit[v] = _mm256_blendv_pd(limit[v], _mm256_add_pd(_mm256_add_pd(s[v], beyond), margin),
                                            lane_mask((now_split >> (4 * v)) & 15));
        }
    }
    // The end marker: the shares up to the last value, one from-node after
    // the other; a from-node at the last candidate starts here.
    alignas(32) double s_of[kLanes], limit_of[kLanes];
    for (int v = 0; v < kVectors; ++v) {
        _mm256_store_pd(s_of + 4 * v, s[v]);
        _mm256_store_pd(limit_of + 4 * v, limit[v]);
    }
    for (std::size_t i = 0; i < lanes; ++i) {
        if (k0 + i == w.m) {
            if (!keep_going()) return false;
            start(i);
            s_of[i] = 0.0;
        }
        if (!(live & (1 << i))) continue;
        double si = s_of[i];
        for (std::size_t q = w.nodes[w.m - 1]; q < w.n; ++q) si += w.shares[q];
        if (w.prune && (split & (1 << i)) && si >= limit_of[i]) continue;
        if (si >= w.min_share) {
            const double cand = base_of[i] + edge_weight(si, w.target);
            if (cand > w.best[w.n]) {
                w.best[w.n] = cand;
                w.prev[w.n] = from[i];
            }
        }
    }
    return true;
}

GraphPath hull_graph_path(const double* shares, std::size_t n, const std::vector<std::size_t>& nodes, double target,
                          double min_share, const std::function<bool()>& keep_going);

// Graphs with fewer candidates are walked whole at once.
constexpr std::size_t kFloorFrom = 64;

// Every edge relaxed in table order (long bins, and from-nodes under the
// floor, skipped where provably worse).
GraphPath exact_graph_path(const double* shares, std::size_t n, const std::vector<std::size_t>& nodes, double target,
                           double min_share, const std::function<bool()>& keep_going) {
    GraphPath out;
    std::vector<double> best(n + 1, kNone);
    std::vector<std::size_t> prev(n + 1, 0);
    best[0] = 0.0;
    const std::size_t m = nodes.size();

    // Long bins need not be looked at. Let k be the first node after a
    // from-node i whose bin from i holds s1 >= a = max(min_share, 0.79 t),
    // and b = max(min_share, 0.625 t^2 / a). A bin from i to j holding at
    // least b more than the bin from i to k splits at k into two bins of s1
    // and s2 >= b, both admissible, and since
    // (s1 + s2 - t)^2 - (s1 - t)^2 - (s2 - t)^2 = 2 s1 s2 - t^2 >= t^2 / 4,
    // the split path is better by at least t^2 / 4: the edge (i, j) can
    // never be (nor tie with) the best way into j, so it is skipped. This
    // needs non-negative shares and a target far above rounding noise.
    bool prune = target >= 1e-5;
    for (std::size_t q = 0; q < n && prune; ++q) prune = shares[q] >= 0.0;
    const double split_at = std::max(min_share, 0.79 * target);
    const double beyond = std::max(min_share, 0.625 * target * target / split_at);
    const double margin = 1e-9;
    // Large graphs first get a floor from the envelope search (linear time).
    PathFloor floor;
    if (prune && m >= kFloorFrom) {
        const GraphPath rough = hull_graph_path(shares, n, nodes, target, min_share, [] { return true; });
        if (rough.done) floor = PathFloor(shares, n, target, min_share, rough.path);
    }

    auto walk_from = [&](std::size_t k) {
        const std::size_t from = k == 0 ? 0 : nodes[k - 1];
        const double base = best[from];
        if (base == kNone || !floor.may_lead(from, base)) return;
        double s = 0.0;          // running share of from .. q-1
        std::size_t q = from;
        double split_share = 0.0;  // share up to the first node reaching `split_at`
        bool split = false;
        for (std::size_t slot = k; slot <= m; ++slot) {
            const std::size_t to = slot == m ? n : nodes[slot];
            for (; q < to; ++q) s += shares[q];
            if (prune && split && s >= split_share + beyond + margin) break;
            if (s >= min_share) {
                const double cand = base + edge_weight(s, target);
                if (cand > best[to]) {
                    best[to] = cand;
                    prev[to] = from;
                }
            }
            if (!split && slot < m && s >= split_at) {
                split = true;
                split_share = s;
            }
        }
    };
    // Candidates side by side (as candidate_points gives them) are walked
    // several from-nodes at a time.
    const bool vectors = simd_path() != SimdPath::plain;
    bool side_by_side = vectors && m > 0;
    for (std::size_t j = 1; j < m && side_by_side; ++j) side_by_side = nodes[j] == nodes[j - 1] + 1;
    const Walk walk{shares, n, nodes.data(), m, target, min_share, prune, split_at, beyond, margin, best.data(),
                    prev.data(), &floor};
    for (std::size_t k = 0; k <= m;) {
        if (side_by_side && k > 0) {
            if (!walk_lanes(walk, k, keep_going)) {
                out.finished = false;
                return out;
            }
            k += kLanes;
            continue;
        }
        if (!keep_going()) {
            out.finished = false;
            return out;
        }
        walk_from(k);
        ++k;
    }
    trace_back(out, best, prev, n);
    return out;
}

// The same recurrence, best[j] = max over i of best[i] - (S_j - S_i - t)^2
// with S the prefix sums and S_j - S_i >= min_share, as an upper envelope of
// lines: best[i] - (x - S_i - t)^2 = -x^2 + 2 (S_i + t) x + best[i] - (S_i + t)^2.
// Nodes become usable in order of S_i (rising slopes) as x = S_j rises, so
// each line enters and leaves the envelope once. Needs non-negative shares.
GraphPath hull_graph_path(const double* shares, std::size_t n, const std::vector<std::size_t>& nodes, double target,
                          double min_share, const std::function<bool()>& keep_going) {
    GraphPath out;
    const std::size_t m = nodes.size();
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t q = 0; q < n; ++q) prefix[q + 1] = prefix[q] + shares[q];
    // node list: position 0, the candidates, the end marker (position n)
    std::vector<std::size_t> pos;
    pos.reserve(m + 2);
    pos.push_back(0);
    pos.insert(pos.end(), nodes.begin(), nodes.end());
    pos.push_back(n);
    std::vector<double> best(n + 1, kNone);
    std::vector<std::size_t> prev(n + 1, 0);
    best[0] = 0.0;

    struct Line {
        double slope, intercept;
        std::size_t at;
    };
    auto value = [](const Line& l, double x) { return l.slope * x + l.intercept; };
    // l2 is useless between l1 and l3 (slopes l1 <= l2 <= l3)
    auto useless = [](const Line& l1, const Line& l2, const Line& l3) {
        return (l3.intercept - l1.intercept) * (l2.slope - l1.slope) >=
               (l2.intercept - l1.intercept) * (l3.slope - l1.slope);
    };
    std::vector<Line> hull;
    std::size_t head = 0;
    std::size_t next_from = 0;  // index into pos of the next node to enter
    for (std::size_t j = 1; j < pos.size(); ++j) {
        if ((j & 4095) == 1 && !keep_going()) {
            out.finished = false;
            return out;
        }
        const double x = prefix[pos[j]];
        while (next_from < j && x - prefix[pos[next_from]] >= min_share) {
            const std::size_t i = pos[next_from++];
            if (best[i] == kNone) continue;
            const double c = prefix[i] + target;
            Line l{2.0 * c, best[i] - c * c, i};
            if (hull.size() > head && hull.back().slope == l.slope) {
                if (hull.back().intercept >= l.intercept) continue;
                hull.pop_back();
            }
            while (hull.size() >= head + 2 && useless(hull[hull.size() - 2], hull.back(), l)) hull.pop_back();
            hull.push_back(l);
            if (head > hull.size() - 1) head = hull.size() - 1;
        }
        if (hull.size() <= head) continue;
        while (head + 1 < hull.size() && value(hull[head + 1], x) >= value(hull[head], x)) ++head;
        const std::size_t i = hull[head].at;
        const std::size_t to = pos[j];
        best[to] = best[i] + edge_weight(x - prefix[i], target);
        prev[to] = i;
    }
    trace_back(out, best, prev, n);
    return out;
}

}  // namespace

GraphPath best_graph_path(const double* shares, std::size_t n, const std::vector<std::size_t>& nodes, double target,
                          double min_share, const std::function<bool()>& keep_going, std::size_t exact_up_to) {
    if (n == 0) return GraphPath{};
    bool non_negative = true;
    for (std::size_t q = 0; q < n && non_negative; ++q) non_negative = shares[q] >= 0.0;
    if (nodes.size() > exact_up_to && non_negative)
        return hull_graph_path(shares, n, nodes, target, min_share, keep_going);
    return exact_graph_path(shares, n, nodes, target, min_share, keep_going);
}

double extreme_value(const double* values, std::size_t n, bool largest) {
    double extreme = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < n; ++i) {
        const double v = values[i];
        if (std::isnan(v)) continue;
        if (std::isnan(extreme) || (largest ? v > extreme : v < extreme)) extreme = v;
    }
    return extreme;
}

double end_marker(const double* values, std::size_t n, bool ascending) {
    return step_past(extreme_value(values, n, ascending), ascending ? 0.0001 : -0.0001);
}

FreqCut equal_frequency_cut(const double* values_in, const double* shares_in, std::size_t n, bool ascending,
                            double target, double min_share, const std::function<std::function<bool()>()>& new_clock) {
    FreqCut out;
    std::vector<double> values(values_in, values_in + n);
    out.shares.assign(shares_in, shares_in + n);
    out.keys.resize(n);
    for (std::size_t i = 0; i < n; ++i) out.keys[i] = i;
    double threshold = 0.001;
    for (bool first = true;; first = false) {
        if (!first) {
            threshold += 0.0004;
            const double last = extreme_value(values.data(), values.size(), ascending);
            Groups g = group_rare_runs(out.shares.data(), values.data(), values.size(), threshold, last);
            std::vector<double> v2(g.keys.size());
            std::vector<std::size_t> k2(g.keys.size());
            for (std::size_t i = 0; i < g.keys.size(); ++i) {
                v2[i] = values[g.keys[i]];
                k2[i] = out.keys[g.keys[i]];
            }
            values.swap(v2);
            out.keys.swap(k2);
            out.shares = std::move(g.totals);
            out.coarsened = true;
        }
        const std::size_t m = values.size();
        const std::vector<std::size_t> nodes = candidate_points(out.shares.data(), m, min_share);
        std::function<bool()> clock = new_clock();
        std::size_t checks = 0;
        GraphPath found = best_graph_path(out.shares.data(), m, nodes, target, min_share, [&] {
            ++checks;
            return clock();
        });
        if (found.finished && found.done) {
            out.path = std::move(found.path);
            // the direction the graph reads from its values: one value counts as ascending
            bool up = true;
            for (std::size_t i = 1; i < m && up; ++i) up = values[i - 1] <= values[i];
            out.end_marker = end_marker(values.data(), m, up);
            return out;
        }
        if (found.finished || checks <= 1 || m <= 1) return out;
    }
}

DagPath dag_longest_path(std::size_t node_count, const std::vector<std::int64_t>& from,
                         const std::vector<std::int64_t>& to, const std::vector<double>& weight, std::int64_t start,
                         std::int64_t end) {
    DagPath out;
    const std::size_t e = from.size();
    // Edges grouped by from-node, list order kept within a group.
    std::vector<std::size_t> head(node_count + 1, 0);
    std::vector<std::size_t> indegree(node_count, 0);
    for (std::size_t i = 0; i < e; ++i) {
        ++head[from[i] + 1];
        ++indegree[to[i]];
    }
    for (std::size_t v = 0; v < node_count; ++v) head[v + 1] += head[v];
    std::vector<std::size_t> order(e);
    {
        std::vector<std::size_t> fill(head.begin(), head.end() - 1);
        for (std::size_t i = 0; i < e; ++i) order[fill[from[i]]++] = i;
    }
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
    for (std::size_t v = 0; v < node_count; ++v)
        if (indegree[v] == 0) ready.push(v);
    std::vector<double> best(node_count, kNone);
    std::vector<std::int64_t> prev(node_count, -1);
    if (start >= 0 && static_cast<std::size_t>(start) < node_count) best[start] = 0.0;
    std::size_t seen = 0;
    while (!ready.empty()) {
        const std::size_t u = ready.top();
        ready.pop();
        ++seen;
        for (std::size_t j = head[u]; j < head[u + 1]; ++j) {
            const std::size_t i = order[j];
            const std::size_t v = static_cast<std::size_t>(to[i]);
            if (best[u] != kNone) {
                const double cand = best[u] + weight[i];
                if (cand > best[v]) {
                    best[v] = cand;
                    prev[v] = static_cast<std::int64_t>(u);
                }
            }
            if (--indegree[v] == 0) ready.push(v);
        }
    }
    if (seen != node_count) {
        out.cyclic = true;
        return out;
    }
    if (end < 0 || static_cast<std::size_t>(end) >= node_count || best[end] == kNone) return out;
    out.done = true;
    out.weight = best[end];
    for (std::int64_t at = end; at != -1; at = at == start ? -1 : prev[at]) out.path.push_back(at);
    std::reverse(out.path.begin(), out.path.end());
    return out;
}

}  // namespace quorvex::core
