// The candidate check: one flag per admission rule (signs, p-values, the
// measure, VIF, correlations, exclusive groups) with the values behind them,
// every rule evaluated on every call. A limit of None switches its rule off;
// a value equal to its limit passes; the measure must improve strictly after
// rounding to 4 decimals. Also the settings the check reads, and their checks
// before a fit.
#include <cmath>
#include <map>

#include "Tessik/tessik.hpp"
#include "common/kinds.hpp"
#include "core/around.hpp"

namespace quorvex::tessik {

namespace {

// An exemption list the search set-up writes; none before the first fit.
py::object exempt(py::handle self, const char* attr) { return attr_or(self, attr, py::list()); }

// The measure of a fitted model, larger is better, rounded to 4 decimals:
// minus its AIC or BIC, or the scorer on the measure rows (sorted by the
// model's prediction, highest first, and cut by measure_frac).
double measure(const Rules& r, Context& ctx, const Figures& f) {
    if (r.criterion) return core::around(-f.criterion, 4);
    py::object scorer = service("SCORERS")[r.measure];
    std::vector<double> preds;
    if (f.predictions) {
        preds = *f.predictions;
    } else {
        const stepwise::Params& p = f.params;
        double intercept = 0.0;
        std::vector<double> coef;
        py::list variables;
        for (std::size_t k = 0; k < p.values.size(); ++k) {
            if (py::str("const").equal(p.names[k])) {
                intercept = p.values[k];
            } else {
                variables.append(p.names[k]);
                coef.push_back(p.values[k]);
            }
        }
        preds = stepwise::predictions(ctx.meas, ctx.columns_of(variables), coef.data(), intercept,
                                      ctx.kind == Kind::Logistic);
    }
    // The rows are sorted by prediction even when measure_frac keeps them all.
    const std::size_t rows = ctx.meas.rows;
    const long long count = stepwise::measure_count(r.measure_frac, rows, false).value_or(
        static_cast<long long>(rows));
    return stepwise::score_predictions(scorer, ctx.meas.index, std::move(preds), ctx.y_meas.data(),
                                       ctx.w_meas ? ctx.w_meas->data() : nullptr, count, r.scorer_args,
                                       ctx.measure_name, py::str("score"));
}

// The VIF judged: the largest factor of a variable not exempt (NaN when one
// is NaN), 0 when every variable is exempt. The factors are the module's VIF
// of the measure frame, computed here while that is the VIF bound at load.
// The largest, not the first row's: VIF lists the factors in column order,
// and the first alone would let a candidate push another variable's factor
// past the limit.
py::object vif_value(const Rules& r, Context& ctx, const std::vector<std::size_t>& cols) {
    std::vector<double> factors;
    py::list labels;
    py::object vif = replaced_vif();
    if (vif.is_none()) {
        labels = ctx.labels_of(cols);
        py::gil_scoped_release free;
        factors = ctx.corr->complete() ? core::vif(*ctx.corr, cols) : core::vif_complete_rows(*ctx.corr, cols);
    } else {
        py::object table = vif(ctx.meas_frame.attr("__getitem__")(ctx.labels_of(cols)));
        ArrayF64 values = as_f64(table[py::str("VIF Factor")], "VIF Factor");
        factors.assign(values.data(), values.data() + values.size());
        labels = py::list(table.attr("index"));
    }
    bool any = false;
    double largest = -INFINITY;
    for (std::size_t k = 0; k < factors.size(); ++k) {
        if (py::bool_(r.vif_exempt.attr("__contains__")(labels[k]))) continue;
        any = true;
        if (std::isnan(factors[k]) || std::isnan(largest)) {
            largest = NAN;
        } else if (factors[k] > largest) {
            largest = factors[k];
        }
    }
    return any ? py::object(py::float_(largest)) : py::object(py::int_(0));
}

// The correlation judged: the largest signed correlation of a pair with a
// variable that is not forced, rounded to 4 decimals; 0 when every variable
// is forced.
py::object corr_value(const Rules& r, Context& ctx, const std::vector<std::size_t>& cols) {
    std::vector<char> forced(cols.size());
    bool all_forced = true;
    for (std::size_t k = 0; k < cols.size(); ++k) {
        forced[k] = py::bool_(r.forced.attr("__contains__")(ctx.names[cols[k]])) ? 1 : 0;
        all_forced = all_forced && forced[k];
    }
    if (all_forced) return py::int_(0);
    double largest;
    {
        py::gil_scoped_release free;
        largest = core::around(core::max_correlation(*ctx.corr, cols, forced), 4);
    }
    return py::float_(largest);
}

bool at_most(const py::object& value, double limit) { return py::float_(value).cast<double>() <= limit; }

// Group name -> the candidate's variables of that group, for the groups with
// more than one member of which one at least is not forced; in the order the
// groups first appear.
py::dict conflicting_groups(const Rules& r, py::handle in_vars) {
    std::vector<std::pair<std::string, py::list>> groups;
    std::map<std::string, std::size_t> at;
    for (py::handle v : in_vars) {
        const std::string text = py::str(v);
        std::optional<std::string_view> group = core::group_of(text, r.groups->separator, r.groups->first);
        if (!group) continue;
        auto [it, fresh] = at.emplace(std::string(*group), groups.size());
        if (fresh) groups.emplace_back(std::string(*group), py::list());
        groups[it->second].second.append(v);
    }
    py::dict out;
    for (auto& [group, members] : groups) {
        if (members.size() < 2) continue;
        bool free_member = r.forced.empty();
        for (py::handle m : members) free_member = free_member || !r.forced.contains(m);
        if (free_member) out[py::str(group)] = members;
    }
    return out;
}

py::tuple check_method(py::object self, py::object clf, py::object in_vars, py::object current_perf) {
    std::shared_ptr<Context> ctx = context_for(self);
    const double current = py::float_(current_perf).cast<double>();
    Rules r = read_rules(self);
    r.kind = ctx->kind;
    const std::vector<std::size_t> cols = ctx->columns_of(in_vars);
    Figures f;
    f.params = stepwise::read_params(clf, r.pvalue_max.has_value());
    if (r.criterion) {
        f.criterion = clf.attr(r.measure).cast<double>();
    } else {
        // The model's own predictions (a subclass's _regression may fit
        // another link), on its variables in the order of its parameters.
        py::list variables;
        for (py::handle v : f.params.names) {
            if (!py::str("const").equal(v)) variables.append(v);
        }
        const std::vector<std::size_t> model_cols = ctx->columns_of(variables);
        py::object design = stepwise::design_from_block(ctx->meas, model_cols, variables, ctx->meas.index);
        f.predictions = stepwise::model_predictions(clf, design, ctx->meas.rows);
    }
    return check_figures(r, *ctx, f, in_vars, cols, current);
}

}  // namespace

py::tuple check_figures(const Rules& r, Context& ctx, const Figures& f, py::handle in_vars,
                        const std::vector<std::size_t>& cols, double current_perf) {
    const stepwise::Params& p = f.params;
    const bool check_param = !r.signs || stepwise::signs_hold(p, r.positive, r.negative, r.sign_exempt);
    const bool check_pvalue = !r.pvalue_max || stepwise::pvalues_hold(p, *r.pvalue_max, r.pvalue_exempt);
    const double perf = measure(r, ctx, f);
    const bool check_perf = perf > current_perf;

    py::object vif = py::none(), corr = py::none(), ex_group = py::none();
    bool check_vif = true, check_corr = true, check_excgr = true;
    if (r.vif_max) {
        vif = cols.size() < 2 ? py::object(py::int_(0)) : vif_value(r, ctx, cols);
        check_vif = at_most(vif, *r.vif_max);
    }
    if (r.corr_max) {
        corr = cols.size() < 2 ? py::object(py::int_(0)) : corr_value(r, ctx, cols);
        check_corr = at_most(corr, *r.corr_max);
    }
    if (r.groups) {
        py::dict groups = conflicting_groups(r, in_vars);
        check_excgr = groups.empty();
        ex_group = groups;
    }
    return py::make_tuple(py::bool_(check_param), py::bool_(check_pvalue), py::bool_(check_perf), py::float_(perf),
                          py::bool_(check_vif), vif, py::bool_(check_corr), corr, py::bool_(check_excgr), ex_group);
}

std::optional<core::GroupFormat> group_format(py::handle exc_group) {
    if (exc_group.is_none()) return std::nullopt;
    std::optional<core::GroupFormat> format;
    if (py::isinstance<py::str>(exc_group)) format = core::parse_group_format(py::str(exc_group).cast<std::string>());
    if (!format) raise(PyExc_ValueError, msgf("3703", py::repr(exc_group)));
    return format;
}

py::list names_of(py::handle self, const char* attr) {
    py::object v = self.attr(attr);
    return v.is_none() ? py::list() : py::list(v);
}

Rules read_rules(py::handle self) {
    Rules r;
    r.measure = self.attr("measure");
    r.criterion = stepwise::is_criterion(r.measure);
    r.measure_frac = self.attr("measure_frac");
    for (auto item : py::dict(self.attr("kw_measure_args"))) {
        if (!py::str("sample_weight").equal(item.first)) r.scorer_args[item.first] = item.second;
    }
    py::object signs = self.attr("coef_sign");
    if (!signs.is_none()) {
        const py::str plus("+"), minus("-");
        for (py::handle item : signs.attr("items")()) {
            py::object key = item[py::int_(0)], value = item[py::int_(1)];
            if (plus.equal(value)) r.positive.add(key);
            if (minus.equal(value)) r.negative.add(key);
        }
    }
    r.signs = !r.positive.empty() || !r.negative.empty();
    r.sign_exempt = exempt(self, "coef_incorret_cols");
    r.pvalue_max = stepwise::optional_number(self, "pvalue_max");
    r.pvalue_exempt = exempt(self, "given_large_pvalue_cols");
    r.vif_max = stepwise::optional_number(self, "vif_max");
    r.vif_exempt = exempt(self, "given_large_vif_cols");
    r.corr_max = stepwise::optional_number(self, "corr_max");
    r.forced = names_of(self, "user_save_cols");
    r.groups = group_format(self.attr("exc_group"));
    return r;
}

void check_settings(py::handle self) {
    stepwise::check_measure(self.attr("measure"), self.attr("measure_frac"), service("SCORERS"), false);
    for (const char* attr : {"pvalue_max", "vif_max", "corr_max"}) {
        std::optional<double> limit = stepwise::optional_number(self, attr);
        if (limit && !(*limit > 0.0)) raise(PyExc_ValueError, msgf("3854", attr, py::repr(self.attr(attr))));
    }
    py::object iter_num = self.attr("iter_num");
    if (PyBool_Check(iter_num.ptr()) || !is_real_number(iter_num))
        raise(PyExc_ValueError, msgf("3702", py::repr(iter_num)));
    for (const char* attr : {"user_save_cols", "user_set_cols"}) {
        py::object v = self.attr(attr);
        if (!v.is_none() && !is_names(v)) raise(PyExc_ValueError, msgf("3300", attr, py::repr(v)));
    }
    for (const char* attr : {"coef_sign", "kw_algorithm_class_args"}) {
        py::object v = self.attr(attr);
        if (!v.is_none() && !is_mapping(v)) raise(PyExc_ValueError, msgf("3299", attr, py::repr(v)));
    }
    py::object scorer_args = self.attr("kw_measure_args");
    if (!is_mapping(scorer_args)) raise(PyExc_TypeError, msgf("3302", "kw_measure_args", py::repr(scorer_args)));
    group_format(self.attr("exc_group"));
    py::object n_core = self.attr("n_core");
    if (!PyBool_Check(n_core.ptr()) && is_real_number(n_core) && std::isinf(double_of(n_core)))
        raise(PyExc_ValueError, msgf("3700", shown_value(n_core)));
    if (PyBool_Check(n_core.ptr()) || !is_whole_valued(n_core) || !(double_of(n_core) >= 1.0))
        raise(PyExc_ValueError, msgf("3701", py::repr(n_core), py::repr(n_core)));
    stepwise::require_results_save(self.attr("results_save"));
}

void def_check(ClassBuilder& base) {
    base.def("_check", &check_method, "clf"_a, "in_vars"_a, "current_perf"_a,
             "Judges a fitted candidate model on the variables in_vars against the current measure:\n"
             "(check_param, check_pvalue, check_perf, perf, check_vif, vif, check_corr, corr_max,\n"
             "check_excgr, ex_group). perf is the measure, larger is better (minus AIC or BIC, or\n"
             "SCORERS[measure] on the measure rows that measure_frac keeps), rounded to 4 decimals;\n"
             "vif and corr_max are the values judged (0 below two variables, None with the limit\n"
             "off); ex_group maps each conflicting exclusive group to its variables (None with\n"
             "exc_group off).");
}

}  // namespace quorvex::tessik
