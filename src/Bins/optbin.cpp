// _x1Bin: the optimal binning of one numeric variable. The constructor
// prepares the state (rounded values, recoded target, weights, special-value
// groups with their share minimums and merge policies, the shape rule) and
// runs the search; the result is the attribute `bins`.
#include <algorithm>
#include <cmath>
#include <optional>

#include "Bins/optbin.hpp"
#include "common/labels.hpp"
#include "common/target.hpp"

namespace quorvex::bins {

namespace {

// The per-group setting (group_setting): no entry when none applies.
py::dict per_group(py::handle groups, py::handle given, py::handle fallback) {
    py::dict out;
    for (py::handle label : groups)
        if (std::optional<GroupSetting> found = group_setting(label, given, fallback)) out[label] = found->value;
    return out;
}

}  // namespace

StateRows state_rows(const py::object& self, const py::object& x) {
    const RowPairing on_x{.as_series = true};
    py::object y = self.attr("y"), weight = self.attr("weight");
    if (y.is_none()) raise(PyExc_TypeError, msgf("4500", "y"));
    if (weight.is_none()) weight = unit_weights(x.attr("index"), py::str("__weight"));
    return {aligned_rows(y, x, "y", "x", on_x), aligned_rows(weight, x, "weight", "x", on_x)};
}

namespace {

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
    search_limits(distr_min, rate_gain_min, bin_cnt_max);
    labels::require_spec_list(spec_value, "spec_value");
    require_spec_shares(spec_distr_min, "spec_distr_min");
    require_spec_shares(default_spec_distr_min, "default_spec_distr_min");
    if (text_is(mono, "A") && sgst_mono.is_none()) raise(PyExc_ValueError, msg("1039"));
    self.attr("shrink_max_cnt") = leaves;
    self.attr("shrink_step") = 2;

    // 3. Precision, of numbers only. With Cutter's own rounding, the counts
    // its precision search made are kept for the per-value summary (10).
    // Numbers held as objects are read once to tell that all are numbers,
    // that none lies beyond int64 and whether any is infinite (only then is
    // the range below sought); a column of other cells is judged the
    // general way, its cells that are no numbers first.
    bool finite_objects = false;
    if (is_series(x) && numpy_kind_in(x.attr("dtype"), "O")) {
        std::optional<ObjectNumbers> read;
        try {
            read = object_numbers(x, "x");
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_ValueError)) throw;
            require_numbers(x, "x");  // a cell that is no number is told before an int beyond int64
            throw;
        }
        if (read) {
            const double* v = read->real.data();
            bool infinite = false;
            for (py::ssize_t i = 0; i < read->real.size(); ++i) infinite = infinite || std::isinf(v[i]);
            finite_objects = !infinite;
        } else {
            require_numbers(x, "x");
            require_int64_range(x, "x");
        }
    } else {
        require_numbers(x, "x");
        require_int64_range(x, "x");  // (a nullable column with gaps too, which is read as floats)
    }
    // The weights by the rule of every call, judged on all of x's rows before
    // those without a weight leave: some row must weigh above 0.
    if (!weight.is_none()) checked_weights(aligned_rows(weight, x, "weight", "x"), "weight", kCallWeights);
    // A row without a weight takes no part: its value is neither a
    // candidate nor rounded with the others.
    WeightedRows weighed = rows_holding_weight(x, y, weight);
    x = weighed.x;
    y = weighed.y;
    weight = weighed.weight;
    if (!finite_objects) x = onto_finite_range(x, spec_value, "x");
    py::object rounder = service("auto_round_one");
    std::optional<core::Tally<double>> counted;
    if (originals().was("auto_round_one", rounder)) {
        py::tuple made = service("quorvex.Cutter", "_round_tally")(x, spec_value);
        self.attr("x") = made[0];
        if (!py::object(made[1]).is_none()) {
            ArrayF64 values = as_f64(made[1]), sums = as_f64(made[2]);
            core::Tally<double>& t = counted.emplace();
            t.values.assign(values.data(), values.data() + values.size());
            t.sums.assign(sums.data(), sums.data() + sums.size());
            t.missing_sum = py::float_(made[3]).cast<double>();
            t.has_missing = t.missing_sum > 0;
            t.total = static_cast<double>(py::len(x));
        }
    } else {
        self.attr("x") = rounder(x, spec_value, false);
    }

    // 4. Target on the rows of x, recoded unless y_label is the default
    // coding (then it must hold numbers).
    py::object index = x.attr("index");
    y = aligned_rows(y, x, "y", "x");
    if (!is_series(y)) y = pandas().attr("Series")(y, "index"_a = index);
    if (default_y_label(y_label)) {
        require_numbers(y, "y");
    } else {
        y = recode_target(y, y_label);
    }
    self.attr("y") = y;

    // 5. Weights on the same rows, always a Series of our own named "__weight".
    py::object w;
    if (!weight.is_none()) {
        w = aligned_rows(weight, x, "weight", "x");
        w = is_series(w) ? w.attr("copy")() : pandas().attr("Series")(w, "index"_a = index);
    } else {
        w = unit_weights(index);
    }
    self.attr("weight") = w.attr("rename")("__weight");

    // 6. Constraints, stored as given.
    self.attr("distr_min") = distr_min;
    self.attr("rate_gain_min") = rate_gain_min;
    self.attr("bin_cnt_max") = bin_cnt_max;

    // 7-9. Special-value groups, their share minimums and merge policies. The
    // "{None}" group added for missing values that no group covers has no
    // entry in a user's policy mapping; it keeps its bin unless told otherwise.
    // Tool's own labelling needs to know only whether x holds a missing
    // value, which the counts made while rounding tell.
    py::list groups;
    if (counted && originals().service_own("_spec_None")) {
        if (!spec_value.is_none())
            for (py::handle b : spec_value) groups.append(b);
        if (!labels::covers_none(spec_value) && counted->has_missing) groups.append(py::str("{None}"));
    } else {
        groups = service("_spec_None")(self.attr("x"), spec_value);
    }
    self.attr("spec_value") = groups;
    self.attr("spec_distr_min") = per_group(groups, spec_distr_min, default_spec_distr_min);
    py::dict policy = per_group(groups, spec_comb_policy, default_spec_comb_policy);
    const std::size_t given_groups = spec_value.is_none() ? 0 : py::len(spec_value);
    if (py::len(groups) > given_groups) {
        py::object added = groups[py::len(groups) - 1];
        if (!policy.contains(added)) policy[added] = "N";
    }
    self.attr("spec_comb_policy") = policy;
    for (py::handle label : groups)
        require_reachable_share(label, spec_distr_min, default_spec_distr_min, policy, py::none(), "spec_distr_min",
                                "default_spec_distr_min");

    // While the class's own methods summarise and search, the weights made
    // here (all 1) are not read to tell so, nor the targets again once the
    // summary has found them to be 0 or 1.
    std::optional<UnitRowsKnown> unit_known;
    if (weight.is_none() && originals().method_own(self, {"_calc_data_info", "get_bins", "shrink", "_spec_combine"})) {
        auto wv = NumberView::in_place(self.attr("weight")), yv = NumberView::in_place(y);
        const auto n = static_cast<std::size_t>(py::len(x));
        if (wv && yv && py::len(y) == n) unit_known.emplace(std::move(*wv), std::move(*yv), n);
    }

    // 10-11. Per-value counts, then the values outside every group.
    // The summary's own method (not one of a subclass or an instance) takes
    // the counts made while rounding.
    if (counted && originals().method_own(self, "_calc_data_info"))
        calc_data_info(self, &*counted);
    else
        self.attr("_calc_data_info")();
    self.attr("x_ava") = service("_spec_del")(self.attr("x"), groups);
    // The shape fits look y and the weights up by the row labels of x_ava:
    // with repeated labels (stacked tables) they get the rows by position.
    auto fit_inputs = [&]() -> py::tuple {
        py::object x_now = self.attr("x");
        const StateRows rows = state_rows(self, x_now);
        py::tuple moved = by_position(x_now, rows.y, rows.weight);
        if (py::object(moved[0]).is(x_now)) return py::make_tuple(self.attr("x_ava"), rows.y, rows.weight);
        return py::make_tuple(service("_spec_del")(moved[0], groups), moved[1], moved[2]);
    };

    // 12. Shape.
    const bool has_sgst = !sgst_mono.is_none();
    auto sgst = [&](int i) { return py::object(sgst_mono[py::int_(i)]); };
    auto sgst_len = [&] { return has_sgst && has_attr(sgst_mono, "__len__") ? py::len(sgst_mono) : 0; };
    if (text_is(mono, "A")) {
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
            self.attr("gradient") = service("_get_gradient")(*fit_inputs())[py::int_(0)];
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
            py::object fit = service("_U_style_map")(*fit_inputs());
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
