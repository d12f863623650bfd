// Texts of the flow's points-table and report steps.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
// Each key is a four-digit code. 3560 holds no placeholder and needs no value, while 3561, 3562
// and 3563 each take one: the refused setting or model name.
const TextTable report_step{
    {"3560", "the model holds no variable, so its points table is empty and there is nothing to score or "
             "report: fit a model with at least one variable (steps 8 and 9)"},
    {"3561", "score_interval_cnt must be a number above 0 (the number of score bands of the performance "
             "sheet), got %s"},
    {"3562", "fine_score_interval_cnt must be None (no fine score bands) or a number above 0, got %s"},
    {"3563", "model_name %s must not hold a path separator or '..': it names the report file inside the "
             "work space"},
};
}  // namespace
}  // namespace quorvex::glosset
