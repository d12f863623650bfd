// Texts of the monotonicity suggestion.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable bins_mono{
    {"3120", "the categories %s have no code in the training set's encoding and it gives the wildcard none"},
    {"3121", "the weights taken at the rows of %s values are %s: repeated row labels do not line up"},
};
}  // namespace
}  // namespace quorvex::glosset
