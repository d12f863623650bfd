// auto_xgb: flaml searches limited-depth XGBoost classifiers within a time
// budget; every trial is scored by a metric that rewards the validation KS or
// AUC and penalises the gap to the training one, and the trials of lowest
// loss are kept, best first, then refitted on the whole training set.
#include <cmath>
#include <vector>

#include "Tree/tree.hpp"
#include "common/kinds.hpp"
#include "common/target.hpp"
#include "core/candidates.hpp"

namespace quorvex::tree {

namespace {

py::str type_name(py::handle obj) { return py::str(py::type::handle_of(obj).attr("__name__")); }

[[noreturn]] void fail(py::handle text) { raise(PyExc_Exception, text); }

py::object absolute(const py::object& v) {
    PyObject* out = PyNumber_Absolute(v.ptr());
    if (!out) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(out);
}

// ---------------------------------------------------------------- tuning state

// The tuning state of one call of auto_xgb is a namespace with the fields
// train_X, cands_num, variance_level, base_auc, dats (at most one entry: the
// training set captured from a trial) and rs (the kept candidates
// (loss, perf_train, perf_val, params), best first). The call's metric
// functions and _r are methods bound to it.

py::list field_list(const py::object& state, const char* name) { return state.attr(name); }

double loss_of(py::handle candidate) { return py::cast<double>(py::reinterpret_borrow<py::tuple>(candidate)[0]); }

// _r: keeps a candidate while there is room, else puts it in place of the
// worst kept one when its loss is not higher; then sorts by loss, stably.
void record(py::object state, double m, py::object perf_train, py::object perf_val, py::object params) {
    py::list rs = field_list(state, "rs");
    const auto capacity = py::cast<std::size_t>(state.attr("cands_num"));
    std::vector<double> kept;
    for (py::handle c : rs) kept.push_back(loss_of(c));
    py::tuple candidate = py::make_tuple(m, perf_train, perf_val, params);
    switch (core::admit_candidate(m, kept, capacity)) {
        case core::Admit::Append:
            rs.append(candidate);
            kept.push_back(m);
            break;
        case core::Admit::ReplaceLast:
            rs[rs.size() - 1] = candidate;
            kept.back() = m;
            break;
        case core::Admit::Reject:
            return;
    }
    py::list sorted;
    for (std::size_t p : core::loss_order(kept)) sorted.append(rs[p]);
    rs.attr("__setitem__")(py::slice(py::none(), py::none(), py::none()), sorted);
}

// Column 1 (the event's) of what the estimator's predict_proba gives.
py::object event_proba(const py::object& estimator, const py::object& X) {
    py::object proba = numpy().attr("asarray")(estimator.attr("predict_proba")(X));
    return proba[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 1)];
}

// One trial: capture the training set once ("ks": only one of all the rows
// of train_X), measure training and validation, record the candidate, and
// return (loss, {}).
py::tuple measure_trial(const py::object& state, bool ks, const py::object& X_val, const py::object& y_val,
                        const py::object& estimator, const py::object& X_train, const py::object& y_train,
                        const py::object& weight_val, const py::object& weight_train) {
    py::list dats = field_list(state, "dats");
    if (dats.empty() && (!ks || py::len(X_train) == py::len(state.attr("train_X"))))
        dats.append(py::make_tuple(X_train, y_train, weight_train));
    py::object measure = service(ks ? "KS" : "AUC");
    py::object perf_train = measure(y_train, event_proba(estimator, X_train), "sample_weight"_a = weight_train);
    py::object perf_val = measure(y_val, event_proba(estimator, X_val), "sample_weight"_a = weight_val);
    const double m =
        core::tuning_loss(ks, py::cast<double>(perf_train), py::cast<double>(perf_val),
                          py::cast<double>(state.attr("variance_level")), py::cast<double>(state.attr("base_auc")));
    record(state, m, perf_train, perf_val, estimator.attr("params"));
    return py::make_tuple(m, py::dict());
}

// A metric function as the search calls it: (X_val, y_val, estimator, labels,
// X_train, y_train, weight_val=None, weight_train=None, *further) -> (loss, {}).
py::cpp_function metric_function(bool ks) {
    return py::cpp_function(
        [ks](py::object state, py::object X_val, py::object y_val, py::object estimator, py::object /*labels*/,
             py::object X_train, py::object y_train, py::object weight_val, py::object weight_train,
             py::args /*further*/) {
            return measure_trial(state, ks, X_val, y_val, estimator, X_train, y_train, weight_val, weight_train);
        },
        py::name(ks ? "_metric_ks" : "_metric_auc"), "self"_a, "X_val"_a, "y_val"_a, "estimator"_a, "labels"_a,
        "X_train"_a, "y_train"_a, "weight_val"_a = py::none(), "weight_train"_a = py::none());
}

// A new tuning state, with its _r bound to it; returns (state, chosen metric).
std::pair<py::object, py::object> tuning_state(const py::object& train_X, const py::object& cands_num,
                                               const py::object& variance_level, bool ks) {
    py::object bind = py::module_::import("types").attr("MethodType");
    py::object state = py::module_::import("types").attr("SimpleNamespace")(
        "train_X"_a = train_X, "cands_num"_a = cands_num, "variance_level"_a = variance_level,
        "base_auc"_a = 0.5, "dats"_a = py::list(), "rs"_a = py::list());
    state.attr("_r") = bind(py::cpp_function(&record, py::name("_r"), "self"_a, "m"_a, "perf_train"_a,
                                             "perf_val"_a, "params"_a),
                            state);
    state.attr("_metric_ks") = bind(metric_function(true), state);
    state.attr("_metric_auc") = bind(metric_function(false), state);
    return {state, state.attr(ks ? "_metric_ks" : "_metric_auc")};
}

// ---------------------------------------------------------------- arguments

void require_frame(const py::object& X, const char* what) {
    if (!is_frame(X)) raise(PyExc_ValueError, msgf("3340", what, type_name(X)));
}

void require_series(const py::object& y, const char* what) {
    if (!is_series(y)) raise(PyExc_ValueError, msgf("3363", what, type_name(y)));
}

// A target Series of one row per row of its features.
void require_target_rows(const py::object& y, const char* what, const py::object& X, const char* x_name) {
    require_series(y, what);
    require_length(static_cast<py::ssize_t>(py::len(y)), what, static_cast<py::ssize_t>(py::len(X)), x_name);
}

void require_cands_num(const py::object& cands_num) {
    if (!is_whole_number(cands_num) || py::int_(cands_num) < py::int_(1))
        raise(PyExc_ValueError, msgf("3360", py::repr(cands_num)));
}

void require_variance_level(const py::object& level) {
    double v = std::nan("");
    if (PyNumber_Check(level.ptr()) && !PyBool_Check(level.ptr()) && !py::isinstance<py::str>(level)) {
        py::object f = py::reinterpret_steal<py::object>(PyNumber_Float(level.ptr()));
        if (f) {
            v = PyFloat_AsDouble(f.ptr());
        } else {
            drop_error_unless_interrupt();
        }
    }
    if (!std::isfinite(v)) raise(PyExc_ValueError, msgf("3361", py::repr(level)));
}

// The search's time budget: a finite number of seconds above 0. The search
// would take 0 or less as no budget at all, one that may end with no trial.
void require_cost_time(const py::object& cost_time) {
    if (PyBool_Check(cost_time.ptr()) || !is_real_number(cost_time))
        raise(PyExc_TypeError, msgf("3364", py::repr(cost_time)));
    const double seconds = py::float_(cost_time).cast<double>();
    if (!(seconds > 0.0) || !std::isfinite(seconds)) raise(PyExc_ValueError, msgf("3364", py::repr(cost_time)));
}

// A target of the two classes: 0 and 1 only (after recoding), none missing,
// each class present.
void require_binary_target(const py::object& y, const char* what) {
    ArrayF64 values = checked_target(y, what, {});
    const double* v = values.data();
    const auto n = static_cast<std::size_t>(values.size());
    bool seen[2] = {false, false};
    for (std::size_t i = 0; i < n; ++i) seen[v[i] == 1.0] = true;
    if (n > 0 && !(seen[0] && seen[1])) raise(PyExc_ValueError, msgf("4036", what, seen[1] ? 1 : 0));
}

// Weights for the target's rows: 1 on every row, or the given
// weights lined up with the target's rows (a Series by row label, in the
// target's order), as a Series on the target's index.
// Each row needs a finite weight of 0 or more, and some row one above 0: KS
// and AUC refuse weights that carry nothing, said the same way.
py::object weights_for(const py::object& w, const py::object& y, const char* what, const char* y_name) {
    if (w.is_none()) return unit_weights(y.attr("index"));
    py::object rows = aligned_rows(w, y, what, y_name);
    checked_weights(rows, what, kCallRowWeights);
    if (is_series(rows)) return rows;
    return pandas().attr("Series")(rows, "index"_a = y.attr("index"));
}

// ---------------------------------------------------------------- driver

py::tuple auto_xgb(py::object train_X, py::object train_y, py::object val_X, py::object val_y, py::object train_w,
                   py::object val_w, py::object metric, py::object cost_time, py::object cands_num,
                   py::object variance_level, py::object y_label) {
    py::object flaml = extra_library("flaml", "auto_xgb");
    py::object xgb = extra_library("xgboost", "auto_xgb");
    require_frame(train_X, "train_X");
    require_target_rows(train_y, "train_y", train_X, "train_X");
    require_cands_num(cands_num);
    require_variance_level(variance_level);
    require_cost_time(cost_time);

    // 1. Targets recoded to 0/1 when y_label names other values.
    if (!default_y_label(y_label)) {
        train_y = recoded_series(train_y, y_label, service("trans_y"));
        if (!val_y.is_none()) {
            require_series(val_y, "val_y");
            val_y = recoded_series(val_y, y_label, service("trans_y"));
        }
    }

    // 2-3. The tuning state and the metric of the search.
    bool ks = false;
    py::object lower = py::isinstance<py::str>(metric) ? py::object(metric.attr("lower")()) : py::object(py::none());
    if (lower.equal(py::str("auc"))) {
        ks = false;
    } else if (lower.equal(py::str("ks"))) {
        ks = true;
    } else {
        fail(msgf("1166", metric));
    }
    auto [state, chosen] = tuning_state(train_X, cands_num, variance_level, ks);

    // 4-6. Training weights, validation data and weights. A target the
    // metrics cannot read would only show as NaN in every candidate.
    require_binary_target(train_y, "train_y");
    train_w = weights_for(train_w, train_y, "train_w", "train_y");
    if (val_X.is_none() || val_y.is_none()) fail(msg("1168"));
    require_frame(val_X, "val_X");
    require_target_rows(val_y, "val_y", val_X, "val_X");
    require_binary_target(val_y, "val_y");
    val_w = weights_for(val_w, val_y, "val_w", "val_y");

    // 7. The search; its metric calls fill the state's rs and dats.
    py::object aclf = flaml.attr("AutoML")();
    py::list estimators;
    estimators.append("xgb_limitdepth");
    py::dict settings;
    settings["estimator_list"] = estimators;
    settings["task"] = "classification";
    settings["n_jobs"] = -1;
    settings["metric"] = chosen;
    settings["retrain_full"] = false;
    settings["keep_search_state"] = true;
    settings["time_budget"] = cost_time;
    settings["seed"] = 0;
    settings["skip_transform"] = true;
    py::dict fit_args("X_train"_a = train_X, "y_train"_a = train_y, "sample_weight"_a = train_w, "X_val"_a = val_X,
                      "y_val"_a = val_y, "sample_weight_val"_a = val_w, "verbose"_a = 0);
    for (auto item : settings) fit_args[item.first] = item.second;
    aclf.attr("fit")(**fit_args);

    // 8-9. Every kept candidate refitted on the whole training set.
    py::list perf_cands, params_cands, clf_cands, vars_cands;
    py::object key_train = py::str("train_%s").attr("__mod__")(py::make_tuple(metric));
    py::object key_val = py::str("val_%s").attr("__mod__")(py::make_tuple(metric));
    std::size_t rank = 0;
    for (py::handle c : py::list(state.attr("rs"))) {
        py::tuple candidate = py::reinterpret_borrow<py::tuple>(c);
        py::object perf_train = candidate[1], perf_val = candidate[2], params = candidate[3];
        py::dict tmp;
        tmp[msg("Suggesting priority")] = py::int_(++rank);
        tmp[key_train] = perf_train;
        tmp[key_val] = perf_val;
        tmp[py::str("|train - val|")] = absolute(perf_train - perf_val);
        perf_cands.append(tmp);
        params_cands.append(params);

        // The reported parameters may hold random_state themselves: ours wins.
        py::dict kwargs;
        for (auto item : py::dict(params)) kwargs[item.first] = item.second;
        kwargs["random_state"] = 0;
        py::object clf = xgb.attr("XGBClassifier")(**kwargs);
        clf.attr("fit")(train_X, train_y, "sample_weight"_a = train_w);
        clf_cands.append(clf);

        py::object used = numpy().attr("asarray")(clf.attr("feature_importances_")).attr("__gt__")(0);
        tmp[msg("Count of variables")] = py::int_(py::cast<long long>(used.attr("sum")()));
        vars_cands.append(numpy().attr("asarray")(clf.attr("feature_names_in_"))[used]);
    }
    return py::make_tuple(perf_cands, params_cands, clf_cands, vars_cands);
}

}  // namespace

void register_tuning(py::module_& m) {
    m.def("auto_xgb", &auto_xgb, "train_X"_a, "train_y"_a, "val_X"_a, "val_y"_a, "train_w"_a = py::none(),
          "val_w"_a = py::none(), "metric"_a = "auc", "cost_time"_a = 300, "cands_num"_a = 5,
          "variance_level"_a = 1, "y_label"_a = py::none(),
          "auto_xgb(train_X, train_y, val_X, val_y, train_w=None, val_w=None, metric='auc', cost_time=300,\n"
          "         cands_num=5, variance_level=1, y_label=None)\n\n"
          "Searches limited-depth XGBoost classifiers with flaml for cost_time seconds, scoring every\n"
          "trial by the loss 1 - (val · variance_level - |train - val|) of its KS (metric 'ks'), or of its\n"
          "AUC less 0.5 ('auc'), and keeps the cands_num trials of lowest loss. Returns four lists, one\n"
          "entry per kept candidate, best first: performance records, hyper-parameters, the classifier\n"
          "refitted on the training set, and the names of the variables it uses.");
}

}  // namespace quorvex::tree
