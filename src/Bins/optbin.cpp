// _x1Bin: the optimal binning of one numeric variable. The constructor
// prepares the state (rounded values, recoded target, weights, special-value
// groups with their share minimums and merge policies, the shape rule) and
// runs the search; the result is the attribute `bins`.
//
// The search itself is the exact dynamic programme of core/optsearch.hpp over
// the candidate cut points. An attempt that runs past the time limit, or a
// candidate list too large for the exact search to finish in time, makes way
// for a shorter list of cut points chosen by a decision tree (`shrink`).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Bins/bins.hpp"
#include "common/labels.hpp"
#include "core/binstats.hpp"
#include "core/numtext.hpp"
#include "core/optsearch.hpp"

namespace quorvex::bins {

namespace {

// An attempt may run 20 whole seconds; at 21 it is abandoned.
constexpr auto kAttemptLimit = std::chrono::seconds(21);
// The leaf budget never falls below a tree with one split.
constexpr long kLeastLeaves = 2;

bool is_dict(py::handle h) { return py::isinstance<py::dict>(h); }

bool text_is(py::handle h, const char* text) { return py::isinstance<py::str>(h) && h.cast<std::string>() == text; }

bool starts_with(py::handle h, char c) {
    if (!py::isinstance<py::str>(h)) return false;
    std::string s = h.cast<std::string>();
    return !s.empty() && s[0] == c;
}

// The per-group setting: the group's entry of `given`, else `given` itself
// when it is one value for all groups, else the same from `fallback`;
// no entry when none applies.
py::dict per_group(py::handle groups, py::handle given, py::handle fallback) {
    py::dict out;
    for (py::handle label : groups) {
        if (is_dict(given) && py::reinterpret_borrow<py::dict>(given).contains(label)) {
            out[label] = given[label];
        } else if (!given.is_none() && !is_dict(given)) {
            out[label] = given;
        } else if (is_dict(fallback)) {
            if (py::reinterpret_borrow<py::dict>(fallback).contains(label)) out[label] = fallback[label];
        } else if (!fallback.is_none()) {
            out[label] = fallback;
        }
    }
    return out;
}

// The target recoded by trans_y, looked up once per distinct value.
py::object recode_target(const py::object& y, const py::object& y_label) {
    py::tuple made = pandas().attr("factorize")(y, "use_na_sentinel"_a = false);
    py::object trans_y = name("trans_y");
    py::list coded;
    for (py::handle u : made[1]) coded.append(trans_y(u, "y_label"_a = y_label));
    py::object table = numpy().attr("asarray")(coded, "dtype"_a = "int64");
    return pandas().attr("Series")(table.attr("take")(made[0]), "index"_a = y.attr("index"), "name"_a = y.attr("name"));
}

double number_arg(py::handle v, const char* what) {
    if (v.is_none() || py::isinstance<py::str>(v) || py::isinstance<py::bool_>(v) ||
        !PyNumber_Check(v.ptr()))
        raise(PyExc_ValueError, msgf("3062", what, py::repr(v)));
    return py::float_(py::reinterpret_borrow<py::object>(v)).cast<double>();
}

core::CutSearchRules rules_of(const py::object& self) {
    core::CutSearchRules r;
    r.distr_min = number_arg(self.attr("distr_min"), "distr_min");
    py::object gain = self.attr("rate_gain_min");
    if (!gain.is_none()) r.rate_gain_min = number_arg(gain, "rate_gain_min");
    py::object most = self.attr("bin_cnt_max");
    if (!most.is_none()) {
        if (py::isinstance<py::bool_>(most) || !PyNumber_Check(most.ptr())) raise(PyExc_ValueError, msgf("3063", py::repr(most)));
        const double k = py::float_(most).cast<double>();
        if (std::isnan(k) || k != std::floor(k)) raise(PyExc_ValueError, msgf("3063", py::repr(most)));
        // A limit beyond any count of bins is no limit.
        if (k < 1e15) r.bin_cnt_max = static_cast<std::int64_t>(k);
    }
    // The shape: only the first letter of `mono` counts, and only with its
    // parameters present (a suggestion that is a message carries none).
    py::object mono = self.attr("mono");
    auto param = [&](const char* attr) -> std::optional<double> {
        py::object v = py::getattr(self, attr, py::none());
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

// ---------------------------------------------------------------- constructor

py::object x1bin_init(py::object self, py::object x, py::object y, py::object y_label, py::object weight,
                      py::object mono, py::object sgst_mono, py::object distr_min, py::object rate_gain_min,
                      py::object bin_cnt_max, py::object spec_value, py::object spec_distr_min,
                      py::object default_spec_distr_min, py::object spec_comb_policy,
                      py::object default_spec_comb_policy, py::object cust_bin, py::object optBin_prcs) {
    // 1. User bins replace the search.
    if (!cust_bin.is_none()) {
        self.attr("bins") = cust_bin;
        return py::none();
    }
    // 2. Search budget.
    long leaves = 0;
    for (long prcs : {1L, 2L, 3L})
        if (optBin_prcs.equal(py::int_(prcs))) leaves = 24 - 4 * prcs;
    if (leaves == 0) raise(PyExc_ValueError, msgf("3060", py::repr(optBin_prcs)));
    static const char* const shapes[] = {"A", "L", "L+", "L-", "U", "N"};
    if (std::none_of(std::begin(shapes), std::end(shapes), [&](const char* s) { return text_is(mono, s); }))
        raise(PyExc_ValueError, msgf("3061", py::repr(mono)));
    self.attr("shrink_max_cnt") = leaves;
    self.attr("shrink_step") = 2;

    // 3. Precision.
    self.attr("x") = name("auto_round_one")(x, spec_value, false);

    // 4. Target, recoded unless y_label is the default coding.
    if (!is_series(y)) y = pandas().attr("Series")(y);
    if (!y_label.is_none()) {
        const bool plain = py::object(y_label["unevent"]).equal(py::int_(0)) &&
                           py::object(y_label["event"]).equal(py::int_(1));
        if (!plain) y = recode_target(y, y_label);
    }
    self.attr("y") = y;

    // 5. Weights, always a Series of our own named "__weight".
    py::object w;
    if (!weight.is_none()) {
        w = is_series(weight) ? weight.attr("copy")() : pandas().attr("Series")(weight, "index"_a = y.attr("index"));
    } else {
        w = pandas().attr("Series")(numpy().attr("ones_like")(y.attr("to_numpy")()), "index"_a = y.attr("index"));
    }
    self.attr("weight") = w.attr("rename")("__weight");

    // 6. Constraints, stored as given.
    self.attr("distr_min") = distr_min;
    self.attr("rate_gain_min") = rate_gain_min;
    self.attr("bin_cnt_max") = bin_cnt_max;

    // 7-9. Special-value groups, their share minimums and merge policies. The
    // "{None}" group added for missing values that no group covers has no
    // entry in a user's policy mapping; it keeps its bin unless told otherwise.
    py::list groups = name("_spec_None")(self.attr("x"), spec_value);
    self.attr("spec_value") = groups;
    self.attr("spec_distr_min") = per_group(groups, spec_distr_min, default_spec_distr_min);
    py::dict policy = per_group(groups, spec_comb_policy, default_spec_comb_policy);
    const std::size_t given_groups = spec_value.is_none() ? 0 : py::len(spec_value);
    if (py::len(groups) > given_groups) {
        py::object added = groups[py::len(groups) - 1];
        if (!policy.contains(added)) policy[added] = "N";
    }
    self.attr("spec_comb_policy") = policy;

    // 10-11. Per-value counts, then the values outside every group.
    self.attr("_calc_data_info")();
    self.attr("x_ava") = name("_spec_del")(self.attr("x"), groups);
    // The shape fits look y and the weights up by the row labels of x_ava:
    // with repeated labels (stacked tables) they get the rows by position.
    auto fit_inputs = [&]() -> py::tuple {
        py::tuple moved = by_position(self.attr("x"), y, self.attr("weight"));
        if (py::object(moved[0]).is(self.attr("x"))) return py::make_tuple(self.attr("x_ava"), y, self.attr("weight"));
        return py::make_tuple(name("_spec_del")(moved[0], groups), moved[1], moved[2]);
    };

    // 12. Shape.
    const bool has_sgst = !sgst_mono.is_none();
    auto sgst = [&](int i) { return py::object(sgst_mono[py::int_(i)]); };
    auto sgst_len = [&] { return has_sgst && py::hasattr(sgst_mono, "__len__") ? py::len(sgst_mono) : 0; };
    if (text_is(mono, "A")) {
        if (!has_sgst) raise(PyExc_ValueError, msg("1039"));
        py::object first = sgst(0);
        self.attr("mono") = first;
        // A suggestion that is a message (text, None) sets no parameter.
        if (starts_with(first, 'U') && sgst_len() >= 3 && !sgst(1).is_none() && !sgst(2).is_none()) {
            self.attr("a_derict") = sgst(1);
            self.attr("opt_point") = sgst(2);
        } else if (starts_with(first, 'L') && sgst_len() >= 2 && !sgst(1).is_none()) {
            self.attr("gradient") = sgst(1);
        }
    } else if (text_is(mono, "L")) {
        self.attr("mono") = "L";
        if (has_sgst && starts_with(sgst(0), 'L'))
            self.attr("gradient") = sgst(1);
        else
            self.attr("gradient") = name("_get_gradient")(*fit_inputs())[py::int_(0)];
    } else if (text_is(mono, "L-")) {
        self.attr("mono") = "L-";
        self.attr("gradient") = -1;
    } else if (text_is(mono, "L+")) {
        self.attr("mono") = "L+";
        self.attr("gradient") = 1;
    } else if (text_is(mono, "U")) {
        self.attr("mono") = "U";
        if (has_sgst && starts_with(sgst(0), 'U')) {
            self.attr("a_derict") = sgst(1);
            self.attr("opt_point") = sgst(2);
        } else {
            py::object fit = name("_U_style_map")(*fit_inputs());
            self.attr("a_derict") = fit[py::int_(0)];
            self.attr("opt_point") = fit[py::int_(1)];
        }
    } else {
        self.attr("mono") = "N";
    }

    // 13. Search.
    self.attr("get_bins")();
    return py::none();
}

// ---------------------------------------------------------------- data summary

py::object x1bin_calc_data_info(py::object self) {
    py::object count = name("value_counts_weight"), spec_del = name("_spec_del");
    py::object x = self.attr("x"), y = self.attr("y"), w = self.attr("weight"), groups = self.attr("spec_value");
    py::tuple all_rows = count(x, w);
    py::object cnt_isv = all_rows[0], distr_isv = all_rows[1];
    py::object is_event = y.attr("__eq__")(1);
    py::object cnt_isvy = py::tuple(count(x[is_event], w[is_event]))[0];
    // The entries of a table whose value no group covers; the counts and the
    // shares share one index, so its selection is made once.
    py::object last_index = py::none(), last_mask;
    auto outside = [&](const py::object& table) {
        py::object index = table.attr("index");
        if (!index.is(last_index)) {
            py::object kept = spec_del(pandas().attr("Series")(index, "dtype"_a = index.attr("dtype")), groups);
            last_mask = index.attr("isin")(kept);
            last_index = index;
        }
        return table[last_mask];
    };
    self.attr("cnt_isv") = cnt_isv;
    self.attr("distr_isv") = distr_isv;
    self.attr("cnt_isvy") = cnt_isvy;
    py::object cnt_esv = outside(cnt_isv);
    py::object distr_esv = outside(distr_isv);
    self.attr("cnt_esv") = cnt_esv;
    self.attr("cnt_esvy") = outside(cnt_isvy);
    self.attr("distr_esv") = distr_esv;
    self.attr("min_value") = distr_esv.attr("index").attr("min")();
    self.attr("max_value") = distr_esv.attr("index").attr("max")();
    py::object all_event = cnt_isvy.attr("sum")();
    self.attr("all_event") = all_event;
    self.attr("all_unevent") = cnt_isv.attr("sum")().attr("__sub__")(all_event);
    return py::none();
}

// ---------------------------------------------------------------- shrinking

py::list x1bin_shrink(py::object self, py::object to_shrink_nodes, py::object nodes_cnt) {
    py::object tree = name("DecisionTreeClassifier")("max_leaf_nodes"_a = nodes_cnt, "criterion"_a = "entropy",
                                                     "min_samples_leaf"_a = self.attr("distr_min"),
                                                     "random_state"_a = 0);
    py::object x_ava = self.attr("x_ava"), y = self.attr("y"), w = self.attr("weight");
    py::object order = numpy().attr("random").attr("permutation")(py::len(x_ava));
    py::object xs = x_ava.attr("iloc")[order];
    py::object rows = xs.attr("index");
    py::object x_index = self.attr("x").attr("index");
    const bool aligned = py::bool_(y.attr("index").attr("equals")(x_index)) &&
                         py::bool_(w.attr("index").attr("equals")(x_index));
    // A plain numpy column goes to the tree as a one-column array (the same
    // numbers a frame would give it, without the frame's checks).
    auto features = [](const py::object& col) -> py::object {
        py::object dtype = col.attr("dtype");
        if (py::isinstance(dtype, numpy().attr("dtype"))) {
            const std::string kind = py::str(dtype.attr("kind"));
            if (kind == "f" || kind == "i") return col.attr("to_numpy")().attr("reshape")(-1, 1);
        }
        return col.attr("to_frame")();
    };
    py::object spots = py::none();
    if (aligned && py::bool_(x_index.attr("is_unique"))) {
        // Unique row labels shared by x, y and the weights: the rows' positions
        // in x pick the same rows of y and the weights as their labels do.
        py::object at = x_index.attr("get_indexer")(rows);
        if (!py::bool_(at.attr("__lt__")(0).attr("any")())) spots = at;
    } else if (aligned && !py::bool_(rows.attr("is_unique"))) {
        // Repeated row labels (tables stacked without a new index) would pick
        // every namesake row: take the rows by position instead.
        spots = name("_spec_del")(self.attr("x").attr("reset_index")("drop"_a = true), self.attr("spec_value"))
                    .attr("index").attr("to_numpy")();
        spots = spots[order];
        xs = self.attr("x").attr("iloc")[spots];
    }
    if (spots.is_none())
        tree.attr("fit")(features(xs), y.attr("loc")[rows], "sample_weight"_a = w.attr("loc")[rows]);
    else
        tree.attr("fit")(features(xs), y.attr("iloc")[spots], "sample_weight"_a = w.attr("iloc")[spots]);
    const double undefined = py::float_(name("_tree").attr("TREE_UNDEFINED")).cast<double>();
    ArrayF64 thresholds = as_f64(tree.attr("tree_").attr("threshold"));
    std::vector<double> cuts;
    for (py::ssize_t i = 0; i < thresholds.size(); ++i)
        if (thresholds.data()[i] != undefined) cuts.push_back(thresholds.data()[i]);
    std::sort(cuts.begin(), cuts.end());

    // Each threshold snaps onto the smallest candidate at or above it.
    py::list cands(to_shrink_nodes);
    std::vector<double> at;
    for (py::handle c : cands) at.push_back(py::float_(py::reinterpret_borrow<py::object>(c)).cast<double>());
    py::list out;
    for (double t : cuts) {
        auto it = std::lower_bound(at.begin(), at.end(), t);
        if (it == at.end())
            out.append(py::float_(t));
        else
            out.append(cands[static_cast<std::size_t>(it - at.begin())]);
    }
    return out;
}

// ---------------------------------------------------------------- search

py::object x1bin_get_bins(py::object self) {
    py::object distr_esv = self.attr("distr_esv");
    const core::CutSearchRules rules = rules_of(self);
    py::list cands = name("trancate_by_distr")(distr_esv, self.attr("distr_min"));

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
    const py::float_ end(core::step_past(max_value, py::float_(name("offset")).cast<double>()));

    // The nodes of the current attempt, as numbers and as the objects the
    // labels are written from (index values keep their own type).
    std::vector<double> nodes;
    std::map<double, py::object> node_object;
    auto set_nodes = [&](const py::list& cut_points) {
        nodes.clear();
        node_object.clear();
        for (py::handle c : cut_points) {
            const double v = py::float_(py::reinterpret_borrow<py::object>(c)).cast<double>();
            nodes.push_back(v);
            if (!std::isnan(v)) node_object.emplace(v, py::reinterpret_borrow<py::object>(c));
        }
        nodes.push_back(end.cast<double>());
        if (!std::isnan(end.cast<double>())) node_object.emplace(end.cast<double>(), end);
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
    for (std::size_t i = 1; i < best.points.size(); ++i) path.append(node_object.at(best.points[i]));
    self.attr("bins") = name("gen_bins")(path, distr_esv, self.attr("spec_value"));
    if (!self.attr("spec_value").is_none()) self.attr("_spec_combine")();
    return py::none();
}

// ---------------------------------------------------------------- special-value merging

struct Row {
    py::object bin;
    double quantity, event, rate, distribution;
    bool special;
};

class MergeTable {
  public:
    explicit MergeTable(std::vector<Row> rows) : rows_(std::move(rows)) {}

    const std::vector<Row>& rows() const { return rows_; }

    // The row of a group label (a plain label equal to it), if any.
    std::optional<std::size_t> find(py::handle label) const {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (labels::eq_bin(rows_[i].bin, label)) return i;
        return std::nullopt;
    }

    // The row that takes `source` under the policy, or nullopt.
    std::optional<std::size_t> target(std::size_t source, const std::string& policy) const {
        const Row& src = rows_[source];
        std::optional<std::size_t> pick;
        auto other = [&](std::size_t i) { return !labels::eq_bin(rows_[i].bin, src.bin); };
        if (policy == "A" || policy == "a") {
            double least = 0;
            for (std::size_t i = 0; i < rows_.size(); ++i) {
                if (!other(i) || (policy == "a" && rows_[i].special)) continue;
                const double diff = std::fabs(rows_[i].rate - src.rate);
                if (std::isnan(diff)) continue;
                if (!pick || diff < least) pick = i, least = diff;
            }
        } else if (policy == "B" || policy == "S") {
            double top = 0;
            for (std::size_t i = 0; i < rows_.size(); ++i) {
                const double r = rows_[i].rate;
                if (!other(i) || std::isnan(r)) continue;
                if (!pick || (policy == "B" ? r > top : r < top)) pick = i, top = r;
            }
        } else if (policy == "F" || policy == "L" || policy == "M" || policy == "m") {
            std::vector<std::size_t> plain;
            for (std::size_t i = 0; i < rows_.size(); ++i)
                if (!rows_[i].special) plain.push_back(i);
            const std::size_t n = plain.size();
            if (n == 0) return std::nullopt;
            if (policy == "F") return plain.front();
            if (policy == "L") return plain.back();
            if (n % 2 == 1) return plain[(n - 1) / 2];
            const std::size_t k = n / 2 - 1;
            const double rk = rows_[plain[k]].rate, rk1 = rows_[plain[k + 1]].rate;
            const bool lower_first = policy == "M" ? rk > rk1 : rk < rk1;
            return plain[lower_first ? k : k + 1];
        }
        return pick;
    }

    // Merges the source row into the target row, in the target's place;
    // returns the merged row's new position.
    std::size_t merge(std::size_t target, std::size_t source) {
        Row& to = rows_[target];
        const Row from = rows_[source];
        py::list members;
        if (labels::is_combine(to.bin))
            for (py::handle m : to.bin) members.append(m);
        else
            members.append(to.bin);
        if (labels::is_combine(from.bin))
            for (py::handle m : from.bin) members.append(m);
        else
            members.append(from.bin);
        to.bin = members;
        to.quantity += from.quantity;
        to.event += from.event;
        to.distribution += from.distribution;
        to.rate = to.event / to.quantity;
        to.special = to.special && from.special;
        std::size_t at = target;
        std::vector<Row> kept;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (labels::eq_bin(rows_[i].bin, from.bin)) continue;
            if (i == target) at = kept.size();
            kept.push_back(std::move(rows_[i]));
        }
        rows_ = std::move(kept);
        return at;
    }

  private:
    std::vector<Row> rows_;
};

// One row per bin that holds rows of the data, in the order of the bin-label
// sort key (taken stably over the bins in text order). The rows are matched
// straight to bin codes; the bins of the matched list that take no row are
// left out.
MergeTable merge_table(const py::object& self) {
    py::object x = self.attr("x");
    CutRows cut = cut_rows(x, self.attr("bins"), "x");
    const RowGroups& groups = cut.groups;
    py::object index = x.attr("index");
    auto aligned = [&](py::object s) {
        if (is_series(s) && !py::bool_(s.attr("index").attr("equals")(index))) s = s.attr("reindex")(index);
        return as_f64(s);
    };
    ArrayF64 w = aligned(self.attr("weight"));
    ArrayF64 y = aligned(self.attr("y"));
    const std::size_t n = static_cast<std::size_t>(w.size()), n_bins = groups.bins.size();
    core::BinSums sums;
    {
        py::gil_scoped_release nogil;
        sums = core::count_bins(groups.codes.data(), w.data(), y.data(), n, n_bins);
    }
    std::vector<std::size_t> by_text;
    for (std::size_t i = 0; i < n_bins; ++i)
        if (sums.rows[i] > 0) by_text.push_back(i);
    std::vector<std::string> texts;
    for (const auto& t : groups.texts) texts.push_back(t.cast<std::string>());
    std::stable_sort(by_text.begin(), by_text.end(), [&](std::size_t a, std::size_t b) { return texts[a] < texts[b]; });
    std::vector<py::object> bins_by_text;
    for (std::size_t g : by_text) bins_by_text.push_back(groups.bins[g]);
    std::vector<Row> rows;
    for (std::size_t k : order_by_sort_label(bins_by_text)) {
        const std::size_t g = by_text[k];
        Row r{groups.bins[g], sums.count[g], sums.event[g], sums.event[g] / sums.count[g],
              sums.count[g] / sums.total_weight, labels::is_spec_bin(groups.bins[g])};
        rows.push_back(std::move(r));
    }
    return MergeTable(std::move(rows));
}

py::object x1bin_spec_combine(py::object self) {
    MergeTable table = merge_table(self);
    py::object policies = self.attr("spec_comb_policy");
    py::object minimums = self.attr("spec_distr_min");
    for (py::handle label : self.attr("spec_value")) {
        py::object policy = policies.attr("__getitem__")(label);
        if (text_is(policy, "N")) continue;
        auto source = table.find(label);
        if (!source) continue;
        if (minimums.is_none()) continue;
        py::object least_obj = minimums.attr("get")(label);
        if (least_obj.is_none()) continue;
        const double least = py::float_(least_obj).cast<double>();
        if (table.rows()[*source].distribution >= least) continue;
        const std::string p = py::isinstance<py::str>(policy) ? policy.cast<std::string>() : std::string();
        static const std::string known = "AaBSFLMm";
        if (p.size() != 1 || known.find(p) == std::string::npos) continue;
        const bool repeated = p == "A" || p == "B" || p == "S";
        std::size_t from = *source;
        for (;;) {
            auto to = table.target(from, p);
            if (!to) raise(PyExc_ValueError, msgf("3064", label, policy));
            const std::size_t merged = table.merge(*to, from);
            if (!repeated || !(table.rows()[merged].distribution < least)) break;
            from = merged;
        }
    }
    py::list bins;
    for (const Row& r : table.rows()) bins.append(r.bin);
    self.attr("bins") = bins;
    return py::none();
}

}  // namespace

void register_optbin(py::module_& m) {
    // Shared defaults, made once.
    py::list no_groups;
    py::dict no_policies;
    ClassBuilder(m, "_x1Bin", "Optimal bins of one numeric variable; the constructor runs the search (see `bins`).")
        .def("__init__", &x1bin_init, "x"_a, "y"_a, "y_label"_a = py::none(), "weight"_a = py::none(),
             "mono"_a = "N", "sgst_mono"_a = py::none(), "distr_min"_a = 0.02, "rate_gain_min"_a = 0.001,
             "bin_cnt_max"_a = py::none(), "spec_value"_a = no_groups, "spec_distr_min"_a = py::none(),
             "default_spec_distr_min"_a = py::none(), "spec_comb_policy"_a = no_policies,
             "default_spec_comb_policy"_a = "N", "cust_bin"_a = py::none(), "optBin_prcs"_a = 2)
        .def("_calc_data_info", &x1bin_calc_data_info)
        .def("shrink", &x1bin_shrink, "to_shrink_nodes"_a, "nodes_cnt"_a)
        .def("get_bins", &x1bin_get_bins)
        .def("_spec_combine", &x1bin_spec_combine);
}

}  // namespace quorvex::bins
