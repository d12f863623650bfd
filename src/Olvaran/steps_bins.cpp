// The binning steps of every iteration, on the synthetic set: equal-frequency
// bins, the pre-filter, the monotonicity suggestion on a seeded 70/30 split,
// optimal bins and the synthetic set's WOE table; and do_all_woe, the WOE
// tables of every data set under the synthetic set's bins. No step has a gate
// or a step file: each replaces its results on the object. The binning
// functions of Bins get every argument by position, in their order.
#include <vector>

#include "Olvaran/olvaran.hpp"

namespace quorvex::olvaran {

namespace {

using flows::first_three;
using flows::prefiltered_out;

// Wraps one named constant in a one-element list, because gen_bins_stat and filter_data_names take
// lists of data uses or data names even when only the synthetic set is meant.
py::list only(const char* constant) {
    py::list one;
    one.append(service(constant));
    return one;
}

// The synthetic set's slice: X (the variables the run may use, without
// `ex_cols`), y and the sample weight.
std::vector<py::object> synthetic_slice(const py::object& self, const py::object& ex_cols) {
    // Keeps only X, y and the sample weight of the five values _get_Xyw returns; the columns come
    // from base_feas, and ex_cols (None, or the pre-filter's drops) is removed from them.
    return first_three(self.attr("_get_Xyw")(service("REJ_DATA"), service("SYN_DATA_NAME"),
                                             "cols"_a = self.attr("base_feas"), "ex_cols"_a = ex_cols));
}

// The bins just cut, widened over every data set, and their statistics on
// the synthetic set alone.
void finish_bins(const py::object& self, const py::object& cut, const char* bins_attr, const char* stat_attr) {
    self.attr(bins_attr) = self.attr("_ext_bins")(cut);
    self.attr(stat_attr) = self.attr("gen_bins_stat")(self.attr(bins_attr), only("REJ_DATA"), only("SYN_DATA_NAME"));
}

void do_freq_bins(py::object self) {
    announce("do_freq_bins");
    std::vector<py::object> xyw = synthetic_slice(self, py::none());
    flows::PositionalArgs args(self);
    // The arguments go in this order: X, y, the y_label setting, the sample weight, then the bin
    // settings.
    args.value(xyw[0]).value(xyw[1]).settings({"y_label"}).value(xyw[2]);
    args.settings({"freqBin_cnt", "spec_value", "default_spec_value", "order_cate_vars", "unorder_cate_vars",
                   "no_wild_treat", "default_no_wild_treat"});
    // Only the multi-process branch appends no_cores, as the last positional argument; the ternary
    // evaluates only the chosen side, so the single-process call never receives it.
    py::object cut = single_process(self) ? service("FreqBin")(*args.tuple())
                                          : service("FreqBin_mp")(*args.settings({"no_cores"}).tuple());
    say(msg("0181"));
    // do_mono_suggest later reads freqbins_stat[REJ_DATA], so this step has to run before it in an
    // iteration.
    finish_bins(self, cut, "train_freqbins", "freqbins_stat");
}

void do_fore_filter(py::object self) {
    announce("do_fore_filter");
    py::object fore = self.attr("fore_filters");
    // With no pre-filter, both results are reset to None, so results from an earlier iteration do
    // not stay behind.
    if (fore.is_none() || py::len(fore) == 0) {
        self.attr("fore_col_indices") = py::none();
        self.attr("fore_filtered_cols") = py::none();
        return;
    }
    // An error raised inside the lambda is reported together with the text of message 1010.
    noted(
        [&] {
            py::object chosen = self.attr("filter_data_names");
            // filter_data_names is changed in place, so when a later key fails with ValueError,
            // the keys before it stay pointed at the synthetic set.
            for (py::handle key : fore) {
                bool known = false;
                for (const char* allowed : {"big_homogeneity", "small_iv", "big_miss"})
                    known = known || py::reinterpret_borrow<py::object>(key).equal(py::str(allowed));
                if (!known) raise(PyExc_ValueError, msgf("1009", key));
                chosen[key] = only("SYN_DATA_NAME");
            }
            // Filters reads filter_data_names from the object, so the loop above must finish
            // before this call.
            py::object result = service("Filters")(self, true, true);
            self.attr("fore_col_indices") = result.attr("col_indices");
            self.attr("fore_filtered_cols") = result.attr("filtered_cols");
        },
        [] { return msg("1010"); });
}

void do_mono_suggest(py::object self) {
    announce("do_mono_suggest");
    // Excludes whatever prefiltered_out reports, so the suggestions cover only the variables the
    // pre-filter kept.
    std::vector<py::object> xyw = synthetic_slice(self, prefiltered_out(self));
    // The split is made whether or not suggestions are on.
    py::object split = py::module_::import("sklearn.model_selection").attr("train_test_split");
    // random_state=0 makes every iteration cut the same split, and stratifying by y keeps the
    // target's class shares in both parts; sklearn returns X_fit, X_test, y_fit, y_test, w_fit,
    // w_test, in that order.
    py::object halves = split(xyw[0], xyw[1], xyw[2], "test_size"_a = 0.3, "random_state"_a = 0, "stratify"_a = xyw[1]);
    std::vector<py::object> parts = flows::unpacked(halves, 6);
    // The test is Python ==, so a setting of 1 also counts as on; any other value leaves empty
    // suggestion mappings.
    if (!flows::setting(self, "mono_suggest").equal(py::bool_(true))) {
        self.attr("mono_suggests") = py::dict();
        self.attr("mono_suggests_eventproba") = py::dict();
        return;
    }
    py::object fit_name = service("SYN_DATA_NAME");
    py::str test_name("__syn_test");
    // dats[0] holds X, dats[1] holds y and dats[2] holds the weights, each keyed by fit name and
    // test name; for k = 1 the loop takes parts[2] (y_fit) and parts[3] (y_test).
    py::dict dats[3];
    for (int k = 0; k < 3; ++k) {
        dats[k][fit_name] = parts[2 * k];
        dats[k][test_name] = parts[2 * k + 1];
    }
    flows::PositionalArgs args(self);
    // fit_name tells MonoSuggest which of the two entries to fit on; the other entry serves only
    // for judging.
    args.value(dats[0]).value(dats[1]).value(dats[2]).value(fit_name);
    args.settings({"spec_value", "default_spec_value", "order_cate_vars", "unorder_cate_vars", "no_wild_treat",
                   "default_no_wild_treat", "y_label"});
    self.attr("mono_suggests") = single_process(self) ? service("MonoSuggest")(*args.tuple())
                                                      : service("MonoSuggest_mp")(*args.settings({"no_cores"}).tuple());
    // Uses the equal-frequency statistics on the synthetic set left by do_freq_bins.
    self.attr("mono_suggests_eventproba") =
        service("MonoSuggest_EventProba")(self.attr("mono_suggests"), self.attr("freqbins_stat")[service("REJ_DATA")]);
}

void do_optim_bins(py::object self) {
    announce("do_optim_bins");
    // Like the suggestions, the optimal bins are cut only on the variables the pre-filter kept.
    std::vector<py::object> xyw = synthetic_slice(self, prefiltered_out(self));
    flows::PositionalArgs args(self);
    args.value(xyw[0]).value(xyw[1]).settings({"y_label"}).value(xyw[2]).value(service("SYN_DATA_NAME"));
    args.settings({"mono", "default_mono", "mono_suggests", "distr_min", "default_distr_min", "rate_gain_min",
                   "default_rate_gain_min", "bin_cnt_max", "default_bin_cnt_max", "spec_value", "default_spec_value",
                   "spec_distr_min", "default_spec_distr_min", "spec_comb_policy", "default_spec_comb_policy",
                   "order_cate_vars", "unorder_cate_vars", "no_wild_treat", "default_no_wild_treat", "cust_bins"});
    // rej_optBin_prcs is always the last argument; the multi-process call places no_cores just
    // before it.
    py::object cut = single_process(self)
                         ? service("OptBin")(*args.settings({"rej_optBin_prcs"}).tuple())
                         : service("OptBin_mp")(*args.settings({"no_cores", "rej_optBin_prcs"}).tuple());
    say(msg("0182"));
    finish_bins(self, cut, "train_optbins", "optbins_stat");
}

void do_woe(py::object self) {
    announce("do_woe");
    // Only X, the first of the five values, is used, and _get_Xyw is called with its default
    // columns.
    py::object X = self.attr("_get_Xyw")(service("REJ_DATA"), service("SYN_DATA_NAME"))[py::int_(0)];
    py::object syn = service("SYN_DATA_NAME");
    py::object table = noted([&] { return woe_table(self, X, synthetic_stats(self)); },
                             [&] { return msgf("1020", syn); });
    py::dict by_name, woes;
    by_name[syn] = table;
    woes[service("REJ_DATA")] = by_name;
    // woes is replaced by a mapping that holds only the synthetic set, so tables from an earlier
    // do_all_woe are dropped.
    self.attr("woes") = woes;
}

void do_all_woe(py::object self) {
    // Filled use by use: after a failure the object keeps the uses finished before it.
    py::dict woes;
    // The same dict object is stored before it is filled, so every completed woes[use] already
    // appears on self.woes.
    self.attr("woes") = woes;
    for (const auto& [use, tables] : flows::items_of(self.attr("datas"))) {
        py::dict by_name;
        for (const auto& item : flows::items_of(tables)) {
            // Named apart: a lambda may not capture a structured binding before clang 16.
            const py::object &data = item.first, &table = item.second;
            by_name[data] = noted(
                [&] {
                    // The columns listed in not_X_cols are removed before the WOE conversion.
                    py::object X = flows::without_columns(table, self.attr("not_X_cols"));
                    // Every data set is converted with the synthetic set's statistics, not with
                    // statistics of its own.
                    return woe_table(self, X, synthetic_stats(self));
                },
                [&] { return msgf("1020", data); });
        }
        woes[use] = by_name;
    }
}

}  // namespace

void register_binning_steps(ClassBuilder& rej) {
    rej.def("do_freq_bins", &do_freq_bins,
            "Equal-frequency bins of the synthetic set widened over every data set, and their statistics\n"
            "on the synthetic set (train_freqbins, freqbins_stat).");
    rej.def("do_fore_filter", &do_fore_filter,
            "The pre-filters of fore_filters on the synthetic set through Filter (fore_col_indices,\n"
            "fore_filtered_cols); both None when no pre-filter is set.");
    rej.def("do_mono_suggest", &do_mono_suggest,
            "With mono_suggest on, a shape suggestion for every variable the pre-filter kept, fitted on 70%\n"
            "of the synthetic set and judged on it and the other 30% (a seeded split stratified by the\n"
            "target), with the event rates of its equal-frequency bins (mono_suggests,\n"
            "mono_suggests_eventproba).");
    rej.def("do_optim_bins", &do_optim_bins,
            "Optimal bins of the synthetic set under the bin settings, the suggestions and\n"
            "rej_optBin_prcs, widened over every data set, and their statistics on the synthetic set\n"
            "(train_optbins, optbins_stat).");
    rej.def("do_woe", &do_woe, "The WOE table of the synthetic set under its optimal-bin statistics (woes).");
    rej.def("do_all_woe", &do_all_woe,
            "The WOE table of every data set under the synthetic set's optimal-bin statistics (woes).");
}

}  // namespace quorvex::olvaran
