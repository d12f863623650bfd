// Errors of the score measures and of the bin statistics and WOE functions.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable bins_stats{
    {"3101", "%s needs a target of 0 (non-event) and 1 (event), got the value %s"},
    {"3102", "%s needs weights of 0 or more, got the weight %s"},
};
}  // namespace
}  // namespace quorvex::glosset
