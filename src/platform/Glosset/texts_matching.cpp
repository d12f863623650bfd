// Errors of the label, matching and Tool helpers of the cutting layer.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable matching{
    {"3001", "no bin covers the value %s (bins: %s)"},
    {"3002", "the target value %s is neither the event value %s nor the non-event value %s of y_label"},
    {"3003", "a target y is needed to compute event rates per value"},
    {"3005", "to_series needs an index when the value is None"},
    {"3007", "bin label %s is neither an interval nor a special-value label"},
};
}  // namespace
}  // namespace quorvex::glosset
