// What the areas of the Brevant module share: the names it binds at load (looked up
// on the module when they are used, so a replacement takes effect), the step
// gate and the step files of the flow ZireDuve.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "common/toolkit.hpp"
#include "flows/flows.hpp"

namespace quorvex::brevant {

// A module-level name of Brevant (a bound service or a constant), read now.
inline constexpr ServicesOf service{"quorvex.Brevant"};

// What loading binds, in load order, and the constants of the module and of
// the flow class.
void bind_names(py::module_& m);
void define_constants(py::module_& m, ClassBuilder& flow);

// The methods of ZireDuve, by area, in the order the class defines them.
void register_construction(ClassBuilder& flow);  // __init__
void register_load(ClassBuilder& flow);          // do_load_datas
void register_slice(ClassBuilder& flow);         // _get_Xyw
void register_widening(ClassBuilder& flow);      // _ext_bins
void register_binning_steps(ClassBuilder& flow); // do_freq_bins, do_fore_filter, do_mono_suggest, do_optim_bins, do_woe
void register_filter_step(ClassBuilder& flow);   // do_filter
void register_model_step(ClassBuilder& flow);    // do_model
void register_card_step(ClassBuilder& flow);     // do_card
void register_report_step(ClassBuilder& flow);   // do_report
void register_reject_step(ClassBuilder& flow);   // do_reject
void register_runner(ClassBuilder& flow);        // start
void register_bins_stat(ClassBuilder& flow);     // gen_bins_stat, write_bins_stat
void register_maintenance(ClassBuilder& flow);   // redo_bins, dat_update

// The flows' own helpers, as the areas use them unqualified.
using flows::items_of;
using flows::unpacked;
using flows::without_columns;

// _ext_bins over the data sets of `data_sets` (data use -> data names) only:
// the same mapping `bins`, widened in place.
py::object widen_bins(const py::object& self, py::object bins, const py::object& data_sets);

// The binning services as the steps call them, every argument by position
// and every setting read from the flow; `single` picks the single-process
// form, else the pooled one gets no_cores.
bool single_process(const py::object& self);  // no_cores == 1
py::object cut_freq_bins(const py::object& self, const py::object& X, const py::object& y, const py::object& w,
                         bool single);
py::object cut_opt_bins(const py::object& self, const py::object& X_dats, const py::object& y_dats,
                        const py::object& w_dats, bool single);
// The WOE table of X under `stats`, which stay unchanged.
py::object woe_table(const py::object& self, const py::object& X, const py::object& stats, bool single);

// The pre-filter is on: fore_filters is set and has at least one entry.
bool fore_filter_on(const py::object& self);

// The bin statistics of one data set (variable -> table) stacked into one
// table: the variable and the bin number (texts of "Vars" and "SN") as its
// first two columns, the bins shown by their display text (repList).
py::object stacked_bins_table(const py::object& bins_stats);

// A report file, <work_space>/<model_name><suffix> (step 10's by default); a
// model name that would lead out of the work space (a path separator, "..")
// is a ValueError.
py::str report_path(const py::object& self, const char* suffix = "_Report.xlsx");

// print(text) on the console.
void say(const py::object& text);

// The step gate: what a step does under the bounds of the current run.
enum class Mode { skip, restore, run };
struct Gate {
    Mode mode;
    py::object number;  // the step number, read from its module constant now
    // A step that runs: the files it replaces (its step file first, then its
    // workbooks), taken away at its first write while the gate lives.
    std::unique_ptr<RemovalAtFirstWrite> replaced;
};

// Reads the step number from the module constant `constant`; above end_step
// the step does nothing; below start_step it restores (the restore message is
// printed); else it runs (the run message is printed), and every file the
// step replaces, the earlier run's step file and workbooks, goes at the
// step's first write, also those a step whose feature is off writes no more
// (a step called alone is as safe as one of a run).
Gate step_gate(const py::object& flow, const char* constant, const char* restore_key, const char* run_key);

// Called once the data sets are in hand (step 1 has read them, before it
// writes its step file, or restored them): within a run of start() that
// computes a step, judges what the computing steps of the run read and what
// names columns or data sets of `datas` (the sample weights of every data
// set, user_save and user_set, the weight columns of the fit, the reject
// run's training sets), so that a run refused here has written nothing.
// The sample weights are judged here when the data sets were `restored`
// (read, they were judged as they were read). Once per run; nothing outside
// one.
void judge_window_data(const py::object& flow, bool restored);

// The path of a step file or workbook: work_space, "/", the step number as a
// whole number and the suffix.
py::str step_path(const py::object& flow, const py::object& number, const char* suffix);

// The content of the step file of step `number` with `suffix`, checked to
// have the form of what the step keeps: a file that cannot be read, or holds
// something else, is an error naming the file and start(start_step=number),
// which computes it again.
py::object restore_step(const py::object& flow, const py::object& number, const char* suffix, flows::Kept kept);

// A step file holding `value`, written through a temporary file so a failure
// leaves the earlier file as it was.
void write_step_file(const py::str& path, const py::object& value);

}  // namespace quorvex::brevant
