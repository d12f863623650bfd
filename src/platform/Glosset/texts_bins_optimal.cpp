// Texts of the optimal-binning engine.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable bins_optimal{
    {"3060", "optBin_prcs must be 1, 2 or 3, got %s"},
    {"3061", "mono must be one of 'N', 'A', 'L', 'L+', 'L-', 'U', got %s"},
    {"3063", "bin_cnt_max must be a whole number of 0 or more (0 and 1 give one interval bin), or None, got %s"},
    {"3064", "no bin is left to take the special-value bin %s under merge policy %s"},
    // A special-value bin that no policy covers (Bins: _x1Bin's merging step).
    {"4986", "the special-value bin %s has no merge policy: spec_comb_policy does not name it and "
             "default_spec_comb_policy gives it none (None, or a mapping without it); give it one of 'N' (never "
             "merged), 'A', 'a', 'B', 'S', 'F', 'L', 'M' or 'm'"},
};
}  // namespace
}  // namespace quorvex::glosset
