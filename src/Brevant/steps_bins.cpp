// Steps 2 to 6 of the flow: equal-frequency bins, the pre-filter, the
// monotonicity suggestion with its workbook, optimal bins, and the WOE tables
// of every data set. The binning functions of Bins get every argument by
// position, in the order of their signatures.
#include <string>
#include <vector>

#include "Brevant/report_parts.hpp"

namespace quorvex::brevant {

namespace {

using flows::first_three;
using flows::prefiltered_out;
using flows::setting;

// Widen the bins just cut over every data set, compute the statistics of every
// data set, write their workbook and then the step file, the step's mark
// (taken away, by the gate, as the workbook takes its name).
void finish_bins(const py::object& self, const py::object& number, const py::object& cut, const char* bins_attr,
                 const char* stat_attr, const char* workbook_suffix, const char* file_suffix) {
    // _ext_bins runs first because the statistics, the workbook and the step file are all built
    // from the widened bins stored on self, not from the raw cut.
    self.attr(bins_attr) = self.attr("_ext_bins")(cut);
    self.attr(stat_attr) = self.attr("gen_bins_stat")(self.attr(bins_attr));
    // The workbook is written before the step file, so if writing the workbook fails, the new step
    // file for this step is not written.
    self.attr("write_bins_stat")(step_path(self, number, workbook_suffix), self.attr(stat_attr));
    // The file holds (bins, statistics) in that order, and restore_pair unpacks it back into the
    // same two attributes in the same order.
    write_step_file(step_path(self, number, file_suffix), py::make_tuple(self.attr(bins_attr), self.attr(stat_attr)));
}

// Both results of a step whose feature is off: fresh objects from `off`.
void set_pair(const py::object& self, const char* first, const char* second, py::object (*off)()) {
    // off is called once per attribute, so with empty_mapping each attribute gets its own dict
    // instead of both sharing one mutable object.
    self.attr(first) = off();
    self.attr(second) = off();
}

// Plain functions are used here so they fit set_pair's function-pointer parameter: none serves
// steps 3 whose results are None when off, and empty_mapping serves step 4.
py::object none() { return py::none(); }
py::object empty_mapping() { return py::dict(); }

void restore_pair(const py::object& self, const py::object& number, const char* suffix, const char* first,
                  const char* second) {
    // The saved object is split into exactly two parts, the first going to `first` and the second
    // to `second`, which mirrors the order of the tuple the step wrote.
    std::vector<py::object> pair = unpacked(restore_step(self, number, suffix, flows::Kept::pair), 2);
    self.attr(first) = pair[0];
    self.attr(second) = pair[1];
}

// ---------------------------------------------------------------- step 2

void do_freq_bins(py::object self) {
    // In skip mode the attributes stay as they are, in restore mode the saved pair is reloaded,
    // and in any other mode the bins are computed.
    Gate gate = step_gate(self, "FREQ_BINS_STEP", "0122", "0008");
    if (gate.mode == Mode::skip) return;
    if (gate.mode == Mode::restore) {
        restore_pair(self, gate.number, "_freqbins.pkl", "train_freqbins", "freqbins_stat");
        return;
    }
    // Only the training set of MODEL_DATA is cut. first_three keeps X, y and the sample weight,
    // and drops the fit and measure weights.
    std::vector<py::object> xyw =
        first_three(self.attr("_get_Xyw")(service("MODEL_DATA"), setting(self, "train_data_name")));
    py::object cut = cut_freq_bins(self, xyw[0], xyw[1], xyw[2], single_process(self));
    say(msg("0181"));
    finish_bins(self, gate.number, cut, "train_freqbins", "freqbins_stat", "_freqbins.xlsx", "_freqbins.pkl");
}

// ---------------------------------------------------------------- step 3

void do_fore_filter(py::object self) {
    Gate gate = step_gate(self, "FORE_FILTER_STEP", "0123", "0036");
    if (gate.mode == Mode::skip) return;
    py::str path = step_path(self, gate.number, "_fore_filter.pkl");
    // The switch is read once, before the branch, so the restore path and the compute path both go
    // by the same current value.
    const bool on = fore_filter_on(self);
    if (gate.mode == Mode::restore) {
        // The switch as it is now decides, not the file.
        if (on) {
            restore_pair(self, gate.number, "_fore_filter.pkl", "fore_col_indices", "fore_filtered_cols");
        } else {
            set_pair(self, "fore_col_indices", "fore_filtered_cols", none);
        }
        return;
    }
    if (!on) {
        set_pair(self, "fore_col_indices", "fore_filtered_cols", none);
    } else {
        noted(
            [&] {
                // Every key is checked before Filters runs, so one unknown key raises ValueError
                // and no pre-filter runs at all; with {"small_iv": ..., "typo": ...}, the step
                // fails on "typo" and small_iv is never computed.
                for (py::handle item : setting(self, "fore_filters").attr("items")()) {
                    py::object key = item[py::int_(0)];
                    bool known = false;
                    for (const char* allowed : {"big_homogeneity", "small_iv", "big_miss"})
                        known = known || key.equal(py::str(allowed));
                    if (!known) raise(PyExc_ValueError, msgf("1009", key));
                }
                py::object result = service("Filters")(self, true);
                self.attr("fore_col_indices") = result.attr("col_indices");
                self.attr("fore_filtered_cols") = result.attr("filtered_cols");
            },
            [] { return msg("1010"); });
    }
    // This write happens in both branches, so with the switch off the file holds (None, None) and
    // replaces any earlier filter result.
    write_step_file(path, py::make_tuple(self.attr("fore_col_indices"), self.attr("fore_filtered_cols")));
}

// ---------------------------------------------------------------- step 4

// The suggested shape as step 4's workbook shows it: the code alone.
py::object workbook_suggestion(const py::object& suggestion) {
    // A suggestion can be None (the deciding coefficient is exactly zero): an empty cell.
    return suggestion.is_none() ? py::object(py::none()) : py::object(suggestion[py::int_(0)]);
}

void do_mono_suggest(py::object self) {
    Gate gate = step_gate(self, "MONO_SUGGEST_STEP", "0124", "0011");
    if (gate.mode == Mode::skip) return;
    py::str path = step_path(self, gate.number, "_mono_suggest.pkl");
    // Because of Python equality, the value 1 also counts as on, while the string "True" counts as
    // off.
    const bool on = setting(self, "mono_suggest").equal(py::bool_(true));
    if (gate.mode == Mode::restore) {
        if (on) {
            restore_pair(self, gate.number, "_mono_suggest.pkl", "mono_suggests", "mono_suggests_eventproba");
        } else {
            set_pair(self, "mono_suggests", "mono_suggests_eventproba", empty_mapping);
        }
        return;
    }
    if (!on) {
        set_pair(self, "mono_suggests", "mono_suggests_eventproba", empty_mapping);
    } else {
        // With no data name given, each of the three parts is a mapping by data name over every
        // MODEL_DATA set, with the pre-filtered columns left out.
        std::vector<py::object> xyw =
            first_three(self.attr("_get_Xyw")(service("MODEL_DATA"), "ex_cols"_a = prefiltered_out(self)));
        flows::PositionalArgs args(self);
        // The arguments are positional, so their order must follow MonoSuggest's signature: X, y
        // and the weights first, then the settings in the order listed.
        args.value(xyw[0]).value(xyw[1]).value(flows::weights_by_set(xyw[2], xyw[0]));
        args.settings({"train_data_name", "spec_value", "default_spec_value", "order_cate_vars", "unorder_cate_vars",
                       "no_wild_treat", "default_no_wild_treat", "y_label"});
        // Only the multi-process variant gets no_cores, which is appended after the shared
        // arguments.
        self.attr("mono_suggests") = single_process(self)
                                         ? service("MonoSuggest")(*args.tuple())
                                         : service("MonoSuggest_mp")(*args.settings({"no_cores"}).tuple());
        // This reads freqbins_stat, so step 2 must have run or been restored before this step;
        // otherwise the attribute lookup fails.
        self.attr("mono_suggests_eventproba") = service("MonoSuggest_EventProba")(
            self.attr("mono_suggests"), self.attr("freqbins_stat")[service("MODEL_DATA")]);
        // No variable left to show: no table, no workbook (an earlier one
        // went with the step's mark at its first write, as with the
        // suggestions off).
        py::object table = mono_table(self.attr("mono_suggests"), self.attr("mono_suggests_eventproba"),
                                      setting(self, "mono"), setting(self, "default_mono"),
                                      msg("Monotonicity of user Settings"), workbook_suggestion);
        if (!table.is_none())
            service("bfy_df_like_excel_one")(table, step_path(self, gate.number, "_mono_suggest.xlsx"), "row_num"_a = 2,
                                             "col_num"_a = 2, "color_gradient_sep"_a = false);
    }
    // Both mappings are pickled even when they are empty, so a later restore of this step finds
    // its file.
    write_step_file(path, py::make_tuple(self.attr("mono_suggests"), self.attr("mono_suggests_eventproba")));
}

// ---------------------------------------------------------------- step 5

void do_optim_bins(py::object self) {
    Gate gate = step_gate(self, "OPT_BINS_STEP", "0125", "0012");
    if (gate.mode == Mode::skip) return;
    if (gate.mode == Mode::restore) {
        restore_pair(self, gate.number, "_optbins.pkl", "train_optbins", "optbins_stat");
        return;
    }
    // This uses the same pre-filtered slice over every MODEL_DATA set as step 4, and not only the
    // training set that step 2 uses.
    std::vector<py::object> xyw =
        first_three(self.attr("_get_Xyw")(service("MODEL_DATA"), "ex_cols"_a = prefiltered_out(self)));
    py::object cut = cut_opt_bins(self, xyw[0], xyw[1], xyw[2], single_process(self));
    say(msg("0182"));
    finish_bins(self, gate.number, cut, "train_optbins", "optbins_stat", "_optbins.xlsx", "_optbins.pkl");
}

// ---------------------------------------------------------------- step 6

void do_woe(py::object self) {
    Gate gate = step_gate(self, "WOE_STEP", "0126", "0019");
    if (gate.mode == Mode::skip) return;
    if (gate.mode == Mode::restore) {
        // Unlike the other steps, this result is kept as one mapping of data sets, not as a pair.
        self.attr("woes") = restore_step(self, gate.number, "_woe.pkl", flows::Kept::data_sets);
        return;
    }
    // Filled use by use: after a failure the flow keeps the uses finished before it.
    py::dict woes;
    self.attr("woes") = woes;
    // Each use maps data names to data; the inner loop turns each of those into a WOE table keyed
    // by the same name.
    for (py::handle use_item : setting(self, "datas").attr("items")()) {
        py::dict by_name;
        for (py::handle item : use_item[py::int_(1)].attr("items")()) {
            py::object data = item[py::int_(0)];
            by_name[data] = noted(
                [&] {
                    py::object X = without_columns(item[py::int_(1)], setting(self, "not_X_cols"));
                    // Every data set, whatever its use, is transformed with the optimal-bin
                    // statistics of the training set of MODEL_DATA.
                    py::object stats =
                        setting(self, "optbins_stat")[service("MODEL_DATA")][setting(self, "train_data_name")];
                    return woe_table(self, X, stats, single_process(self));
                },
                [&] { return msgf("1020", data); });
        }
        woes[use_item[py::int_(0)]] = by_name;
    }
    // The file is written only after every use is done, so a failure leaves self.woes partly
    // filled and no new step file.
    write_step_file(step_path(self, gate.number, "_woe.pkl"), woes);
}

}  // namespace

// Only a no_cores value equal to 1 selects the single-process path; with 4, or with None, the
// multi-process services are used.
bool single_process(const py::object& self) { return setting(self, "no_cores").equal(py::int_(1)); }

py::object cut_freq_bins(const py::object& self, const py::object& X, const py::object& y, const py::object& w,
                         bool single) {
    flows::PositionalArgs args(self);
    // The positional order is X, y, y_label, the weights, then the bin settings; the multi-process
    // call adds no_cores last.
    args.value(X).value(y).settings({"y_label"}).value(w);
    args.settings({"freqBin_cnt", "spec_value", "default_spec_value", "order_cate_vars", "unorder_cate_vars",
                   "no_wild_treat", "default_no_wild_treat"});
    return single ? service("FreqBin")(*args.tuple()) : service("FreqBin_mp")(*args.settings({"no_cores"}).tuple());
}

py::object cut_opt_bins(const py::object& self, const py::object& X_dats, const py::object& y_dats,
                        const py::object& w_dats, bool single) {
    flows::PositionalArgs args(self);
    // Unlike frequency bins, the weights here go through weights_by_set, because X_dats holds
    // several data sets.
    args.value(X_dats).value(y_dats).settings({"y_label"}).value(flows::weights_by_set(w_dats, X_dats));
    args.settings({"train_data_name", "mono", "default_mono", "mono_suggests", "distr_min", "default_distr_min",
                   "rate_gain_min", "default_rate_gain_min", "bin_cnt_max", "default_bin_cnt_max", "spec_value",
                   "default_spec_value", "spec_distr_min", "default_spec_distr_min", "spec_comb_policy",
                   "default_spec_comb_policy", "order_cate_vars", "unorder_cate_vars", "no_wild_treat",
                   "default_no_wild_treat", "cust_bins"});
    // optBin_prcs is the last argument in both calls, and in the multi-process call it comes after
    // no_cores.
    return single ? service("OptBin")(*args.settings({"optBin_prcs"}).tuple())
                  : service("OptBin_mp")(*args.settings({"no_cores", "optBin_prcs"}).tuple());
}

py::object woe_table(const py::object& self, const py::object& X, const py::object& stats, bool single) {
    // Both variants get false as the third argument; only the multi-process one also gets the core
    // count.
    return single ? service("trans_woe_value")(X, stats, false)
                  : service("trans_woe_value_mp")(X, stats, false, setting(self, "no_cores"));
}

// Both None and an empty mapping count as off; for example, {} gives false.
bool fore_filter_on(const py::object& self) {
    py::object fore = self.attr("fore_filters");
    return !fore.is_none() && py::len(fore) > 0;
}

void register_binning_steps(ClassBuilder& flow) {
    flow.def("do_freq_bins", &do_freq_bins,
             "Step 2: equal-frequency bins of the training set widened over every data set, their statistics\n"
             "for every data set (train_freqbins, freqbins_stat; 2_freqbins.pkl and 2_freqbins.xlsx).");
    flow.def("do_fore_filter", &do_fore_filter,
             "Step 3: the pre-filters of fore_filters through Filter (fore_col_indices, fore_filtered_cols;\n"
             "3_fore_filter.pkl); both None when no pre-filter is set.");
    flow.def("do_mono_suggest", &do_mono_suggest,
             "Step 4: with mono_suggest on, a shape suggestion for every variable the pre-filter kept and\n"
             "their event rates (mono_suggests, mono_suggests_eventproba; 4_mono_suggest.pkl and .xlsx).\n"
             "With it off both are empty and no workbook is written; an earlier 4_mono_suggest.xlsx goes\n"
             "with the earlier step file at the first write.");
    flow.def("do_optim_bins", &do_optim_bins,
             "Step 5: optimal bins of the training set under the bin settings and suggestions, widened over\n"
             "every data set, with their statistics (train_optbins, optbins_stat; 5_optbins.pkl and .xlsx).");
    flow.def("do_woe", &do_woe,
             "Step 6: the WOE table of every data set under the training set's optimal-bin statistics\n"
             "(woes; 6_woe.pkl).");
}

}  // namespace quorvex::brevant
