// Texts of the monotonicity suggestion.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable bins_mono{
    {"3120", "the categories %s have no code in the training set's encoding and it gives the wildcard none"},
};
}  // namespace
}  // namespace quorvex::glosset
