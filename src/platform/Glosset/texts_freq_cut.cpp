// Errors of the cut-point graph and its path search.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable freq_cut{
    {"3020", "the edge table holds a cycle: a longest path exists only in a graph without cycles"},
    {"3021", "an edge table key must be a pair (from node, to node), got %s"},
    {"3022", "the edge table must be a mapping {(from node, to node): weight}, got %s"},
    {"3023", "the setting Cutter.sec must be a number of seconds, got %s"},
};
}  // namespace
}  // namespace quorvex::glosset
