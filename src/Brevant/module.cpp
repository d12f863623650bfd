// quorvex.Brevant: the modelling flow ZireDuve, and the points table with the
// scoring functions. Loading binds the services they call by name, then
// defines the flow class with its constants, then the module functions.
#include "Brevant/brevant.hpp"
#include "Brevant/report_parts.hpp"
#include "Brevant/scoring.hpp"
#include "common/labels.hpp"

PYBIND11_MODULE(Brevant, m) {
    namespace brevant = quorvex::brevant;
    m.doc() = "The modelling flow ZireDuve (from an instruction file and data folders to bins, WOE and the\n"
              "model), points tables and scoring with them.";
    quorvex::labels::register_label_errors();
    brevant::bind_names(m);

    quorvex::ClassBuilder flow(m, "ZireDuve",
                               "The modelling flow: settings from an instruction file and keyword arguments, numbered\n"
                               "steps run by start(), each result kept on the flow and in a step file of the work space.");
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
}
