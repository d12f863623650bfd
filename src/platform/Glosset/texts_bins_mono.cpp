// Texts of the monotonicity suggestion.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable bins_mono{
    {"3980", "the U-shape fit of %s overflows: its value %s squared is beyond the largest float; scale the variable down"},
    {"3120", "the categories %s have no code in the training set's encoding and it gives the wildcard none"},
};
}  // namespace
}  // namespace quorvex::glosset
