// Texts of the binning module.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
// Its constructor runs at static initialization and appends each pair to registry() in the order
// written. The texts starting "while" describe a step in progress, and each %s is a slot for one
// value. A key may appear only once in the whole registry, or module init throws std::logic_error.
const TextTable bins{
    {"1039", "shape 'A' (automatic) needs a monotonicity suggestion, but none was given"},
    {"1040", "shape 'A' (automatic) needs a monotonicity suggestion or the name of the training data set"},
    {"1041", "the data sets are given as a mapping, so the name of the training data set is required"},
    {"1043", "while optimal-binning variable %s"},
    {"1044", "while equal-frequency binning variable %s"},
    {"1045", "while WOE-transforming variable %s"},
    {"1047", "while suggesting the monotonicity of variable %s"},
    {"1118", "while judging the suggestion on data set %s (values %s, counts: %s)"},
};
}  // namespace
}  // namespace quorvex::glosset
