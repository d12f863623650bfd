// The fixed-variable model: with user_set_cols the estimator fits exactly
// those variables, searches nothing, and gives every other column the one
// reason that it is not among them.
#include "Wendrel/wendrel.hpp"

namespace quorvex::wendrel {

namespace {

py::tuple set_cols_method(py::object self, py::object X, py::object y, py::object sample_weight,
                          py::object fit_args, py::object out_vars) {
    return set_cols(self, X, y, sample_weight, fit_args, out_vars, true);
}

}  // namespace

py::tuple set_cols(py::handle self, py::handle X, py::handle y, py::handle sample_weight, py::handle fit_args,
                   py::handle out_vars, bool recode) {
    const Kind kind = kind_of(self);
    py::dict record;
    record[msg("Round")] = py::int_(1);
    record[msg("Description of the round")] = msg("0082");
    py::list records;
    records.append(regression::record_series(record));
    py::object model = fit_frame(self, kind, X, y, sample_weight, fit_args, false, recode);
    py::object stand = fit_frame(self, kind, X, y, sample_weight, fit_args, true, recode);
    py::object step_proc = regression::round_table(records);
    py::tuple tables = regression::summary_tables(model, stand);
    py::dict reasons;
    for (py::handle col : out_vars) {
        py::list one;
        one.append(msg("0108"));
        reasons[col] = one;
    }
    return py::make_tuple(self.attr("user_set_cols"), model, tables[0], tables[1], regression::reason_series(reasons),
                          step_proc);
}

void def_fixed(ClassBuilder& base) {
    base.def("_set_cols", &set_cols_method, "X"_a, "y"_a, "sample_weight"_a, "fit_args"_a, "out_vars"_a,
             "The model on exactly the columns of X (the fixed variables): (user_set_cols,\n"
             "model, perf, coef, del_reasons, step_proc), every name of out_vars with the one\n"
             "reason that it is not a fixed variable.");
}

}  // namespace quorvex::wendrel
