// A binary target coded 1 (event) / 0 (non-event) by the labels of y_label,
// and the checks of a target before it is read: 0/1 (or finite), present in
// every row where the caller needs one.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex {

// Whether y_label is one the target can be read by: None, or a mapping whose
// entries "unevent" and "event" hold two values that compare unequal (values
// that cannot be compared are no pair of labels). The one rule of the calls
// and of the flows' setting, which also wants no entry beside the two.
bool y_label_sound(py::handle y_label);

// y_label as a caller gives it, judged before it is read: None, or a mapping
// whose entries "unevent" and "event" name the target's two values, which
// differ (y_label_sound). Anything but a mapping is a TypeError, a mapping
// without both entries (or with one value for both, or two that cannot be
// compared) a ValueError, each naming y_label, the value and what it needs.
void require_y_label(py::handle y_label);

// True when y_label is None or its "unevent" and "event" entries equal 0 and
// 1 (so 0.0 / 1.0 and False / True count as the default too); y_label is
// judged first (require_y_label).
bool default_y_label(py::handle y_label);

// The target as float64: 1.0 event, 0.0 non-event, NaN where it is missing.
// A column of numbers under the default labels is taken as it is (values
// other than 0 and 1 are the caller's to reject); any other column, or other
// labels, is coded by `trans_y(value, y_label=y_label)`, called once per
// distinct present value.
ArrayF64 recode_target(py::handle y, py::handle y_label, py::handle trans_y);

// The target as a Series for a model to fit: y itself under the default
// labels; otherwise a new Series on y's index, bearing y's name, of the codes
// of trans_y (called once per distinct present value), int64 when no value is
// missing and float64 with NaN where one is. y is never changed.
py::object recoded_series(const py::object& y, const py::object& y_label, const py::object& trans_y);

// What a caller's target may hold.
struct TargetRules {
    bool binary = true;            // 0 (non-event) or 1 (event); else any finite number
    bool missing_allowed = false;  // a row without a target is left out
    bool labelled = true;          // the caller codes the target by y_label
};

// The target of binning and bin statistics: events 1 and non-events 0 once
// coded by y_label; a row without one counts in no bin.
inline constexpr TargetRules kBinnedTarget{.binary = true, .missing_allowed = true, .labelled = true};

// The target of a binning call: an event or a non-event on every row that
// takes part (a missing target is no non-event).
inline constexpr TargetRules kEveryRowTarget{.binary = true, .missing_allowed = false, .labelled = true};

// ValueError for the first row of `values` the rules refuse: its value and
// row (row_shown; for a missing target, how many are missing), the argument
// named by row_argument(given, what), and what the rules allow (for a binary
// target of a caller that takes y_label: to name the two values with it). `values` are the target of `given` (the
// argument as the caller holds it, one row each, in order) after any coding,
// as float64; a value is shown as `given` holds it.
void require_target(const ArrayF64& values, py::handle given, std::string_view what, TargetRules rules);

// Which data set a target belongs to, for the message naming it.
enum class DataRole { training, validation };

// ValueError when the 0/1 target `values` of a logistic model (coded, none
// missing) holds one class alone on the rows that carry weight (w null: every
// row): names the argument (row_argument(given, what)), the data set, the
// class as `given` holds it and, when weighted, the weights (the text
// `weights_name`); for the validation set also the measure that needs both.
// No row at all (or none that carries weight) is refused alike.
void require_both_classes(const ArrayF64& values, py::handle given, std::string_view what, const double* w,
                          py::handle weights_name, DataRole role, py::handle measure = py::none());

// `y` converted by as_f64 (TypeError naming `what`) and checked by
// require_target.
ArrayF64 checked_target(py::handle y, std::string_view what, TargetRules rules);

}  // namespace quorvex
