// _x1Bin.get_bins: the search driver. The search itself is the exact dynamic
// programme of core/optsearch.hpp over the candidate cut points. An attempt
// that runs past the time limit, or a candidate list too large for the exact
// search to finish in time, makes way for a shorter list of cut points chosen
// by a decision tree (`shrink`).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <vector>
#include <optional>

#include "Bins/optbin.hpp"
#include "core/numtext.hpp"
#include "core/optsearch.hpp"

namespace quorvex::bins {

namespace {

// An attempt may run 20 whole seconds; at 21 it is abandoned.
constexpr auto kAttemptLimit = std::chrono::seconds(21);
// The leaf budget never falls below a tree with one split.
constexpr long kLeastLeaves = 2;

// A setting as a real number: ints and floats (numpy's too); not None, a
// bool, a text or NaN.
std::optional<double> real_number(py::handle v) {
    if (v.is_none() || PyBool_Check(v.ptr()) || py::isinstance(v, numpy().attr("bool_")) ||
        PyUnicode_Check(v.ptr()) || !PyNumber_Check(v.ptr()))
        return std::nullopt;
    py::object f = py::reinterpret_steal<py::object>(PyNumber_Float(v.ptr()));
    if (!f) {
        drop_error_unless_interrupt();
        return std::nullopt;
    }
    const double d = PyFloat_AS_DOUBLE(f.ptr());
    if (std::isnan(d)) return std::nullopt;
    return d;
}

core::CutSearchRules rules_of(const py::object& self) {
    core::CutSearchRules r =
        search_limits(self.attr("distr_min"), self.attr("rate_gain_min"), self.attr("bin_cnt_max"));
    // The shape: only the first letter of `mono` counts, and only with its
    // parameters present (a suggestion that is a message carries none).
    py::object mono = self.attr("mono");
    auto param = [&](const char* attr) -> std::optional<double> {
        py::object v = attr_or(self, attr, py::none());
        if (v.is_none()) return std::nullopt;
        return py::float_(v).cast<double>();
    };
    if (starts_with(mono, 'L')) {
        if (auto g = param("gradient")) {
            r.shape = core::ShapeRule::linear;
            r.gradient = *g;
        }
    } else if (starts_with(mono, 'U')) {
        auto a = param("a_derict"), t = param("opt_point");
        if (a && t) {
            r.shape = core::ShapeRule::u_shape;
            r.a_derict = *a;
            r.opt_point = *t;
        }
    }
    return r;
}
}  // namespace

core::CutSearchRules search_limits(py::handle distr_min, py::handle rate_gain_min, py::handle bin_cnt_max) {
    core::CutSearchRules r;
    const auto least_share = real_number(distr_min);
    if (!least_share || *least_share < 0 || *least_share > 1)
        raise(PyExc_ValueError, msgf("3170", py::repr(distr_min)));
    r.distr_min = *least_share;
    if (!rate_gain_min.is_none()) {
        const auto gain = real_number(rate_gain_min);
        if (!gain || *gain < 0) raise(PyExc_ValueError, msgf("3171", py::repr(rate_gain_min)));
        r.rate_gain_min = *gain;
    }
    if (!bin_cnt_max.is_none()) {
        const auto most = real_number(bin_cnt_max);
        if (!most || *most != std::floor(*most) || *most < 0)
            raise(PyExc_ValueError, msgf("3063", py::repr(bin_cnt_max)));
        // A limit beyond any count of bins is no limit.
        if (*most < 1e15) r.bin_cnt_max = static_cast<std::int64_t>(*most);
    }
    return r;
}

py::object x1bin_get_bins(py::object self) {
    py::object distr_esv = self.attr("distr_esv");
    const core::CutSearchRules rules = rules_of(self);
    py::list cands = service("trancate_by_distr")(distr_esv, self.attr("distr_min"));

    py::object index = distr_esv.attr("index");
    ArrayF64 values = as_f64(index);
    ArrayF64 share = as_f64(distr_esv);
    ArrayF64 count = as_f64(self.attr("cnt_esv").attr("reindex")(index));
    ArrayF64 event = as_f64(self.attr("cnt_esvy").attr("reindex")(index, "fill_value"_a = 0));
    const double all_event = py::float_(self.attr("all_event")).cast<double>();
    const double all_unevent = py::float_(self.attr("all_unevent")).cast<double>();
    const auto n = static_cast<std::size_t>(values.size());
    const core::CutSearchData data{{values.data(), n}, {share.data(), n}, {count.data(), n}, {event.data(), n},
                                   all_event, all_unevent};

    const double max_value = py::float_(self.attr("max_value")).cast<double>();
    const py::float_ end(core::step_past(max_value, py::float_(service("offset")).cast<double>()));

    // The nodes of the current attempt, as numbers and as the objects the
    // labels are written from (index values keep their own type): the object
    // of a value is that of its first node, found through the positions
    // ordered stably by value.
    std::vector<double> nodes;
    py::list node_objects;
    std::vector<std::size_t> by_value;
    auto set_nodes = [&](const py::list& cut_points) {
        nodes.clear();
        node_objects = py::list();
        for (py::handle c : cut_points) {
            nodes.push_back(py::float_(py::reinterpret_borrow<py::object>(c)).cast<double>());
            node_objects.append(c);
        }
        nodes.push_back(end.cast<double>());
        node_objects.append(end);
        by_value.clear();
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (!std::isnan(nodes[i])) by_value.push_back(i);
        std::stable_sort(by_value.begin(), by_value.end(),
                         [&](std::size_t a, std::size_t b) { return nodes[a] < nodes[b]; });
    };
    auto node_object = [&](double v) -> py::object {
        auto it = std::lower_bound(by_value.begin(), by_value.end(), v,
                                   [&](std::size_t i, double value) { return nodes[i] < value; });
        if (it == by_value.end() || nodes[*it] != v) throw std::out_of_range("no node at a path point");
        return node_objects[*it];
    };
    set_nodes(cands);

    const long step = py::int_(self.attr("shrink_step")).cast<long>();
    long nodes_cnt = std::min<long>(py::int_(self.attr("shrink_max_cnt")).cast<long>() + step,
                                    static_cast<long>(nodes.size()));
    auto restart = [&] {
        nodes_cnt = std::max(nodes_cnt - step, kLeastLeaves);
        set_nodes(py::list(self.attr("shrink")(py::list(cands), nodes_cnt)));
    };
    // Too many candidates for the exact search to end within the time limit:
    // the attempt would be abandoned, so start on the shorter list at once.
    if (!core::cut_search_fits(nodes.size(), rules)) restart();

    core::CutPath best;
    for (;;) {
        // At the least budget the tree gives one cut at most: nothing to abandon.
        const auto deadline = nodes_cnt <= kLeastLeaves ? std::chrono::steady_clock::time_point::max()
                                                        : std::chrono::steady_clock::now() + kAttemptLimit;
        std::optional<core::CutPath> found;
        {
            py::gil_scoped_release nogil;
            found = core::best_cut_path(data, nodes, rules, deadline);
        }
        if (found) {
            best = std::move(*found);
            break;
        }
        restart();
    }

    py::list path;
    path.append(self.attr("min_value"));
    for (std::size_t i = 1; i < best.points.size(); ++i) path.append(node_object(best.points[i]));
    self.attr("bins") = service("gen_bins")(path, distr_esv, self.attr("spec_value"));
    if (!self.attr("spec_value").is_none()) self.attr("_spec_combine")();
    return py::none();
}
}  // namespace quorvex::bins
