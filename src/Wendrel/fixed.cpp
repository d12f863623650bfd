// The fixed-variable model: with user_set_cols the estimator fits exactly
// those variables, searches nothing, and gives every other column the one
// reason that it is not among them.
#include "Wendrel/wendrel.hpp"

namespace quorvex::wendrel {

// Builds a single round record, then fits the model twice through self._fit, once plain and once
// on z-scores. Both fits are summarised together and every column of out_vars is listed with its
// one reason.
py::tuple set_cols(py::handle self, py::handle X, py::handle y, py::handle sample_weight, py::handle fit_args,
                   py::handle out_vars) {
    py::dict record;
    record[msg("Round")] = py::int_(1);
    record[msg("Description of the round")] = msg("0082");
    py::list records;
    records.append(stepwise::record_series(record));
    py::object fit = self.attr("_fit");
    py::object model = fit(X, y, sample_weight, fit_args);
    // The fifth positional argument is standardized, so this is the z-score fit that supplies the
    // standardized coefficients.
    py::object stand = fit(X, y, sample_weight, fit_args, true);
    py::object step_proc = stepwise::round_table(records);
    auto [perf, coef] = self.attr("_estimator_summ")(model, stand).cast<std::pair<py::object, py::object>>();
    py::dict reasons;
    // A column named twice in out_vars keeps a single entry, because the dict key repeats.
    for (py::handle col : out_vars) {
        py::list one;
        one.append(msg("0108"));
        reasons[col] = one;
    }
    // The tuple order follows the docstring: user_set_cols, model, perf, coef, del_reasons,
    // step_proc.
    return py::make_tuple(self.attr("user_set_cols"), model, perf, coef, stepwise::reason_series(reasons),
                          step_proc);
}

void def_fixed(ClassBuilder& base) {
    base.def("_set_cols", &set_cols, "X"_a, "y"_a, "sample_weight"_a, "fit_args"_a, "out_vars"_a,
             "The model on exactly the columns of X (the fixed variables, self._fit plain and\n"
             "on z-scores, self._estimator_summ): (user_set_cols, model, perf, coef,\n"
             "del_reasons, step_proc), every name of out_vars with the one reason that it is\n"
             "not a fixed variable.");
}

}  // namespace quorvex::wendrel
