// The tuning score of a trial and the list of the trials of lowest loss.
#pragma once

#include <cstddef>
#include <vector>

namespace quorvex::core {

// The loss a search minimises: 1 minus the tuning score, which rewards the
// validation metric (less the chance level base for AUC) weighted by
// variance_level and penalises the gap between training and validation:
// ks:  1 - (val · variance_level - |train - val|)
// auc: 1 - ((val - base_auc) · variance_level - |train - val|)
double tuning_loss(bool ks, double train, double val, double variance_level, double base_auc);

// What becomes of a new candidate of loss m, given the losses kept (sorted,
// best first) and room for `capacity`: appended while there is room, else put
// in place of the last one when m is not higher than that loss. A NaN loss
// ranks after every number: it never displaces a number, and a number always
// displaces a NaN.
enum class Admit { Append, ReplaceLast, Reject };
Admit admit_candidate(double m, const std::vector<double>& kept, std::size_t capacity);

// Positions of the losses in ascending order, NaN last, equal losses in their
// present order (a stable sort).
std::vector<std::size_t> loss_order(const std::vector<double>& losses);

}  // namespace quorvex::core
