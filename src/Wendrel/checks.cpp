// The six admissibility checks of a candidate model, in their order: signs,
// p-values, group quotas, the measure, the VIF and the correlations. A limit
// of None switches its check off; a value equal to its limit passes; only
// the measure must improve strictly.
#include <cmath>

#include "Wendrel/wendrel.hpp"
#include "core/around.hpp"

namespace quorvex::wendrel {

namespace {

// Wraps a double as a Python float, so a NaN result reaches Python as float('nan') and not as
// None.
py::object number(double v) { return py::float_(v); }

// Lists the indices 0 to cols-1 of the training block. For example, three columns give {0, 1, 2},
// so the Python-facing VIF and correlation checks cover every column of the X they receive.
std::vector<std::size_t> all_columns(const Data& d) {
    std::vector<std::size_t> cols(d.train.cols);
    for (std::size_t j = 0; j < cols.size(); ++j) cols[j] = j;
    return cols;
}

// ---------------------------------------------------------------- methods

py::object check_sign_method(py::object self, py::object estimator) {
    // Only the sign settings are read. r.signs is false when coef_sign is None or empty, and then
    // the check passes without reading the estimator's parameters at all.
    Rules r = read_rules(self, kSign);
    if (!r.signs) return py::bool_(true);
    // The flag is false here and true in the p-value check, matching run_checks, which passes
    // whether pvalue_max is set.
    return py::bool_(check_sign(r, stepwise::read_params(estimator, false)));
}

py::object check_pvalue_method(py::object self, py::object estimator) {
    Rules r = read_rules(self, kPvalue);
    if (!r.pvalue_max) return py::bool_(true);
    return py::bool_(check_pvalue(r, stepwise::read_params(estimator, true)));
}

// Builds Params from names alone, with "const" placed first. check_group starts at index 1 and
// skips the constant, so the estimator's own names must follow it.
py::object check_group_method(py::object self, py::object estimator) {
    Rules r = read_rules(self, kGroup);
    if (!r.groups) return py::bool_(true);
    stepwise::Params p;
    p.names = py::list();
    p.names.append(py::str("const"));
    for (py::handle col : service("_estimator_cols")(estimator)) p.names.append(col);
    return py::bool_(check_group(r, p));
}

py::tuple check_perf_method(py::object self, py::object curr_perf, py::object estimator, py::object X_val,
                            py::object y_val, py::object sample_weight_val, py::object val_args) {
    // _perf is looked up on self, so a Python-side replacement is used. The comparison is a strict
    // greater-than, so a measure equal to curr_perf fails.
    py::object perf = self.attr("_perf")(estimator, X_val, y_val, sample_weight_val, val_args);
    // PyObject_RichCompare returns a new reference or null on error. The result is handed over
    // with reinterpret_steal unconverted, so it may be any object the comparison yields, not only
    // a bool.
    PyObject* better = PyObject_RichCompare(perf.ptr(), curr_perf.ptr(), Py_GT);
    if (!better) throw py::error_already_set();
    return py::make_tuple(py::reinterpret_steal<py::object>(better), perf);
}

// Each call builds a fresh Data from X, and set_columns computes its correlations before check_vif
// reads d.corr.
py::tuple check_vif_method(py::object self, py::object X) {
    Rules r = read_rules(self, kVif);
    Data d;
    set_columns(d, X);
    auto [ok, largest] = check_vif(r, d, all_columns(d));
    return py::make_tuple(py::bool_(ok), largest);
}

py::tuple check_corr_method(py::object self, py::object X) {
    Rules r = read_rules(self, kCorr);
    Data d;
    set_columns(d, X);
    auto [ok, largest] = check_corr(r, d, all_columns(d));
    return py::make_tuple(py::bool_(ok), largest);
}

// The six checks by method lookup, in their order; the record ends with the
// first outcome equal to False unless check_all.
py::dict check_method(py::object self, py::object curr_perf, py::object estimator, py::object X, py::object X_val,
                      py::object y_val, py::object sample_weight_val, py::object val_args, py::object check_all) {
    // Anything not equal to False turns on all the checks. check_all=None or 1 runs all six, but 0
    // compares equal to False and stops at the first failure.
    const bool all = !check_all.equal(py::bool_(false));
    py::dict rec;
    // A recorded outcome stops the run only when it compares equal to False, so a NumPy False
    // stops it too.
    auto stop = [&](const char* key) { return !all && py::object(rec[key]).equal(py::bool_(false)); };
    // Each check is reached through self.attr rather than the C++ function, so overrides of
    // _check_sign and the others on the Python side take effect here.
    rec["check_sign"] = self.attr("_check_sign")(estimator);
    if (stop("check_sign")) return rec;
    rec["check_pvalue"] = self.attr("_check_pvalue")(estimator);
    if (stop("check_pvalue")) return rec;
    rec["check_group"] = self.attr("_check_group")(estimator);
    if (stop("check_group")) return rec;
    // The measure is stored under "perf" before the stop test, so the record keeps it even when
    // check_perf fails.
    auto [perf_ok, perf] = self.attr("_check_perf")(curr_perf, estimator, X_val, y_val, sample_weight_val, val_args)
                               .cast<std::pair<py::object, py::object>>();
    rec["check_perf"] = perf_ok;
    rec["perf"] = perf;
    if (stop("check_perf")) return rec;
    auto [vif_ok, vif] = self.attr("_check_vif")(X).cast<std::pair<py::object, py::object>>();
    rec["check_vif"] = vif_ok;
    rec["vif_max"] = vif;
    if (stop("check_vif")) return rec;
    auto [corr_ok, corr] = self.attr("_check_corr")(X).cast<std::pair<py::object, py::object>>();
    rec["check_corr"] = corr_ok;
    rec["corr_max"] = corr;
    return rec;
}

}  // namespace

// Caches parse_x_group's answer per column in r.group_of, None answers included. Each column is
// therefore parsed once for the life of this Rules object.
py::object group_of(Rules& r, py::handle col) {
    if (r.group_of.contains(col)) return r.group_of[col];
    py::object group = service("parse_x_group")(col, r.gsplit, r.gindex);
    r.group_of[col] = group;
    return group;
}

// parts is a bit mask, and only the attributes of the selected checks are read; kind is always
// read. So a call for kSign never touches vif_max or cnt_in_group.
Rules read_rules(py::handle self, unsigned parts) {
    Rules r;
    r.kind = kind_of(self);
    if (parts & kMeasure) {
        r.measure = self.attr("measure");
        r.measure_frac = self.attr("measure_frac");
    }
    if (parts & kSign) {
        py::object signs = self.attr("coef_sign");
        // coef_pos and coef_neg are read only when signs apply. prepare_signs sets both from
        // coef_sign.
        r.signs = !signs.is_none() && py::len(signs) > 0;
        if (r.signs) {
            r.coef_pos = self.attr("coef_pos");
            r.coef_neg = self.attr("coef_neg");
            r.sign_exempt = self.attr("coef_incorret_cols");
        }
    }
    if (parts & kPvalue) {
        r.pvalue_max = stepwise::optional_number(self, "pvalue_max");
        // The exempt columns are read only when pvalue_max is set, so they are never consulted for
        // a switched-off check.
        if (r.pvalue_max) r.pvalue_exempt = self.attr("given_large_pvalue_cols");
    }
    if (parts & kGroup) {
        py::object quotas = self.attr("cnt_in_group");
        // Grouping needs X_group_format and a non-empty cnt_in_group. gsplit and gindex exist only
        // when regression_init saw an X_group_format, and this condition ensures one was given
        // before they are read.
        r.groups = !self.attr("X_group_format").is_none() && !quotas.is_none() && py::len(quotas) > 0;
        if (r.groups) {
            r.cnt_in_group = quotas;
            r.gsplit = self.attr("gsplit");
            r.gindex = self.attr("gindex");
        }
    }
    if (parts & kVif) {
        r.vif_max = stepwise::optional_number(self, "vif_max");
        if (r.vif_max) {
            r.vif_exempt = self.attr("given_large_vif_cols");
            // A vif_service of None makes check_vif use the built-in computation on the
            // correlations; otherwise the service gets the frame.
            r.vif_service = replaced_vif();
        }
    }
    if (parts & (kVif | kCorr)) {
        py::object forced = self.attr("user_save_cols");
        // The forced columns serve both VIF and correlations. A None user_save_cols becomes an
        // empty list, so check_corr's lookups always have a list.
        r.forced = forced.is_none() ? py::list() : py::list(forced);
    }
    if (parts & kCorr) r.corr_max = stepwise::optional_number(self, "corr_max");
    return r;
}

bool check_sign(Rules& r, const stepwise::Params& p) {
    // The switch test is repeated here because run_checks calls this function directly, not
    // through the method wrapper.
    if (!r.signs) return true;
    return stepwise::signs_hold(p, r.coef_pos, r.coef_neg, r.sign_exempt);
}

bool check_pvalue(Rules& r, const stepwise::Params& p) {
    if (!r.pvalue_max) return true;
    return stepwise::pvalues_hold(p, *r.pvalue_max, r.pvalue_exempt);
}

bool check_group(Rules& r, const stepwise::Params& p) {
    if (!r.groups) return true;
    py::dict counts;
    // Starts at 1 to skip the constant's name at position 0.
    for (std::size_t k = 1; k < p.names.size(); ++k) {
        py::object group = group_of(r, p.names[k]);
        // Names with no group, or whose group has no quota, are not counted.
        if (group.is_none() || !r.cnt_in_group.contains(group)) continue;
        // Counts live in a Python dict keyed by group, and the check exits at the first group over
        // its quota. For example, with quotas {'a': 2} and names const, x_a, y_a, z_a, the counts
        // run 1, 2, 3, and the third exceeds 2, so the result is false.
        py::int_ count(counts.contains(group) ? counts[group].cast<long long>() + 1 : 1);
        counts[group] = count;
        // A count equal to its quota passes.
        if (count > r.cnt_in_group[group]) return false;
    }
    return true;
}

std::pair<bool, py::object> check_vif(Rules& r, Data& d, const std::vector<std::size_t>& cols) {
    if (!r.vif_max) return {true, py::none()};
    // With fewer than two columns there is nothing to compare, and the largest value is reported
    // as the int 0.
    if (cols.size() < 2) return {true, py::int_(0)};
    std::vector<double> factors;
    py::list labels;
    // Without a replacement service, the factors come from the stored correlations with the GIL
    // released. complete() chooses between core::vif and core::vif_complete_rows.
    if (r.vif_service.is_none()) {
        labels = d.labels_of(cols);
        py::gil_scoped_release free;
        factors = d.corr->complete() ? core::vif(*d.corr, cols) : core::vif_complete_rows(*d.corr, cols);
    } else {
        // The replacement service receives X cut to the columns' labels. It must return a table
        // with a "VIF Factor" column, and the labels are taken from its index, so they pair with
        // the factors by position.
        py::object table = r.vif_service(d.X.attr("__getitem__")(d.labels_of(cols)));
        ArrayF64 values = as_f64(table[py::str("VIF Factor")], "VIF Factor");
        factors.assign(values.data(), values.data() + values.size());
        labels = py::list(table.attr("index"));
    }
    // largest starts as NaN, and exempt labels and NaN factors are skipped. For example, factors
    // [2.1, NaN, 4.0] with the 4.0 column exempt give 2.1.
    double largest = NAN;
    for (std::size_t k = 0; k < factors.size(); ++k) {
        if (py::bool_(r.vif_exempt.attr("__contains__")(labels[k]))) continue;
        if (!std::isnan(factors[k]) && (std::isnan(largest) || factors[k] > largest)) largest = factors[k];
    }
    return {largest <= *r.vif_max, number(largest)};
}

std::pair<bool, py::object> check_corr(Rules& r, Data& d, const std::vector<std::size_t>& cols) {
    if (!r.corr_max) return {true, py::none()};
    if (cols.size() < 2) return {true, py::int_(0)};
    if (cols.size() == r.forced.size()) return {true, py::none()};
    // One flag per position, set to 1 when the column's name is in user_save_cols. max_correlation
    // receives the flags alongside the columns.
    std::vector<char> forced(cols.size());
    for (std::size_t k = 0; k < cols.size(); ++k)
        forced[k] = py::bool_(r.forced.attr("__contains__")(d.names[cols[k]])) ? 1 : 0;
    double largest;
    {
        // The GIL is released only around the pure C++ computation, and the Python float is built
        // after it is reacquired.
        py::gil_scoped_release free;
        // The maximum is rounded to 4 decimals before the comparison. So 0.70004 becomes 0.7 and
        // passes a corr_max of 0.7.
        largest = core::around(core::max_correlation(*d.corr, cols, forced), 4);
    }
    return {largest <= *r.corr_max, number(largest)};
}

CheckRecord run_checks(Rules& r, Data& d, py::handle estimator, const std::vector<std::size_t>& cols,
                       double curr_perf, bool check_all) {
    CheckRecord rec;
    // The parameters are read once and shared by the sign, p-value and group checks. p-values are
    // requested only when pvalue_max is set.
    stepwise::Params p = stepwise::read_params(estimator, r.pvalue_max.has_value());
    rec.sign = check_sign(r, p);
    // An early return leaves the later outcomes empty. to_dict then omits their keys and
    // admissible ignores them.
    if (!*rec.sign && !check_all) return rec;
    rec.pvalue = check_pvalue(r, p);
    if (!*rec.pvalue && !check_all) return rec;
    rec.group = check_group(r, p);
    if (!*rec.group && !check_all) return rec;
    // perf_value is stored before the strict comparison, so to_dict reports it whether or not the
    // check passed.
    rec.perf_value = measure(r, d, estimator, cols);
    rec.perf = rec.perf_value > curr_perf;
    if (!*rec.perf && !check_all) return rec;
    auto [vif_ok, vif_value] = check_vif(r, d, cols);
    rec.vif = vif_ok;
    rec.vif_value = vif_value;
    if (!vif_ok && !check_all) return rec;
    auto [corr_ok, corr_value] = check_corr(r, d, cols);
    rec.corr = corr_ok;
    rec.corr_value = corr_value;
    return rec;
}

// Unset outcomes count as passes. A record cut short is still rejected by the failure it ends
// with.
bool CheckRecord::admissible() const {
    for (const auto* outcome : {&sign, &pvalue, &group, &perf, &vif, &corr}) {
        if (outcome->has_value() && !**outcome) return false;
    }
    return true;
}

// Uses the same keys as check_method, so records made in C++ and in Python read alike. Only checks
// that ran appear.
py::dict CheckRecord::to_dict() const {
    py::dict rec;
    if (sign) rec["check_sign"] = py::bool_(*sign);
    if (pvalue) rec["check_pvalue"] = py::bool_(*pvalue);
    if (group) rec["check_group"] = py::bool_(*group);
    if (perf) {
        rec["check_perf"] = py::bool_(*perf);
        rec["perf"] = number(perf_value);
    }
    if (vif) {
        rec["check_vif"] = py::bool_(*vif);
        rec["vif_max"] = vif_value;
    }
    if (corr) {
        rec["check_corr"] = py::bool_(*corr);
        rec["corr_max"] = corr_value;
    }
    return rec;
}

// Registers the Python-facing wrappers. _check defaults check_all to False, stopping at the first
// failure.
void def_checks(ClassBuilder& base) {
    base.def("_check_perf", &check_perf_method, "curr_perf"_a, "estimator_"_a, "X_val"_a, "y_val"_a,
             "sample_weight_val"_a, "val_args"_a,
             "(measure > curr_perf, measure): whether the model beats the current measure\n"
             "(the measure by self._perf).");
    base.def("_check_sign", &check_sign_method, "estimator_"_a,
             "Whether every coefficient named in coef_pos / coef_neg (and not in\n"
             "coef_incorret_cols) is strictly positive / negative.");
    base.def("_check_pvalue", &check_pvalue_method, "estimator_"_a,
             "Whether every p-value but the constant's and those of given_large_pvalue_cols\n"
             "is at most pvalue_max.");
    base.def("_check_group", &check_group_method, "estimator_"_a,
             "Whether no group of cnt_in_group holds more model variables than its quota.");
    base.def("_check_vif", &check_vif_method, "X"_a,
             "(largest VIF <= vif_max, largest VIF) over the variables of VIF(X) (the module's\n"
             "VIF) not in given_large_vif_cols; (True, 0) with fewer than two variables.");
    base.def("_check_corr", &check_corr_method, "X"_a,
             "(largest correlation <= corr_max, largest correlation rounded to 4 decimals)\n"
             "over the pairs with at least one variable not forced; the largest signed value.");
    base.def("_check", &check_method, "curr_perf"_a, "estimator_"_a, "X"_a, "X_val"_a, "y_val"_a,
             "sample_weight_val"_a, "val_args"_a, "check_all"_a = false,
             "The check record of a candidate model: signs, p-values, group quotas, the\n"
             "measure, VIF and correlations in this order (self._check_sign and the other\n"
             "five), up to the first failure unless check_all.");
}

}  // namespace quorvex::wendrel
