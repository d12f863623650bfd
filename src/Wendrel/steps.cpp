// The candidate steps of a round: the forward step tries every variable
// outside the model, the backward step every non-forced model variable; each
// candidate model is fitted and checked, and the admissible one with the
// highest measure wins (among equals the last tried).
#include "Wendrel/wendrel.hpp"

namespace quorvex::wendrel {

namespace {

std::vector<std::size_t> all_columns(const Data& d) {
    std::vector<std::size_t> cols(d.train.cols);
    for (std::size_t j = 0; j < cols.size(); ++j) cols[j] = j;
    return cols;
}

py::object optional_perf(const std::optional<double>& perf) {
    return perf ? py::object(py::float_(*perf)) : py::object(py::none());
}

py::tuple step_result(const Data& d, const Step& s) {
    if (!s.col) return py::make_tuple(py::none(), py::none());
    return py::make_tuple(d.names[*s.col], py::float_(s.perf));
}

std::optional<double> judge_added(Rules& r, Data& d, const std::vector<std::size_t>& cols, double curr_perf) {
    return noted([&] { return judge(r, d, cols, curr_perf, cols.back()); },
                 [&] { return msgf("1074", d.labels_of(cols), d.names[cols.back()]); });
}

std::optional<double> judge_removed(Rules& r, Data& d, const std::vector<std::size_t>& cols, std::size_t removed,
                                    double curr_perf) {
    return noted([&] { return judge(r, d, cols, curr_perf, std::nullopt); },
                 [&] { return msgf("1075", d.labels_of(cols), d.names[removed]); });
}

// ---------------------------------------------------------------- methods

py::tuple add_var_method(py::object self, py::object curr_perf, py::object in_vars, py::object out_vars,
                         py::object X, py::object y, py::object sample_weight, py::object fit_args,
                         py::object X_val, py::object y_val, py::object sample_weight_val, py::object val_args) {
    Data d;
    Rules r = set_direct(d, self, X, y, sample_weight, fit_args, X_val, y_val, sample_weight_val, val_args);
    Step s = add_var(r, d, curr_perf.cast<double>(), d.columns_of(in_vars), d.columns_of(out_vars));
    return step_result(d, s);
}

py::object add_one_var_method(py::object self, py::object curr_perf, py::object X, py::object y,
                              py::object sample_weight, py::object fit_args, py::object X_val, py::object y_val,
                              py::object sample_weight_val, py::object val_args) {
    Data d;
    Rules r = set_direct(d, self, X, y, sample_weight, fit_args, X_val, y_val, sample_weight_val, val_args);
    std::vector<std::size_t> cols = all_columns(d);
    if (cols.empty()) raise(PyExc_ValueError, msgf("3303", "X"));
    return optional_perf(judge_added(r, d, cols, curr_perf.cast<double>()));
}

py::tuple rm_var_method(py::object self, py::object curr_perf, py::object X, py::object y, py::object sample_weight,
                        py::object fit_args, py::object X_val, py::object y_val, py::object sample_weight_val,
                        py::object val_args) {
    Data d;
    Rules r = set_direct(d, self, X, y, sample_weight, fit_args, X_val, y_val, sample_weight_val, val_args);
    return step_result(d, rm_var(r, d, curr_perf.cast<double>(), all_columns(d)));
}

py::object rm_one_var_method(py::object self, py::object curr_perf, py::object to_col, py::object X, py::object y,
                             py::object sample_weight, py::object fit_args, py::object X_val, py::object y_val,
                             py::object sample_weight_val, py::object val_args) {
    Data d;
    Rules r = set_direct(d, self, X, y, sample_weight, fit_args, X_val, y_val, sample_weight_val, val_args);
    return optional_perf(noted([&] { return judge(r, d, all_columns(d), curr_perf.cast<double>(), std::nullopt); },
                               [&] { return msgf("1075", d.names, to_col); }));
}

}  // namespace

std::optional<double> judge(Rules& r, Data& d, const std::vector<std::size_t>& cols, double curr_perf,
                            std::optional<std::size_t> fresh) {
    if (fresh && d.constant[*fresh]) return std::nullopt;
    py::object model = fit_columns(d, cols);
    CheckRecord rec = run_checks(r, d, model, cols, curr_perf, false);
    if (!rec.admissible()) return std::nullopt;
    return rec.perf_value;
}

Step add_var(Rules& r, Data& d, double curr_perf, const std::vector<std::size_t>& in,
             const std::vector<std::size_t>& out) {
    Step best;
    for (std::size_t v : out) {
        std::vector<std::size_t> cols = in;
        cols.push_back(v);
        std::optional<double> perf = judge_added(r, d, cols, curr_perf);
        if (perf && (!best.col || *perf >= best.perf)) best = {v, *perf};
    }
    return best;
}

Step rm_var(Rules& r, Data& d, double curr_perf, const std::vector<std::size_t>& in) {
    Step best;
    for (std::size_t k = 0; k < in.size(); ++k) {
        if (py::bool_(r.forced.attr("__contains__")(d.names[in[k]]))) continue;
        std::vector<std::size_t> cols;
        for (std::size_t m = 0; m < in.size(); ++m) {
            if (m != k) cols.push_back(in[m]);
        }
        std::optional<double> perf = judge_removed(r, d, cols, in[k], curr_perf);
        if (perf && (!best.col || *perf >= best.perf)) best = {in[k], *perf};
    }
    return best;
}

void def_steps(ClassBuilder& base) {
    base.def("_add_one_var", &add_one_var_method, "curr_perf"_a, "X"_a, "y"_a, "sample_weight"_a, "fit_args"_a,
             "X_val"_a, "y_val"_a, "sample_weight_val"_a, "val_args"_a,
             "The measure of the model on X's columns (the entering variable last) when it\n"
             "passes every check, else None. A column without spread never enters.");
    base.def("_add_var", &add_var_method, "curr_perf"_a, "in_vars"_a, "out_vars"_a, "X"_a, "y"_a,
             "sample_weight"_a, "fit_args"_a, "X_val"_a, "y_val"_a, "sample_weight_val"_a, "val_args"_a,
             "(variable, measure) of the best admissible addition of one of out_vars to\n"
             "in_vars (the last tried among equal measures), or (None, None).");
    base.def("_rm_one_var", &rm_one_var_method, "curr_perf"_a, "to_col"_a, "X"_a, "y"_a, "sample_weight"_a,
             "fit_args"_a, "X_val"_a, "y_val"_a, "sample_weight_val"_a, "val_args"_a,
             "The measure of the model on X's columns (to_col taken out) when it passes every\n"
             "check, else None.");
    base.def("_rm_var", &rm_var_method, "curr_perf"_a, "X"_a, "y"_a, "sample_weight"_a, "fit_args"_a, "X_val"_a,
             "y_val"_a, "sample_weight_val"_a, "val_args"_a,
             "(variable, measure) of the best admissible removal of a non-forced column of X\n"
             "(the one that entered last among equal measures), or (None, None).");
}

}  // namespace quorvex::wendrel
