#include "core/cutgraph.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>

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

CutPath best_cut_path(const double* shares, std::size_t n, const std::vector<std::size_t>& nodes, double target,
                      double min_share, const std::function<bool()>& keep_going) {
    CutPath out;
    if (n == 0) return out;
    std::vector<double> best(n + 1, kNone);
    std::vector<std::size_t> prev(n + 1, 0);
    best[0] = 0.0;
    const std::size_t m = nodes.size();
    std::size_t from = 0;
    out.finished = walk_cut_graph(
        shares, n, nodes, target, min_share,
        [&](std::size_t k) {
            from = k == 0 ? 0 : nodes[k - 1];
            return keep_going();
        },
        [&](std::size_t, std::size_t slot, double w) {
            const std::size_t to = slot == m ? n : nodes[slot];
            if (best[from] == kNone) return;
            const double cand = best[from] + w;
            if (cand > best[to]) {
                best[to] = cand;
                prev[to] = from;
            }
        });
    if (!out.finished || best[n] == kNone) return out;
    out.done = true;
    out.weight = best[n];
    for (std::size_t at = n;; at = prev[at]) {
        out.path.push_back(at);
        if (at == 0) break;
    }
    std::reverse(out.path.begin(), out.path.end());
    return out;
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
