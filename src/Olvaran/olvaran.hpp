// What the areas of the Olvaran module share: the names it binds at load
// (looked up on the module when they are used, so a replacement takes
// effect) and the helpers of the reject-inference flow CardRej.
#pragma once

#include <vector>

#include "common/toolkit.hpp"
#include "flows/flows.hpp"

namespace quorvex::olvaran {

constexpr const char* kModule = "quorvex.Olvaran";

// A module-level name of Olvaran (a bound service or a constant), read now.
inline constexpr ServicesOf service{kModule};

// What loading binds, in load order, and the constants of the module and of
// the class.
void bind_names(py::module_& m);
void define_constants(py::module_& m, ClassBuilder& rej);

// The methods of CardRej, by area, in the order the class defines them.
void register_construction(ClassBuilder& rej);  // __init__, do_load_datas
void register_iterations(ClassBuilder& rej);    // start
void register_synthetic(ClassBuilder& rej);     // _syn_reject_train
void register_slice(ClassBuilder& rej);         // _get_Xyw, _ext_bins
void register_binning_steps(ClassBuilder& rej); // do_freq_bins, do_fore_filter, do_mono_suggest, do_optim_bins,
                                                // do_woe, do_all_woe
void register_model_steps(ClassBuilder& rej);   // do_filter, do_model
void register_closing(ClassBuilder& rej);       // do_card, do_report, do_dump, load
void register_report(ClassBuilder& rej);        // do_report
void register_bins_stat(ClassBuilder& rej);     // gen_bins_stat, write_bins_stat
void register_run_files(py::module_& m);        // _run_files

// The report file <work_space>/<model_name>_Report[REJECT].xlsx; a model name
// holding a path separator or ".." is a ValueError.
py::str report_path(const py::object& self);

// print(text) on the console.
void say(const py::object& text);

// The message "0183" a step inside the iterations opens with: "rej_" and the
// step's method name.
void announce(const char* method);

// The path of a file of the reject flow: work_space, "/", the prefix `step`
// ("rej") and the suffix, as they are now; rej_file for a work space given.
py::str rej_path(const py::object& self, const char* suffix);
py::str rej_file(const py::object& work_space, const char* suffix);

// The suffixes of the workbooks a run writes: the record of the model search
// (every iteration's fit replaces it) and the bin statistics of its closing.
inline constexpr const char* kRecordWorkbook = "_reg_mstep.xlsx";
inline constexpr const char* kFreqWorkbook = "_freqbins.xlsx";
inline constexpr const char* kOptWorkbook = "_optbins.xlsx";

// The mark of a run's files (rej_syn_data.pkl, which do_dump writes last),
// taken away at a run's first write.
py::str run_mark(const py::object& self);

// The files of an earlier run that a run in `work_space` under `model_name`
// replaces, taken away at its first write: the mark of its files first, then
// its workbooks and report (no report with model_name None), so that no
// earlier run's workbook or report is left beside a new run's files. The
// modelling flow's step 11 takes the same files away at its run's first
// write.
std::vector<py::object> run_files(const py::object& work_space, const py::object& model_name);

// True when no_cores is 1: the single-process forms of Bins are called. Read
// as a step reads a setting, so that a pool is never asked for 0 workers.
bool single_process(const py::object& self);

// The synthetic set's bin statistics of the optimal bins: optbins_stat under
// "rejData" / "__synData".
py::object synthetic_stats(const py::object& self);

// The WOE table of X under `stats` (left unchanged), by trans_woe_value or,
// unless no_cores is 1, trans_woe_value_mp with no_cores.
py::object woe_table(const py::object& self, const py::object& X, const py::object& stats);

// The entries of `stats` whose variable is a column of X, in the mapping's order.
py::dict stats_for(const py::object& stats, const py::object& X);

// The iteration start() is in for this object, 0 outside a run: the model
// step names it when its fit gives no model.
long current_iteration(const py::object& self);

}  // namespace quorvex::olvaran
