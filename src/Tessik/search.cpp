// fit: the set-up (a fixed variable set, or the forced variables fitted alone
// with the rules they already break listed as exemptions), the bidirectional
// stepwise rounds (the best admissible variable enters, then the best
// admissible one leaves, each phase in process or on a pool), the final model,
// the removal reasons, the result tables and the record workbook.
#include <limits>

#include "Tessik/tessik.hpp"
#include "common/blas.hpp"
#include "common/target.hpp"
#include "common/workbook.hpp"

namespace quorvex::tessik {

namespace {

// The round row under way: label text -> value, in the order written.
struct Round {
    py::list records;
    py::dict row;
    long long number = 0;
    bool ended = false;

    void start() {
        row = py::dict();
        ++number;
        row[msg("Round")] = py::int_(number);
    }
    void close() { records.append(stepwise::record_series(row)); }
    // The round stops: its line printed, its description written.
    void stop(py::str line, py::object description) {
        py::print(line);
        row[msg("Description of the round")] = description;
        close();
        ended = true;
    }
    void stop_with_count(const char* line, const char* description, std::size_t count) {
        stop(msgf(line, number, count), msgf(description, count));
    }
};

bool present(py::handle list_setting) { return !list_setting.is_none() && py::len(list_setting) > 0; }

// The columns of X among `names`; a name X lacks is for the fit to report.
std::vector<std::size_t> known_columns(const Context& ctx, py::handle names) {
    std::vector<std::size_t> cols;
    for (py::handle v : names) {
        if (ctx.position.contains(v)) cols.push_back(ctx.position[v].cast<std::size_t>());
    }
    return cols;
}

// The data a fit relies on, checked before any model: two rows of X at least
// carry weight, the columns fitted hold finite numbers (the fixed ones, or
// every column for a search), a logistic target holds both classes in the
// training set and, for a scorer, among the measure rows, and the model of
// the fixed or forced variables is not singular.
void check_data(py::handle self, const Context& ctx, const py::object& fixed, const py::object& forced,
                bool fixed_set) {
    const double* w = ctx.w_fit ? ctx.w_fit->data() : nullptr;
    const py::str weights_name = row_argument(self.attr("fit_weight"), "fit_weight");
    stepwise::require_two_rows(ctx.train.rows, ctx.train.index, w, "X", weights_name);
    std::vector<std::size_t> fitted;
    if (fixed_set) {
        fitted = known_columns(ctx, fixed);
    } else {
        fitted.resize(ctx.train.cols);
        for (std::size_t j = 0; j < fitted.size(); ++j) fitted[j] = j;
    }
    stepwise::require_finite(ctx.train, fitted, "X");
    py::object measure = self.attr("measure");
    if (ctx.kind == Kind::Logistic) {
        require_both_classes(ctx.y_fit, self.attr("y"), "y", w, weights_name, DataRole::training);
        if (!fixed_set && !stepwise::is_criterion(measure)) {
            py::object measure_weight = self.attr("kw_measure_args").attr("get")("sample_weight");
            require_both_classes(ctx.y_meas, self.attr("measure_y"), "measure_y",
                                 ctx.w_meas ? ctx.w_meas->data() : nullptr,
                                 row_argument(measure_weight, "measure_weight"), DataRole::validation, measure);
        }
    }
    if (fixed_set) {
        stepwise::require_regular(ctx, fitted, w, "user_set_cols");
    } else if (present(forced)) {
        stepwise::require_regular(ctx, known_columns(ctx, forced), w, "user_save_cols");
    }
}

// The forced variables' model alone, and the rules it already breaks: the
// three exemption lists.
void prepare_forced(py::handle self, const std::shared_ptr<Context>& ctx, const py::object& forced,
                    py::list& in_vars) {
    noted(
        [&] {
            py::object clf = self.attr("_regression")(forced);
            for (py::handle v : forced) in_vars.append(v);
            py::object vif_max = self.attr("vif_max"), pvalue_max = self.attr("pvalue_max");
            std::vector<double> factors;
            py::object factor_names = py::list();
            if (!vif_max.is_none()) {
                py::object table = service("VIF")(ctx->X.attr("__getitem__")(py::list(forced)));
                ArrayF64 values = as_f64(table[py::str("VIF Factor")], "VIF Factor");
                factors.assign(values.data(), values.data() + values.size());
                factor_names = py::list(table.attr("index"));
            }
            stepwise::Params p = stepwise::read_params(clf, !pvalue_max.is_none());
            stepwise::Exemptions e = stepwise::forced_exemptions(
                p, vif_max.is_none() ? nullptr : &factors, factor_names, vif_max, pvalue_max, self.attr("coef_sign"));
            self.attr("given_large_vif_cols") = e.vif;
            self.attr("given_large_pvalue_cols") = e.pvalue;
            self.attr("coef_incorret_cols") = e.sign;
        },
        [&] { return msgf("1083", forced); });
}

// The best of a phase's results by the measure at `at` (the last among
// equals); its variable (None when nothing is admissible) and measure.
std::pair<py::object, double> best_of(const py::list& results, int at) {
    py::object chosen = py::none();
    double best = -std::numeric_limits<double>::infinity();
    bool first = true;
    for (py::handle result : results) {
        py::tuple r(py::reinterpret_borrow<py::object>(result));
        const double perf = py::float_(r[static_cast<std::size_t>(at)]).cast<double>();
        if (first || perf >= best) {
            chosen = r[0];
            best = perf;
            first = false;
        }
    }
    return {chosen, best};
}

py::list outside(const Context& ctx, const py::list& in_vars) {
    py::list out;
    for (py::handle col : ctx.names) {
        if (!in_vars.contains(col)) out.append(col);
    }
    return out;
}

// One round; `round.ended` tells whether the search stops after it.
void one_round(py::handle self, const Context& ctx, Round& round, py::list& in_vars, double& current_perf,
               py::handle iter_num, py::handle measure) {
    round.start();
    auto size_is = [&](int op) {
        const int r = PyObject_RichCompareBool(py::int_(in_vars.size()).ptr(), iter_num.ptr(), op);
        if (r < 0) throw py::error_already_set();
        return r != 0;
    };
    if (size_is(Py_GE)) return round.stop_with_count("0084", "0085", in_vars.size());
    py::list out_vars = outside(ctx, in_vars);
    if (out_vars.empty()) return round.stop_with_count("0086", "0087", in_vars.size());

    py::list added = run_phase(self, "_add_var", out_vars, in_vars, current_perf, "3706", py::int_(round.number));
    auto [add_var, add_perf] = best_of(added, 2);
    if (!add_var.is_none()) {
        py::print(msgf("0088", round.number, add_var));
        round.row[msg("0089")] = add_var;
        in_vars.append(add_var);
        current_perf = add_perf;
    }
    if (in_vars.empty()) return round.stop_with_count("0092", "0093", in_vars.size());

    py::list removed = run_phase(self, "_rm_var", in_vars, in_vars, current_perf, "3707", py::int_(round.number));
    auto [rm_var, rm_perf] = best_of(removed, 1);
    if (rm_var.is_none() && add_var.is_none()) return round.stop_with_count("0097", "0098", in_vars.size());
    if (!rm_var.is_none()) {
        round.row[msg("0091")] = rm_var;
        py::print(msgf("0094", round.number, rm_var));
        for (std::size_t k = 0; k < in_vars.size(); ++k) {
            if (rm_var.equal(in_vars[k])) {
                in_vars.attr("pop")(k);
                break;
            }
        }
        // A removal that empties the model ends the search with the measure
        // of the model it emptied.
        if (in_vars.empty()) return round.stop(msgf("0095", round.number), msg("0096"));
        current_perf = rm_perf;
    }

    py::str text = stepwise::measure_text(measure, current_perf);
    round.row[msg("0099")] = text;
    py::print(msgf("0100", round.number, text));
    py::print(msgf("0101", round.number, in_vars));
    round.row[msg("0102")] = stepwise::joined_names(in_vars);
    if (size_is(Py_EQ)) return round.stop_with_count("0103", "0104", in_vars.size());
    if (in_vars.size() == ctx.names.size()) return round.stop_with_count("0105", "0106", in_vars.size());
    py::str going_on = msgf("0107", round.number, in_vars.size());
    py::print(going_on);
    round.row[msg("Description of the round")] = going_on;
    round.close();
}

// The record workbook: the model information, the coefficients, the removal
// reasons and the rounds one below the other on one sheet.
void write_record(py::handle path, const py::object& perf, const py::object& coef, const py::object& reasons,
                  const py::object& step_proc) {
    write_new_workbook(py::reinterpret_borrow<py::object>(path), [&](const py::object& writer) {
        py::str sheet = free_sheet_name(writer.attr("sheets"), msg("Model Info"));
        auto rows = [](const py::object& table) { return table.attr("shape")[py::int_(0)].cast<long long>(); };
        long long row_num = 2;
        perf.attr("to_excel")(writer, "sheet_name"_a = sheet, "header"_a = false, "index"_a = false,
                              "startrow"_a = row_num);
        row_num += rows(perf) + 4;
        coef.attr("to_excel")(writer, "sheet_name"_a = sheet, "startrow"_a = row_num);
        row_num += rows(coef) + 4;
        // A list of reasons is written as its printed text.
        reasons.attr("map")(py::module_::import("builtins").attr("str"))
            .attr("to_excel")(writer, "sheet_name"_a = sheet, "startrow"_a = row_num);
        row_num += rows(reasons) + 4;
        step_proc.attr("to_excel")(writer, "sheet_name"_a = sheet, "startrow"_a = row_num);
    });
}

py::tuple fit(py::object self) {
    check_settings(self);
    std::shared_ptr<Context> ctx = make_context(self);
    ContextScope scope(self, ctx);
    OneBlasThread one_thread;

    // Set-up.
    Round round;
    py::list in_vars;
    double current_perf = -std::numeric_limits<double>::infinity();
    self.attr("given_large_vif_cols") = py::list();
    self.attr("given_large_pvalue_cols") = py::list();
    self.attr("coef_incorret_cols") = py::list();
    py::object fixed = self.attr("user_set_cols"), forced = self.attr("user_save_cols");
    const bool fixed_set = present(fixed);
    check_data(self, *ctx, fixed, forced, fixed_set);
    if (fixed_set) {
        for (py::handle v : fixed) in_vars.append(v);
        round.start();
        round.row[msg("Description of the round")] = msg("0082");
        round.close();
    } else if (present(forced)) {
        prepare_forced(self, ctx, forced, in_vars);
    }

    // Rounds.
    if (!fixed_set) {
        py::object iter_num = self.attr("iter_num"), measure = self.attr("measure");
        while (!round.ended) one_round(self, *ctx, round, in_vars, current_perf, iter_num, measure);
    }
    py::object clf_final = self.attr("_regression")(in_vars);
    py::list out_vars = outside(*ctx, in_vars);

    // Removal reasons.
    py::dict reasons;
    if (fixed_set) {
        for (py::handle v : out_vars) {
            py::list one;
            one.append(msg("0108"));
            reasons[v] = one;
        }
    } else if (!out_vars.empty()) {
        py::list pairs = run_phase(self, "_del_reason", out_vars, in_vars, current_perf, "3708", py::none());
        for (py::handle pair : pairs) reasons[pair[py::int_(0)]] = pair[py::int_(1)];
    }
    py::object del_reason = stepwise::reason_series(reasons);

    // Tables and the workbook.
    py::object step_proc = stepwise::round_table(round.records);
    py::object clf_stand = self.attr("_regression")(in_vars, true);
    py::tuple tables = stepwise::summary_tables(clf_final, clf_stand);
    py::object path = self.attr("results_save");
    if (!path.is_none()) write_record(path, tables[0], tables[1], del_reason, step_proc);
    return py::make_tuple(in_vars, clf_final, tables[0], tables[1], del_reason, step_proc);
}

}  // namespace

void def_fit(ClassBuilder& base) {
    base.def("fit", &fit,
             "Chooses the model variables among the columns of X by bidirectional stepwise search\n"
             "(or takes user_set_cols), printing one line per event of a round, and returns\n"
             "(in_vars, clf_final, clf_perf, clf_coef, del_reason, step_proc): the chosen variables,\n"
             "the final model, its model-information and coefficient tables (with the standardized\n"
             "coefficients), why each other column stayed out, and the record of the rounds. Writes\n"
             "the tables to the workbook results_save when it is set.");
}

}  // namespace quorvex::tessik
