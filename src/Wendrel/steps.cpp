// The candidate steps of a round: the forward step tries every variable
// outside the model, the backward step every non-forced model variable; each
// candidate model is fitted and checked, and the admissible one with the
// highest measure wins (among equals the last tried). The methods make their
// calls by method lookup (_add_one_var, _fit, _check, ...); judge() is the
// same candidate work on the data of a fit, for the search on the kernel.
#include "Wendrel/wendrel.hpp"

namespace quorvex::wendrel {

namespace {

// The best of the admissible candidates tried so far: the highest measure,
// the last tried among equals.
struct Best {
    py::object col = py::none(), perf = py::none();

    void offer(py::handle candidate, const py::object& measure) {
        if (measure.is_none()) return;
        if (!perf.is_none()) {
            const int r = PyObject_RichCompareBool(measure.ptr(), perf.ptr(), Py_GE);
            if (r < 0) throw py::error_already_set();
            if (r == 0) return;
        }
        col = py::reinterpret_borrow<py::object>(candidate);
        perf = measure;
    }
    py::tuple result() const { return py::make_tuple(col, perf); }
};

// The measure of an admissible check record, None otherwise: an outcome
// ("check_" entry) equal to False rejects.
py::object admitted(py::handle record) {
    for (auto item : py::reinterpret_borrow<py::dict>(record)) {
        const std::string key = py::str(item.first);
        if (key.rfind("check_", 0) == 0 && py::reinterpret_borrow<py::object>(item.second).equal(py::bool_(false)))
            return py::none();
    }
    return record["perf"];
}

// The columns of X (a candidate frame) and its weights as the kernel's
// singularity test reads them; `entering`: also whether that column has no
// spread on the rows the fit uses.
struct CandidateFrame {
    Data d;
    CandidateFrame(py::handle X, py::handle sample_weight) {
        set_columns(d, X);
        d.w = aligned_rows(sample_weight, X, "sample_weight", "X", kRowPairing);
        ArrayF64 weights(0);
        if (!d.w.is_none()) weights = as_f64(d.w, "sample_weight");
        d.constant = stepwise::constant_columns(d.train, d.w.is_none() ? nullptr : weights.data());
    }
    std::vector<std::size_t> all() const {
        std::vector<std::size_t> cols(d.train.cols);
        for (std::size_t j = 0; j < cols.size(); ++j) cols[j] = j;
        return cols;
    }
};

// _fit, then _check, of one candidate frame; None when a check fails.
py::object fit_and_check(py::handle self, py::handle curr_perf, py::handle X, py::handle y, py::handle sample_weight,
                         py::handle fit_args, py::handle X_val, py::handle y_val, py::handle sample_weight_val,
                         py::handle val_args) {
    py::object model = self.attr("_fit")(X, y, sample_weight, fit_args);
    return admitted(self.attr("_check")(curr_perf, model, X, X_val, y_val, sample_weight_val, val_args));
}

// A new list of the items of a sequence (py::list(list) would share the list).
py::list copy_of(py::handle items) {
    PyObject* copy = PySequence_List(items.ptr());
    if (!copy) throw py::error_already_set();
    return py::reinterpret_steal<py::list>(copy);
}

py::object columns_without(py::handle columns, py::handle col) {
    py::list out;
    for (py::handle c : columns) {
        if (!c.equal(col)) out.append(c);
    }
    return out;
}

// ---------------------------------------------------------------- methods

py::object add_one_var_method(py::object self, py::object curr_perf, py::object X, py::object y,
                              py::object sample_weight, py::object fit_args, py::object X_val, py::object y_val,
                              py::object sample_weight_val, py::object val_args) {
    stepwise::require_frame(X, "X");
    py::list columns(X.attr("columns"));
    if (columns.empty()) raise(PyExc_ValueError, msgf("3303", "X"));
    return noted(
        [&]() -> py::object {
            CandidateFrame frame(X, sample_weight);
            if (frame.d.constant.back() || singular_columns(frame.d, frame.all())) return py::none();
            return fit_and_check(self, curr_perf, X, y, sample_weight, fit_args, X_val, y_val, sample_weight_val,
                                 val_args);
        },
        [&] { return msgf("1074", columns, columns[columns.size() - 1]); });
}

py::object rm_one_var_method(py::object self, py::object curr_perf, py::object to_col, py::object X, py::object y,
                             py::object sample_weight, py::object fit_args, py::object X_val, py::object y_val,
                             py::object sample_weight_val, py::object val_args) {
    stepwise::require_frame(X, "X");
    return noted(
        [&]() -> py::object {
            CandidateFrame frame(X, sample_weight);
            if (singular_columns(frame.d, frame.all())) return py::none();
            return fit_and_check(self, curr_perf, X, y, sample_weight, fit_args, X_val, y_val, sample_weight_val,
                                 val_args);
        },
        [&] { return msgf("1075", py::list(X.attr("columns")), to_col); });
}

py::tuple add_var_method(py::object self, py::object curr_perf, py::object in_vars, py::object out_vars,
                         py::object X, py::object y, py::object sample_weight, py::object fit_args,
                         py::object X_val, py::object y_val, py::object sample_weight_val, py::object val_args) {
    Best best;
    py::object add_one_var = self.attr("_add_one_var");
    for (py::handle col : out_vars) {
        py::list cols = copy_of(in_vars);
        cols.append(col);
        best.offer(col, add_one_var(curr_perf, X.attr("__getitem__")(cols), y, sample_weight, fit_args,
                                    X_val.attr("__getitem__")(cols), y_val, sample_weight_val, val_args));
    }
    return best.result();
}

py::tuple rm_var_method(py::object self, py::object curr_perf, py::object X, py::object y, py::object sample_weight,
                        py::object fit_args, py::object X_val, py::object y_val, py::object sample_weight_val,
                        py::object val_args) {
    py::object forced = self.attr("user_save_cols");
    Best best;
    py::object rm_one_var = self.attr("_rm_one_var");
    py::object columns = X.attr("columns");
    for (py::handle col : columns) {
        if (stepwise::named_in(forced, col)) continue;
        py::object rest = columns_without(columns, col);
        best.offer(col, rm_one_var(curr_perf, col, X.attr("__getitem__")(rest), y, sample_weight, fit_args,
                                   X_val.attr("__getitem__")(rest), y_val, sample_weight_val, val_args));
    }
    return best.result();
}

}  // namespace

std::optional<double> judge(Rules& r, Data& d, const std::vector<std::size_t>& cols, double curr_perf,
                            std::optional<std::size_t> fresh) {
    if (fresh && d.constant[*fresh]) return std::nullopt;
    if (singular_columns(d, cols)) return std::nullopt;
    py::object model = fit_columns(d, cols);
    CheckRecord rec = run_checks(r, d, model, cols, curr_perf, false);
    if (!rec.admissible()) return std::nullopt;
    return rec.perf_value;
}

void def_steps(ClassBuilder& base) {
    base.def("_add_one_var", &add_one_var_method, "curr_perf"_a, "X"_a, "y"_a, "sample_weight"_a, "fit_args"_a,
             "X_val"_a, "y_val"_a, "sample_weight_val"_a, "val_args"_a,
             "The measure of the model on X's columns (the entering variable last) when it\n"
             "passes every check (self._fit, then self._check), else None. A column without\n"
             "spread never enters, nor one with which the columns would be linearly\n"
             "dependent (a singular fit).");
    base.def("_add_var", &add_var_method, "curr_perf"_a, "in_vars"_a, "out_vars"_a, "X"_a, "y"_a,
             "sample_weight"_a, "fit_args"_a, "X_val"_a, "y_val"_a, "sample_weight_val"_a, "val_args"_a,
             "(variable, measure) of the best admissible addition of one of out_vars to\n"
             "in_vars (self._add_one_var each; the last tried among equal measures), or\n"
             "(None, None).");
    base.def("_rm_one_var", &rm_one_var_method, "curr_perf"_a, "to_col"_a, "X"_a, "y"_a, "sample_weight"_a,
             "fit_args"_a, "X_val"_a, "y_val"_a, "sample_weight_val"_a, "val_args"_a,
             "The measure of the model on X's columns (to_col taken out) when it passes every\n"
             "check (self._fit, then self._check), else None.");
    base.def("_rm_var", &rm_var_method, "curr_perf"_a, "X"_a, "y"_a, "sample_weight"_a, "fit_args"_a, "X_val"_a,
             "y_val"_a, "sample_weight_val"_a, "val_args"_a,
             "(variable, measure) of the best admissible removal of a non-forced column of X\n"
             "(self._rm_one_var each; the one that entered last among equal measures), or\n"
             "(None, None).");
}

}  // namespace quorvex::wendrel
