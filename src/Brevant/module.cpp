// quorvex.Brevant: the modelling flow ZireDuve, and the points table with the
// scoring functions. Loading binds the services they call by name, then
// defines the flow class with its constants, then the module functions.
#include "Brevant/brevant.hpp"
#include "Brevant/report_parts.hpp"
#include "Brevant/scoring.hpp"
#include "common/labels.hpp"
#include "common/arguments.hpp"

QUORVEX_MODULE(Brevant, m) {
    namespace brevant = quorvex::brevant;
    m.doc() = "The modelling flow ZireDuve (from an instruction file and data folders to bins, WOE and the\n"
              "model), points tables and scoring with them.";
    quorvex::labels::register_label_errors();
    brevant::bind_names(m);

    quorvex::ClassBuilder flow(
        m, "ZireDuve",
        "ZireDuve(inst_file=None, encoding='utf-8', **settings): the modelling flow.\n\n"
        "Takes its settings from an instruction file (an INI file of ten sections, [PROJECT INST] to\n"
        "[REJECT INFER INST]; help() on the readers of quorvex.Config lists every key with its default,\n"
        "and so does the project's docs/settings.md) and from keyword arguments, which replace or add\n"
        "to the file's. The data sets come from one folder per data use, one .csv or .xlsx file each.\n\n"
        "start() runs the numbered steps: 1 data sets (datas), 2 equal-frequency bins (train_freqbins,\n"
        "freqbins_stat), 3 pre-filter (fore_col_indices, fore_filtered_cols), 4 shape suggestions\n"
        "(mono_suggests), 5 optimal bins (train_optbins, optbins_stat), 6 WOE tables (woes), 7 variable\n"
        "filter (col_indices, filtered_cols, used_cols), 8 stepwise model (clf), 9 points table (card),\n"
        "10 report and predictions (preds), 11 reject inference (quillon). Each step keeps its results\n"
        "as attributes and in a step file of the work space, from which a flow built again on the same\n"
        "work space restores them. redo_bins() and dat_update() maintain a finished run.");
    brevant::register_construction(flow);  // __init__
    brevant::register_load(flow);          // do_load_datas
    brevant::register_slice(flow);         // _get_Xyw
    brevant::register_widening(flow);      // _ext_bins
    brevant::register_binning_steps(flow); // do_freq_bins, do_fore_filter, do_mono_suggest, do_optim_bins, do_woe
    brevant::register_filter_step(flow);   // do_filter
    brevant::register_model_step(flow);    // do_model
    brevant::register_card_step(flow);     // do_card
    brevant::register_report_step(flow);   // do_report
    brevant::register_reject_step(flow);   // do_reject
    brevant::register_runner(flow);        // start
    brevant::register_bins_stat(flow);     // gen_bins_stat, write_bins_stat
    brevant::register_maintenance(flow);   // redo_bins, dat_update
    brevant::define_constants(m, flow);

    // get_row_score, _get_col_score, get_X_score, make_card.
    brevant::register_scoring(m);
    // The report pieces the report of reject inference shares.
    brevant::register_report_parts(m);
    quorvex::guard_arguments(m);  // last: every function and method is defined
}
