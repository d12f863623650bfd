// The data sets of a flow checked as they are loaded, one by one and as a
// whole, so that a data set the flow would misread is refused with its name,
// use and folder before any step runs on it.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex::flows {

// The data sets of one data use read by the module's load_all_files from
// `folder` (an error gets the note "1004" naming the use and the folder),
// then checked as they are loaded: every data set has rows; its target
// column, where it has one, holds the two values of y_label only, in every
// row of a modelling data set (those of "modelData" and the validation set
// measure_data_name names); each weight column it has holds numbers of 0 or
// more, none infinite (a row without a weight counts nowhere). Each error
// names the data set, its use and folder.
py::object load_use(const char* module, const py::object& flow, const py::object& use, const py::object& folder);

// The checks of the loaded data sets as a whole: the training set is there
// with its target column; the sample weights as check_sample_weights judges
// them; for the modelling flow (`validation`) also its fit
// weight column when one is set, and the validation set (measure_data_name,
// else the training set) with its target and measure weight columns; and
// both these sets hold rows of both classes, each class with weight above 0
// in the weight columns they have (sample and fit weights for the training
// set, measure weights for the validation set). A name that names no data
// set is an UnknownNameError. A score_interval_cut_by set is judged too
// (check_cut_by).
void check_loaded_datas(const char* module, const py::object& flow, const py::object& datas, bool validation);

// The part of those checks that the model step needs, for data sets held
// (restored from their step file) rather than loaded: the training set with
// its target and fit weight columns, the validation set with its target and
// measure weight columns, both with rows and weight on both classes.
void check_fit_data(const char* module, const py::object& flow, const py::object& datas);

// The training set of the modelling data sets with the target column y: an
// UnknownNameError when there is no training set, a ValueError naming y,
// the column and the set when it lacks the column. The check of every step
// that reads the target, on data sets restored from their step file as on
// data sets just read.
void check_training_target(const char* module, const py::object& flow, const py::object& datas);

// The sample weights of the data sets: sample_weight_col, when set, is a
// column of some data set (a set without it counts each row once), and each
// set that holds it gives some row a weight above 0 (the rule of the calls
// that count with weights, kCallWeights); otherwise a ValueError naming the
// setting, the column and the data set.
void check_sample_weights(const py::object& flow, const py::object& datas);

// The data name `setting` names a data set of the data use `use` (a
// service name such as "REJ_DATA") in `datas`; otherwise an
// UnknownNameError naming the setting, with the note of the slice that
// would have failed.
void require_data_set(const char* module, const py::object& flow, const py::object& datas, const char* use,
                      const char* setting);

// Every name user_save and user_set list (None lists none) is a variable of
// the training set: a column of it that is no never-variable column
// (not_X_cols); otherwise an UnknownNameError (a KeyError) naming the
// setting, the names and the training set.
void check_named_variables(const char* module, const py::object& flow, const py::object& datas);

// score_interval_cut_by, when set, names a data set of `datas` (data use ->
// data name -> table) that holds the target column, written as the report
// names it, name(use); otherwise an UnknownNameError naming the setting and
// listing the data sets that do. Judged as soon as the data sets are loaded,
// and again before a report is written.
void check_cut_by(const py::object& flow, const py::object& datas);

}  // namespace quorvex::flows
