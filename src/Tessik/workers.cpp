// The candidate workers, one task each, shaped for a pool: _add_var tries a
// variable entering the model, _rm_var one leaving it, _del_reason tells why a
// variable stays out of the final model. Each fits one model with _regression
// and judges it with _check (both looked up on the estimator), or, while the
// fitting kernel is in place, fits it with the kernel and judges it alike;
// none writes on the estimator. A column without spread never enters: it is
// not fitted, and its one reason says so.
#include "Tessik/tessik.hpp"

namespace quorvex::tessik {

namespace {

// The fixed text of the group-conflict reason, filled with the final model's
// variables of the candidate's group.
constexpr const char* kGroupConflict = "与变量%s存在组冲突";

// The parts of a task argument (col, (in_vars, current_perf)).
struct Task {
    py::object col, in_vars, current_perf;
};

Task unpack(py::handle args) {
    Task t;
    t.col = args[py::int_(0)];
    py::object inner = args[py::int_(1)];
    py::list parts(inner);
    if (parts.size() != 2) raise(PyExc_ValueError, msgf("3710", py::repr(inner)));
    t.in_vars = parts[0];
    t.current_perf = parts[1];
    return t;
}

// The ten results of _check, exactly ten.
py::tuple ten(const py::object& checked) {
    py::tuple out(checked);
    if (out.size() != 10) raise(PyExc_ValueError, msgf("3712", out.size()));
    return out;
}

// The six flags of a check result, all true.
bool admissible(const py::tuple& c) {
    for (int k : {0, 1, 2, 4, 6, 8}) {
        if (!py::bool_(c[k])) return false;
    }
    return true;
}

// A column of X without spread on the fitted rows (a name X lacks is left
// to the fit, which names it).
bool constant_column(py::handle self, py::handle col) {
    std::shared_ptr<Context> ctx = context_for(self);
    if (!ctx->position.contains(col)) return false;
    return ctx->constant[ctx->position[col].cast<std::size_t>()] != 0;
}

// The ten values of the candidate check of the model on `cols`, which changes
// the current model on `in_vars`: fitted by the kernel while it is in place
// (and can fit it), else by _regression and judged by _check.
py::tuple candidate_check(py::handle self, const py::list& cols, py::handle in_vars, py::handle current_perf) {
    if (kernel_in_place(self)) {
        std::shared_ptr<Context> ctx = context_for(self);
        const double current = py::float_(py::reinterpret_borrow<py::object>(current_perf)).cast<double>();
        if (auto checked = kernel_check(self, *ctx, cols, in_vars, current)) return *checked;
    }
    py::object clf = self.attr("_regression")(cols);
    return ten(self.attr("_check")(clf, cols, current_perf));
}

py::list with_first(py::handle col, py::handle in_vars) {
    py::list cols;
    cols.append(col);
    for (py::handle v : in_vars) cols.append(v);
    return cols;
}

py::tuple add_var(py::object self, py::object args) {
    const Task t = unpack(args);
    const py::tuple refused = py::make_tuple(py::none(), py::none(), t.current_perf);
    return noted(
        [&]() -> py::tuple {
            if (constant_column(self, t.col)) return refused;
            py::tuple c = candidate_check(self, with_first(t.col, t.in_vars), t.in_vars, t.current_perf);
            return admissible(c) ? py::make_tuple(t.col, py::none(), c[3]) : refused;
        },
        [&] { return msgf("1074", t.in_vars, t.col); });
}

py::tuple rm_var(py::object self, py::object args) {
    const Task t = unpack(args);
    return noted(
        [&]() -> py::tuple {
            const py::tuple refused = py::make_tuple(py::none(), t.current_perf);
            py::object forced = self.attr("user_save_cols");
            if (!forced.is_none() && forced.contains(t.col)) return refused;
            py::list cols;
            for (py::handle v : t.in_vars) {
                if (!v.equal(t.col)) cols.append(v);
            }
            py::tuple c = candidate_check(self, cols, t.in_vars, t.current_perf);
            return admissible(c) ? py::make_tuple(t.col, c[3]) : refused;
        },
        [&] { return msgf("1075", t.in_vars, t.col); });
}

// The final model's variables of col's group (they conflict with it),
// joined by ",".
py::str group_members(py::handle self, py::handle col, py::handle ex_group) {
    std::optional<core::GroupFormat> format = group_format(self.attr("exc_group"));
    const std::string text = py::str(col);
    std::string group = text;
    if (format) group = std::string(core::group_of(text, format->separator, format->first).value_or(text));
    py::list members(ex_group[py::str(group)]);
    for (std::size_t k = 0; k < members.size(); ++k) {
        if (py::reinterpret_borrow<py::object>(col).equal(members[k])) {
            members.attr("pop")(k);
            break;
        }
    }
    return py::str(",").attr("join")(members);
}

py::tuple del_reason(py::object self, py::object args) {
    const Task t = unpack(args);
    py::list reasons;
    std::optional<py::tuple> checked = noted(
        [&]() -> std::optional<py::tuple> {
            if (constant_column(self, t.col)) return std::nullopt;
            return candidate_check(self, with_first(t.col, t.in_vars), t.in_vars, t.current_perf);
        },
        [&] { return msgf("0110", t.col, t.in_vars); });
    if (!checked) {
        reasons.append(msg("3281"));
        return py::make_tuple(t.col, reasons);
    }
    const py::tuple& c = *checked;
    py::object measure = self.attr("measure");
    if (!py::bool_(c[2])) {
        const double perf = py::float_(c[3]).cast<double>(), current = py::float_(t.current_perf).cast<double>();
        if (stepwise::is_criterion(measure)) {
            reasons.append(msgf("0076", measure, py::float_(-perf), py::float_(-current)));
        } else {
            reasons.append(msgf("0077", measure, c[3], t.current_perf));
        }
    }
    if (!py::bool_(c[4])) reasons.append(msgf("0078", c[5], self.attr("vif_max")));
    if (!py::bool_(c[6])) reasons.append(msgf("0079", c[7], self.attr("corr_max")));
    if (!py::bool_(c[1])) reasons.append(msgf("0080", self.attr("pvalue_max")));
    if (!py::bool_(c[0])) reasons.append(msg("0081"));
    if (!py::bool_(c[8])) reasons.append(py::str(kGroupConflict).attr("__mod__")(group_members(self, t.col, c[9])));
    if (reasons.empty()) reasons.append(msg("0140"));
    return py::make_tuple(t.col, reasons);
}

}  // namespace

void def_workers(ClassBuilder& base) {
    base.def("_add_var", &add_var, "args"_a,
             "Tries args[0] entering the model args[1][0] (current measure args[1][1]): the model\n"
             "on [args[0], *in_vars] is fitted and checked; (col, None, its measure) when every\n"
             "check passes, else (None, None, current measure).");
    base.def("_rm_var", &rm_var, "args"_a,
             "Tries args[0] leaving the model args[1][0] (current measure args[1][1]): (col, the\n"
             "measure without it) when the smaller model passes every check, else (None, current\n"
             "measure); a forced variable never leaves and is not fitted.");
    base.def("_del_reason", &del_reason, "args"_a,
             "Why args[0] stays out of the final model args[1][0] (its measure args[1][1]):\n"
             "(col, reasons), one text per check the model with it added fails, in the order\n"
             "measure, VIF, correlation, p-value, sign, group; or the one text that every check\n"
             "passes.");
}

}  // namespace quorvex::tessik
