// What a stepwise fit hands back besides its model: the lists and mappings
// it fills, the records of its rounds (and the workbook they are written
// to) and the reasons variables stayed out.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex::stepwise {

// The setting results_save of a stepwise estimator, judged before a fit
// searches: None (no record workbook), or the path of a workbook the record
// can be written to (require_workbook_path). A value that is no path (not a
// str nor an os.PathLike) is a TypeError.
void require_results_save(const py::object& path);

// `given`, or a new empty list or dict when it is `shared_default`, the
// signature's default made once: what a fit adds to an estimator's lists and
// mappings never reaches another estimator.
py::object own_default(py::handle given, py::handle shared_default);

// A round record as an object Series of the entries of `entries` (key ->
// value, in the order they were written).
py::object record_series(const py::dict& entries);

// The removal reasons (a mapping variable -> list of texts, in order) as an
// object Series named by the text of "0109".
py::object reason_series(py::handle reasons);

// The model variables of a round as its record shows them: their texts
// joined by "," (a label that is no text, as a frame made from an array
// has, by its printed form).
py::str joined_names(py::handle names);

// The table of round records: one row per record, the "Round" entry as index
// (named by its text), the other entries as columns in order of first
// appearance, missing where a round did not write them.
py::object round_table(const py::list& records);

}  // namespace quorvex::stepwise
