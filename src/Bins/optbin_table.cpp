// Optimal bins of every column of a table, or of the same columns in several
// data sets: in the caller's process (OptBin) or over a pool of worker
// processes (OptBin_mp). Both look each variable's settings up in the same
// way and hand _x1OptBin the same 22 arguments by position; a failing
// variable's error travels on with a note naming it.
#include <algorithm>
#include <array>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Bins/bins.hpp"
#include "Bins/optbin_drivers.hpp"
#include "common/labels.hpp"
#include "common/binning_args.hpp"
#include "common/pool.hpp"
#include "common/target.hpp"
#include "common/progress.hpp"

namespace quorvex::bins {

namespace {

// A progress report falls due when more than this many whole seconds have
// passed since the previous one (or the start).
constexpr long kReportAfter = 20;
// The pool's progress thread looks at the queue this often (seconds).
constexpr double kPoolPause = 10.0;

// The arguments of a table call, in their order (cores aside).
struct TableCall {
    py::object X_dats, y_dats, y_label, weight_dats, train_name, mono, default_mono, sgst_monos, distr_min,
        default_distr_min, rate_gain_min, default_rate_gain_min, bin_cnt_max, default_bin_cnt_max, spec_value,
        default_spec_value, spec_distr_min, default_spec_distr_min, spec_comb_policy, default_spec_comb_policy,
        order_cate_vars, unorder_cate_vars, no_wild_treat, default_no_wild_treat, cust_bins, optBin_prcs;
};

// The training table, whose columns are the variables. A mapping of data sets
// needs the training set's name; every data set must be a table.
py::object training_table(const TableCall& a) {
    auto check = [](const py::object& table) {
        if (!is_frame(table)) raise(PyExc_ValueError, msgf("3201", "X_dats", py::type::of(table).attr("__name__")));
    };
    if (!py::isinstance<py::dict>(a.X_dats)) {
        check(a.X_dats);
        require_unique_columns(a.X_dats, "X_dats");
        return a.X_dats;
    }
    if (a.train_name.is_none()) raise(PyExc_ValueError, msg("1041"));
    py::object train = data_set(a.X_dats, a.train_name, "X_dats");
    for (auto item : py::reinterpret_borrow<py::dict>(a.X_dats)) check(py::reinterpret_borrow<py::object>(item.second));
    // The variables are the training table's columns; each is one column of every data set.
    py::object variables = train.attr("columns");
    for (auto item : py::reinterpret_borrow<py::dict>(a.X_dats))
        require_unique_columns(item.second, "X_dats[" + py::repr(item.first).cast<std::string>() + "]", variables);
    return train;
}

py::object setting(const py::object& per_variable, const py::object& v, const py::object& fallback) {
    return per_variable.attr("get")(v, fallback);
}

// The 22 arguments _x1OptBin gets for the variable v, in its order. The
// look-ups run one after the other in that order, so of two unusable
// settings the earlier one is reported.
py::list worker_args(const TableCall& a, const py::object& v) {
    const py::object none = py::none();
    const bool ordered = a.order_cate_vars.contains(v);
    const bool categorical = ordered || a.unorder_cate_vars.contains(v);
    py::list args;
    args.append(service("__i_dats")(a.X_dats, v));
    for (const py::object* same : {&a.y_dats, &a.y_label, &a.weight_dats, &a.train_name}) args.append(*same);
    args.append(setting(a.mono, v, a.default_mono));
    args.append(setting(a.sgst_monos, v, none));
    args.append(setting(a.distr_min, v, a.default_distr_min));
    args.append(setting(a.rate_gain_min, v, a.default_rate_gain_min));
    args.append(setting(a.bin_cnt_max, v, a.default_bin_cnt_max));
    args.append(setting(a.spec_value, v, a.default_spec_value));
    args.append(setting(a.spec_distr_min, v, none));
    args.append(a.default_spec_distr_min);
    args.append(setting(a.spec_comb_policy, v, none));
    args.append(a.default_spec_comb_policy);
    args.append(py::bool_(categorical));
    args.append(py::bool_(ordered));
    args.append(setting(a.no_wild_treat, v, a.default_no_wild_treat));
    args.append(setting(a.order_cate_vars, v, none));
    args.append(setting(a.unorder_cate_vars, v, none));
    args.append(setting(a.cust_bins, v, none));
    args.append(a.optBin_prcs);
    return args;
}

py::object failing_variable(const py::object& v) { return msgf("1043", v); }

// Every target is one column of values (a one-column table is not), as the
// other binning calls take it.
void require_target_columns(const py::object& y_dats) {
    if (!py::isinstance<py::dict>(y_dats)) {
        if (!y_dats.is_none()) require_one_column(y_dats, "y_dats");
        return;
    }
    for (auto item : py::reinterpret_borrow<py::dict>(y_dats))
        if (!item.second.is_none())
            require_one_column(item.second, "y_dats[" + py::repr(item.first).cast<std::string>() + "]");
}

// The settings that can be judged before any variable is binned: y_label,
// the targets (the training set's given), the weights (a mapping naming the
// training set), and the special values, their share minimums and the user
// bins of every variable (an error of a variable's own with the note naming
// it).
void require_settings(const TableCall& a, const py::object& columns) {
    const std::pair<const char*, const py::object*> per_variable[] = {
        {"mono", &a.mono},
        {"sgst_monos", &a.sgst_monos},
        {"distr_min", &a.distr_min},
        {"rate_gain_min", &a.rate_gain_min},
        {"bin_cnt_max", &a.bin_cnt_max},
        {"spec_value", &a.spec_value},
        {"spec_distr_min", &a.spec_distr_min},
        {"spec_comb_policy", &a.spec_comb_policy},
        {"order_cate_vars", &a.order_cate_vars},
        {"unorder_cate_vars", &a.unorder_cate_vars},
        {"no_wild_treat", &a.no_wild_treat},
        {"cust_bins", &a.cust_bins}};
    for (const auto& [name, value] : per_variable) require_variable_mapping(*value, name);
    require_y_label(a.y_label);
    require_training_target(a.y_dats, a.train_name, py::isinstance<py::dict>(a.X_dats), "y_dats");
    require_target_columns(a.y_dats);
    if (py::isinstance<py::dict>(a.weight_dats)) training_weights(a.weight_dats, a.train_name, "weight_dats");
    require_call_weights(a.weight_dats, "weight_dats");
    require_spec_values(columns, a.spec_value, a.default_spec_value, "1043");
    require_each_variable(columns, a.spec_distr_min, "spec_distr_min", py::none(), "spec_distr_min", "1043",
                          [](py::handle v, const std::string& what) { require_spec_shares(v, what); });
    require_spec_shares(a.default_spec_distr_min, "default_spec_distr_min");
    for (py::handle column : columns) {
        py::object v = py::reinterpret_borrow<py::object>(column);
        noted([&] { require_reachable_shares(setting(a.spec_distr_min, v, py::none()), a.default_spec_distr_min,
                                             setting(a.spec_comb_policy, v, py::none()), a.default_spec_comb_policy,
                                             "spec_distr_min", "default_spec_distr_min"); },
              [&] { return msgf("1043", v); });
    }
    require_each_variable(columns, a.cust_bins, "cust_bins", py::none(), "cust_bins", "1043",
                          [](py::handle v, const std::string& what) {
                              if (!v.is_none()) labels::require_user_bins(v, what);
                          });
}

// The call as its variables get it: the target coded once for all of them
// (handed_targets).
TableCall with_handed_target(TableCall a) {
    const HandedTarget target = handed_targets(a.y_dats, a.y_label);
    a.y_dats = target.y;
    a.y_label = target.y_label;
    return a;
}

py::dict opt_bin(const TableCall& given) {
    check_category_orders(given.order_cate_vars, "order_cate_vars", PyExc_TypeError);
    check_merge_shares(given.unorder_cate_vars, "unorder_cate_vars", PyExc_TypeError);
    py::dict result;
    py::object columns = training_table(given).attr("columns");
    require_settings(given, columns);
    const TableCall a = with_handed_target(given);
    ProgressLine progress(static_cast<py::ssize_t>(py::len(columns)), service("datetime"), kReportAfter);
    progress.open();
    for (py::handle c : columns) {
        py::object v = py::reinterpret_borrow<py::object>(c);
        noted(
            [&] {
                result[v] = service("_x1OptBin")(*py::tuple(worker_args(a, v)));
                progress.finished_one();
            },
            [&] { return failing_variable(v); });
    }
    return result;
}

py::dict opt_bin_mp(const TableCall& given, py::object cores) {
    cores = cores_or_default(cores, "cores");
    check_category_orders(given.order_cate_vars, "order_cate_vars", PyExc_TypeError);
    check_merge_shares(given.unorder_cate_vars, "unorder_cate_vars", PyExc_TypeError);
    py::object columns = training_table(given).attr("columns");
    require_settings(given, columns);
    const TableCall a = with_handed_target(given);
    PoolRun run{cores, service("Pool"), service("Manager"), service("threading"), true,
                static_cast<py::ssize_t>(py::len(columns)), kPoolPause};
    return run_pool_by_label(
        run,
        [&](const py::object& queue) {
            py::object worker = service("_x1OptBin");
            std::vector<PoolTask> tasks;
            for (py::handle c : columns) {
                py::object v = py::reinterpret_borrow<py::object>(c);
                py::list args = worker_args(a, v);
                args.append(queue);
                tasks.push_back({v, worker, py::tuple(args)});
            }
            return tasks;
        },
        [](const py::object& v) { return failing_variable(v); });
}

// The table call of a driver's arguments: those up to cust_bins, then
// optBin_prcs last (OptBin_mp has cores between them).
template <std::size_t N>
TableCall table_call(const std::array<py::object, N>& a) {
    return {a[0],  a[1],  a[2],  a[3],  a[4],  a[5],  a[6],  a[7],  a[8],  a[9],  a[10], a[11], a[12],
            a[13], a[14], a[15], a[16], a[17], a[18], a[19], a[20], a[21], a[22], a[23], a[24], a[N - 1]};
}

// A function of as many Python objects as the sequence counts, handing them
// to fn as one array.
template <class Fn, std::size_t... I>
auto positional(std::index_sequence<I...>, Fn fn) {
    return [fn](std::conditional_t<true, py::object, std::integral_constant<std::size_t, I>>... a) {
        return fn(std::array<py::object, sizeof...(I)>{std::move(a)...});
    };
}

// The argument list of the table drivers up to cust_bins, each default made
// anew for every function that takes it.
auto table_head() {
    return std::make_tuple(
        "X_dats"_a, "y_dats"_a, "y_label"_a = py::none(), "weight_dats"_a = py::none(), "train_name"_a = py::none(),
        "mono"_a = py::dict(), "default_mono"_a = "N", "sgst_monos"_a = py::dict(), "distr_min"_a = py::dict(),
        "default_distr_min"_a = 0.02, "rate_gain_min"_a = py::dict(), "default_rate_gain_min"_a = 0.001,
        "bin_cnt_max"_a = py::dict(), "default_bin_cnt_max"_a = py::none(), "spec_value"_a = py::dict(),
        "default_spec_value"_a = py::list(), "spec_distr_min"_a = py::dict(),
        "default_spec_distr_min"_a = py::none(), "spec_comb_policy"_a = py::dict(),
        "default_spec_comb_policy"_a = "N", "order_cate_vars"_a = py::dict(), "unorder_cate_vars"_a = py::dict(),
        "no_wild_treat"_a = py::dict(), "default_no_wild_treat"_a = py::none(), "cust_bins"_a = py::dict());
}

}  // namespace

void register_optbin_tables(py::module_& m) {
    auto single = positional(std::make_index_sequence<26>{},
                             [](const auto& args) { return opt_bin(table_call(args)); });
    auto pooled = positional(std::make_index_sequence<27>{},
                             [](const auto& args) { return opt_bin_mp(table_call(args), args[25]); });
    std::apply(
        [&](auto&&... head) {
            m.def("OptBin", single, head..., "optBin_prcs"_a = 2,
                  "Optimal bins of every column of the training table, one after the other: a dict\n"
                  "variable -> bins in column order, each the bins of highest summed IV under the\n"
                  "variable's rules. X_dats, y_dats and weight_dats are a DataFrame, its target and weights\n"
                  "(or None), or mappings data name -> each, train_name naming the training set, which a\n"
                  "weight mapping must hold (None there counts each row once). Per-variable\n"
                  "settings are mappings variable -> value; the default_ value serves the others:\n"
                  "  mono: 'N' no shape, 'A' the suggested one (sgst_monos, else worked out), 'L' monotone,\n"
                  "    'L+' rising, 'L-' falling event rate, 'U' U-shaped;\n"
                  "  distr_min: the smallest share of the weight a bin holds; rate_gain_min: the smallest\n"
                  "    event-rate gap between neighbouring bins; bin_cnt_max: the largest number of bins,\n"
                  "    special values not counted (None: no limit);\n"
                  "  spec_value: special-value labels such as '{-999}'; spec_distr_min: the smallest share of\n"
                  "    a special-value bin (a number, or label -> number), below which spec_comb_policy merges\n"
                  "    it: 'N' never, 'A'/'a' nearest event rate, 'B'/'S' highest/lowest, 'F'/'L' first/last,\n"
                  "    'M'/'m' middle bin;\n"
                  "  order_cate_vars / unorder_cate_vars: categorical variables (as in FreqBin), binned over\n"
                  "    their codes into category sets; no_wild_treat places unseen categories;\n"
                  "  cust_bins: bins taken as given (each label read as one); optBin_prcs 1, 2 or 3: the\n"
                  "    search budget on many candidate cuts (1 the largest).\n"
                  "An error gets a note naming the variable.");
        },
        table_head());
    std::apply(
        [&](auto&&... head) {
            m.def("OptBin_mp", pooled, head..., "cores"_a = py::none(), "optBin_prcs"_a = 2,
                  "OptBin's result (the same bins, in column order) from a pool of `cores` worker\n"
                  "processes (None: one fewer than the processors, at least one).");
        },
        table_head());
}

}  // namespace quorvex::bins
