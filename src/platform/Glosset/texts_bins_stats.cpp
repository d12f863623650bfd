// Errors of the score measures and of the bin statistics and WOE functions.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable bins_stats{
    {"3100", "%s needs a target, a score and weights of one length each, got lengths %s, %s and %s"},
    {"3101", "%s needs a target of 0 (non-event) and 1 (event), got the value %s"},
    {"3102", "%s needs weights of 0 or more, got the weight %s"},
    {"3103", "the target or a column has %s rows, but the data set has %s"},
};
}  // namespace
}  // namespace quorvex::glosset
