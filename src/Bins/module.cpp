// quorvex.Bins: optimal and equal-frequency binning, bin statistics, WOE and
// IV, and the monotonicity suggestion. Loading binds the services it calls by
// name (bins.hpp), then defines the class and the functions in this order.
#include "Bins/bins.hpp"
#include "Bins/mono.hpp"
#include "Bins/optbin_drivers.hpp"
#include "common/labels.hpp"
#include "common/pool.hpp"
#include "common/arguments.hpp"

QUORVEX_MODULE(Bins, m) {
    namespace bins = quorvex::bins;
    m.doc() = "Optimal and equal-frequency binning, bin statistics, WOE and IV, monotonicity suggestion.";
    quorvex::bind_messages();
    quorvex::labels::register_label_errors();
    bins::bind_names(m);
    quorvex::register_pool_task(m);

    // Optimal binning: the per-variable state _x1Bin, then _x1OptBin, OptBin, OptBin_mp.
    bins::register_optbin(m);      // _x1Bin
    bins::register_x1_optbin(m);   // _x1OptBin
    bins::register_optbin_tables(m);  // OptBin, OptBin_mp

    // Equal-frequency bins, statistics, WOE and the bin-list helpers.
    bins::register_freqbin(m);     // _x1FreqBin, FreqBin, FreqBin_mp
    bins::register_stats(m);       // get_bins_stats, _calc_iv, _calc_woe
    bins::register_woe(m);         // _x1trans_woe_value, trans_woe_value, trans_woe_value_mp
    bins::register_bin_lists(m);   // is_cate_bins, bins_stats_to_IV, repList

    bins::register_dats(m);        // __i_dats

    // Shape fits and monotonicity suggestion.
    bins::register_mono(m);        // _get_gradient, _U_style_map, _x1MonoSuggest, MonoSuggest, MonoSuggest_EventProba
    bins::register_mono_mp(m);     // MonoSuggest_mp

    bins::keep_originals(m);
    quorvex::guard_arguments(m);  // last: every function and method is defined
}
