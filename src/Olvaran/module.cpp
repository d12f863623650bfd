// quorvex.Olvaran: the reject-inference flow CardRej. Loading binds the
// services it calls by name, then defines the class with its constants.
#include "Olvaran/olvaran.hpp"
#include "common/arguments.hpp"

QUORVEX_MODULE(Olvaran, m) {
    namespace olvaran = quorvex::olvaran;
    m.doc() = "Reject inference: CardRej enlarges the accepted training rows with the rejected ones, each\n"
              "entered as a weighted non-event and event, and re-runs binning, filter and model on them.";
    olvaran::bind_names(m);

    quorvex::ClassBuilder rej(m, "CardRej",
                              "The reject-inference flow: iterations on a synthetic training set built from the\n"
                              "accepted and the rejected rows, kept at the best iteration, with its points table,\n"
                              "report and step files in the work space.");
    olvaran::register_construction(rej);  // __init__, do_load_datas
    olvaran::register_iterations(rej);    // start
    olvaran::register_synthetic(rej);     // _syn_reject_train
    olvaran::register_slice(rej);         // _get_Xyw, _ext_bins
    olvaran::register_binning_steps(rej); // do_freq_bins ... do_all_woe
    olvaran::register_model_steps(rej);   // do_filter, do_model
    olvaran::register_closing(rej);       // do_card, do_report, do_dump, load
    olvaran::register_bins_stat(rej);     // gen_bins_stat, write_bins_stat
    olvaran::register_run_files(m);       // _run_files
    olvaran::define_constants(m, rej);
    quorvex::guard_arguments(m);  // last: every function and method is defined
}
