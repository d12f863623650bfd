// Equal-frequency bins: one variable (_x1FreqBin), a table (FreqBin) and a
// table over a pool of worker processes (FreqBin_mp), with the progress line.
#include "Bins/bins.hpp"
#include "common/binning_args.hpp"
#include "common/kinds.hpp"
#include "common/labels.hpp"
#include "common/pool.hpp"
#include "common/progress.hpp"
#include "common/target.hpp"

namespace quorvex::bins {

namespace {

py::object true_divide(py::handle a, py::handle b) {
    PyObject* r = PyNumber_TrueDivide(a.ptr(), b.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

// freqBin_cnt, judged before any work: a number (TypeError otherwise) of 1
// or more that a float holds (ValueError otherwise: NaN too). A count of 0,
// whose share 1 / count is a division by zero, is a ZeroDivisionError too.
void check_bin_count(const py::object& freqBin_cnt) {
    switch (freq_bin_count_fault(freqBin_cnt, false)) {
        case CountFault::kind: raise(PyExc_TypeError, msgf("4553", "freqBin_cnt", shown_value(freqBin_cnt)));
        case CountFault::value: {
            PyObject* type = freqBin_cnt.equal(py::int_(0)) ? zero_count_error().ptr() : PyExc_ValueError;
            raise(type, msgf("4554", "freqBin_cnt", shown_value(freqBin_cnt)));
        }
        case CountFault::none: break;
    }
}

py::list x1_freq_bin(py::object x, py::object weight, py::object freqBin_cnt, py::object spec_value,
                     py::object is_cate, py::object is_order, py::object no_wild_treat, py::object order_list,
                     py::object y, py::object y_label, py::object unorder_combine_thv, py::object Q_info) {
    check_bin_count(freqBin_cnt);
    labels::require_spec_list(spec_value, "spec_value");
    bool categorical = equals_true(is_cate);
    // Whole numbers are cut exactly; a nullable column with gaps is read as floats.
    if (!categorical) require_int64_range(x, "x");
    py::object cut = service("freq_cut");
    // Without weights every row weighs 1. The cutter Bins loaded counts rows
    // alike with unit weights and without any, so it is handed none and the
    // column of ones is not built.
    const bool unweighted = weight.is_none() && !categorical && originals().was("freq_cut", cut);
    if (weight.is_none() && !unweighted) weight = unit_weights(x.attr("index"));
    if (!unweighted) weight.attr("name") = "__weight";
    // A row without a weight takes no part in the cut: its value is neither
    // a candidate nor rounded with the others.
    WeightedRows weighed = rows_holding_weight(x, y, weight);
    x = weighed.x;
    y = weighed.y;
    weight = weighed.weight;
    py::object encoder;
    if (categorical) {
        Coded coded = code_categories(x, is_order, spec_value, no_wild_treat, order_list, y, y_label, weight,
                                      unorder_combine_thv);
        x = coded.codes;
        encoder = coded.encoder;
    }
    py::object share = true_divide(py::int_(1), freqBin_cnt);
    py::object min_share = true_divide(py::float_(0.7), freqBin_cnt);
    py::object bins = cut(x, share, min_share, "weight"_a = weight, "spec_value"_a = spec_value);
    py::list out;
    if (categorical) {
        py::object to_cate = service("numInterval_to_cateBin");
        for (py::handle b : bins) out.append(to_cate(encoder, b));
    } else {
        for (py::handle b : bins) out.append(b);
    }
    if (!Q_info.is_none()) Q_info.attr("put")(x.attr("name"));
    return out;
}

// The settings of one variable, resolved from the caller's mappings.
struct Settings {
    py::object spec_value, is_cate, is_order, no_wild_treat, order_list, unorder_combine_thv;
};

Settings resolve(py::handle i, py::handle spec_value, py::handle default_spec_value, py::handle order_cate_vars,
                 py::handle unorder_cate_vars, py::handle no_wild_treat, py::handle default_no_wild_treat) {
    Settings s;
    s.spec_value = spec_value.attr("get")(i, default_spec_value);
    bool ordered = py::bool_(order_cate_vars.attr("__contains__")(i));
    bool cate = ordered || py::bool_(unorder_cate_vars.attr("__contains__")(i));
    s.is_cate = py::bool_(cate);
    s.is_order = py::bool_(ordered);
    s.no_wild_treat = no_wild_treat.attr("get")(i, default_no_wild_treat);
    s.order_list = order_cate_vars.attr("get")(i, py::none());
    s.unorder_combine_thv = unorder_cate_vars.attr("get")(i, py::none());
    return s;
}

// The weights as the worker takes them, a Series: a list or an array is
// taken by position, as OptBin takes it (ValueError naming `weight` for a
// length other than X's), judged before any column is cut. A Series (paired
// by row label where it is used) and None stay as given.
py::object weights_as_series(const py::object& X, const py::object& weight) {
    if (weight.is_none() || is_series(weight)) return weight;
    const RowPairing on_x{.as_series = true};
    return aligned_rows(weight, X, "weight", "X", on_x);
}

// The arguments that map each variable to its own setting.
void require_per_variable(const py::object& spec_value, const py::object& order_cate_vars,
                          const py::object& unorder_cate_vars, const py::object& no_wild_treat) {
    require_variable_mapping(spec_value, "spec_value");
    require_variable_mapping(order_cate_vars, "order_cate_vars");
    require_variable_mapping(unorder_cate_vars, "unorder_cate_vars");
    require_variable_mapping(no_wild_treat, "no_wild_treat");
}

// y_label, and a target given to code unordered categories by their event
// rates: one column lined up with X's rows (whatever the columns, so that a
// target of other rows is refused before any column is cut), 0 and 1 once
// coded by y_label, as the statistics count them, on every row that holds a
// weight (`weight` a Series or None; `some_missing`: some row has none).
// Returns the target and labels the variables get (handed_target): the
// caller's y and y_label unless the target is handed on coded.
HandedTarget check_target(const py::object& X, const py::object& y, const py::object& y_label,
                          const py::object& weight, bool some_missing) {
    require_y_label(y_label);
    if (y.is_none()) return {y, y_label};
    const RowPairing on_x{.as_series = true};
    py::object lined = aligned_rows(y, X, "y", "X", on_x);
    // Rows without a weight take no part, whatever their target.
    py::object s = some_missing ? weighted_rows(lined, aligned_rows(weight, X, "weight", "X", on_x)) : lined;
    ArrayF64 coded = quorvex::recode_target(s, y_label, service("trans_y"));
    require_target(coded, s, "y", kEveryRowTarget);
    HandedTarget handed = handed_target(lined, y_label, some_missing ? nullptr : &coded);
    if (handed.y.is(lined)) return {y, y_label};
    return handed;
}

// Seconds that must have passed since the last segment of the progress line
// before another is written.
constexpr long kProgressInterval = 15;
// Seconds between two looks of the pool's progress thread at an empty queue.
constexpr double kPoolProgressPause = 5.0;

py::dict freq_bin(py::object X, py::object y, py::object y_label, py::object weight, py::object freqBin_cnt,
                  py::object spec_value, py::object default_spec_value, py::object order_cate_vars,
                  py::object unorder_cate_vars, py::object no_wild_treat, py::object default_no_wild_treat) {
    require_table(X, "X");
    check_bin_count(freqBin_cnt);
    weight = weights_as_series(X, weight);
    const bool some_missing = require_call_weights(weight, "weight");
    require_per_variable(spec_value, order_cate_vars, unorder_cate_vars, no_wild_treat);
    check_category_orders(order_cate_vars, "order_cate_vars", PyExc_TypeError);
    check_merge_shares(unorder_cate_vars, "unorder_cate_vars", PyExc_TypeError);
    const HandedTarget target = check_target(X, y, y_label, weight, some_missing);
    require_unique_columns(X, "X");
    require_spec_values(X.attr("columns"), spec_value, default_spec_value, "1044");
    py::dict result;
    py::object columns = X.attr("columns");
    ProgressLine progress(static_cast<py::ssize_t>(py::len(columns)), service("datetime"), kProgressInterval);
    progress.open();
    for (py::handle i : columns) {
        noted(
            [&] {
                Settings s = resolve(i, spec_value, default_spec_value, order_cate_vars, unorder_cate_vars,
                                     no_wild_treat, default_no_wild_treat);
                py::object x = X[i];
                result[i] = service("_x1FreqBin")(
                    "x"_a = x, "weight"_a = weight, "freqBin_cnt"_a = freqBin_cnt, "spec_value"_a = s.spec_value,
                    "is_cate"_a = s.is_cate, "is_order"_a = s.is_order, "no_wild_treat"_a = s.no_wild_treat,
                    "order_list"_a = s.order_list, "y"_a = target.y, "y_label"_a = target.y_label,
                    "unorder_combine_thv"_a = s.unorder_combine_thv);
                progress.finished_one();
            },
            [&] { return msgf("1044", i); });
    }
    return result;
}

py::dict freq_bin_mp(py::object X, py::object y, py::object y_label, py::object weight, py::object freqBin_cnt,
                     py::object spec_value, py::object default_spec_value, py::object order_cate_vars,
                     py::object unorder_cate_vars, py::object no_wild_treat, py::object default_no_wild_treat,
                     py::object cores) {
    // All processors, where the other pools leave one to the caller.
    cores = cores_or_default(cores, "cores", true);
    require_table(X, "X");
    check_bin_count(freqBin_cnt);
    weight = weights_as_series(X, weight);
    const bool some_missing = require_call_weights(weight, "weight");
    require_per_variable(spec_value, order_cate_vars, unorder_cate_vars, no_wild_treat);
    check_category_orders(order_cate_vars, "order_cate_vars", PyExc_TypeError);
    check_merge_shares(unorder_cate_vars, "unorder_cate_vars", PyExc_TypeError);
    const HandedTarget target = check_target(X, y, y_label, weight, some_missing);
    require_unique_columns(X, "X");
    require_spec_values(X.attr("columns"), spec_value, default_spec_value, "1044");
    py::object columns = X.attr("columns");
    PoolRun run{cores, service("Pool"), service("Manager"), service("threading"), true,
                static_cast<py::ssize_t>(py::len(columns)), kPoolProgressPause};
    return run_pool_by_label(
        run,
        [&](const py::object& queue) {
            py::object worker = service("_x1FreqBin");
            std::vector<PoolTask> tasks;
            for (py::handle i : columns) {
                py::object x = X[i];
                Settings s = resolve(i, spec_value, default_spec_value, order_cate_vars, unorder_cate_vars,
                                     no_wild_treat, default_no_wild_treat);
                tasks.push_back({py::reinterpret_borrow<py::object>(i), worker,
                                 py::make_tuple(x, weight, freqBin_cnt, s.spec_value, s.is_cate, s.is_order,
                                                s.no_wild_treat, s.order_list, target.y, target.y_label,
                                                s.unorder_combine_thv,
                                                queue)});
            }
            return tasks;
        },
        [](const py::object& i) { return msgf("1044", i); });
}

}  // namespace

void register_freqbin(py::module_& m) {
    m.def("_x1FreqBin", &x1_freq_bin, "x"_a, "weight"_a = py::none(), "freqBin_cnt"_a = 20,
          "spec_value"_a = py::list(), "is_cate"_a = false, "is_order"_a = false, "no_wild_treat"_a = "M",
          "order_list"_a = py::none(), "y"_a = py::none(), "y_label"_a = py::none(),
          "unorder_combine_thv"_a = py::none(), "Q_info"_a = py::none(),
          "Equal-frequency bins of one variable (categories cut over their codes).");
    m.def("FreqBin", &freq_bin, "X"_a, "y"_a = py::none(), "y_label"_a = py::none(), "weight"_a = py::none(),
          "freqBin_cnt"_a = 20, "spec_value"_a = py::dict(), "default_spec_value"_a = py::list(),
          "order_cate_vars"_a = py::dict(), "unorder_cate_vars"_a = py::dict(), "no_wild_treat"_a = py::dict(),
          "default_no_wild_treat"_a = py::none(),
          "Equal-frequency bins of every column of X (a DataFrame), in column order: a dict variable ->\n"
          "bins. Each bin holds about 1 / freqBin_cnt of the rows (weighted by `weight`: a Series by row\n"
          "label, a list or an array by position; finite weights of 0 or more, some above 0, a row\n"
          "without one counting nowhere), none less than 0.7 / freqBin_cnt; each special-value\n"
          "label (spec_value: variable -> labels such as '{-999}', default_spec_value for the others)\n"
          "gets a bin of its own. Columns named in order_cate_vars (variable -> categories in order, or\n"
          "None) or unorder_cate_vars (variable -> merge share, or None) are categorical and get\n"
          "category-set bins, unordered categories coded by their event rate on y (0 or 1 on every row,\n"
          "once coded by y_label: {'unevent': v0, 'event': v1}); no_wild_treat\n"
          "('L', 'H', 'M', 'm') places unseen categories. An error gets a note naming the variable.");
    m.def("FreqBin_mp", &freq_bin_mp, "X"_a, "y"_a = py::none(), "y_label"_a = py::none(),
          "weight"_a = py::none(), "freqBin_cnt"_a = 20, "spec_value"_a = py::dict(),
          "default_spec_value"_a = py::list(), "order_cate_vars"_a = py::dict(), "unorder_cate_vars"_a = py::dict(),
          "no_wild_treat"_a = py::dict(), "default_no_wild_treat"_a = py::none(), "cores"_a = py::none(),
          "FreqBin's result (the same bins, in column order) from a pool of `cores` worker processes\n"
          "(None: every processor).");
}

}  // namespace quorvex::bins
