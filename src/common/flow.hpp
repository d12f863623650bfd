// What the two flows (ZireDuve of Brevant, CardRej of Olvaran) share: their
// construction pieces, the data-set slice, the bin helpers over every data
// set and the step files. Each function gets the flow object and the full
// name of the flow's module ("quorvex.Brevant"), on which it reads the
// services and constants that module binds, at call time, so that a
// replacement on either module is obeyed by that module's flow.
#pragma once

#include <utility>
#include <vector>

#include "common/toolkit.hpp"

namespace quorvex::flow {

// ---------------------------------------------------------------- construction

// The parsed instruction file (the module's ConfigParser with its
// ExtendedInterpolation). A file that cannot be opened raises the error of
// opening it (FileNotFoundError when it is missing): reading nothing would
// run the flow on defaults alone. UTF-8 is read with or without a byte-order
// mark; a file that does not decode keeps its UnicodeDecodeError, with a note
// naming the file and the encoding it was read with.
py::object parse_instructions(const char* module, const py::object& inst_file, const py::object& encoding);

// Calls the ten section readers of the module's Config on the flow, in order.
void read_instructions(const char* module, const py::object& flow, const py::object& parser);

// The process count: None gives the processor count (cpu_count(), 1 when it
// tells none), a value below 0 the processor count minus the value; anything
// else, 0 included, as given.
py::object resolve_cores(const py::object& no_cores, const py::object& cpu_count);

// The columns never used as variables: the target and the weight columns set,
// the target-statistics groups, the excluded columns, then the three
// synthetic weight names (a name given twice is listed twice).
py::list never_variables(const char* module, const py::object& flow);

// ---------------------------------------------------------------- settings

// The settings whose values the flows check beyond their kind, so that a
// value the flow would run with and misread (freqBin_cnt -5, redo_type
// ["otp"]) or fail on deep inside a step (freqBin_cnt 0, a y_label without
// "event") is refused when it is read: freqBin_cnt (a whole number of 1 or
// more), redo_type (a text naming "freq" or "opt", or a list of those),
// y_label (None or {"unevent": v0, "event": v1}, two different values) and
// show_lift (None or a list of depths in percent, above 0 and at most 100).
// The text of what `key` allows, or nullptr when no rule holds it.
py::object setting_rule(const std::string& key);
// Whether `value` follows the rule of `key` (true when there is none).
bool setting_allowed(const std::string& key, const py::object& value);

// A setting of the flow read now: a ValueError naming the setting, its value
// and what it allows when the value breaks its rule; a missing setting is the
// missing attribute, as before.
py::object setting(const py::object& flow, const char* key);

// The keyword settings of a construction, checked by the same rules.
void check_settings(const py::object& settings);

// The settings an instruction file must give (the readers' own table:
// Config._settings() marks them without a default) are all on the flow,
// from the file or a keyword; otherwise a ValueError naming the key and its
// section.
void require_settings(const char* module, const py::object& flow);

// ---------------------------------------------------------------- data sets

// (key, value) pairs of a mapping, in its order.
std::vector<std::pair<py::object, py::object>> items_of(const py::object& mapping);

// The table without the columns named in `names` (names it lacks are
// ignored), other columns in their order.
py::object without_columns(const py::object& table, const py::object& names);

// _get_Xyw: (X, y, sample_weight, fit_weight, measure_weight) of one data
// set, or without a data name the same five as mappings by data name over
// every data set of the use (a weight mapping is None until some data set has
// that weight). The synthetic set takes a weight without a column of its own
// from the role's default column. With `line_up` the target and the weights
// are taken at X's rows (those of the WOE table with is_woe); without it they
// are the raw table's columns as they stand. A data set with repeated row
// labels is refused; an error of one data set gets the note "1006" naming it.
py::tuple get_xyw(const char* module, const py::object& flow, const py::object& data_use,
                  const py::object& data_name, const py::object& cols, const py::object& ex_cols,
                  const py::object& varType, const py::object& is_woe, bool line_up);

// ---------------------------------------------------------------- checks of loaded data sets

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
// with its target column; for the modelling flow (`validation`) also its fit
// weight column when one is set, and the validation set (measure_data_name,
// else the training set) with its target and measure weight columns; and
// both these sets hold rows of both classes, each class with weight above 0
// in the weight columns they have (sample and fit weights for the training
// set, measure weights for the validation set). A name that names no data
// set is an UnknownNameError.
void check_loaded_datas(const char* module, const py::object& flow, const py::object& datas, bool validation);

// ---------------------------------------------------------------- the stepwise fit

// The data of a stepwise fit: training table, target and fit weights, and
// the validation table, target and measure weights (X_val None: the
// training set validates).
struct FitData {
    py::object X, y, w, X_val, y_val, w_val;
};

// The fit data without the rows that have no weight, which count nowhere:
// rows without a fit weight leave the fit, rows without a measure weight the
// validation. When the training set validates and rows leave it, the
// validation set is given as the training rows that have a measure weight.
// Data without a missing weight come back as they are.
FitData weighted_rows(FitData d);

// ---------------------------------------------------------------- bins

// _ext_bins: the bins of every variable not declared categorical widened over
// the data sets of `data_sets` (data use -> data names), through the flow's
// _get_Xyw and the module's cut_by_bins; returns the same mapping, changed in
// place. An error of one variable gets the note "1007" naming it.
py::object widen_bins(const char* module, const py::object& flow, py::object bins, const py::object& data_sets);

// gen_bins_stat: the bin statistics under `bins` of every data set of the
// flow's datas (of the chosen uses and names when given), through the flow's
// _get_Xyw and the module's get_bins_stats.
py::dict bins_stat_of(const char* module, const py::object& flow, const py::object& bins,
                      const py::object& dat_uses, const py::object& dat_names);

// The statistics of one data set stacked into one table: the variable and the
// bin number as the first two columns ("Vars", "SN"), bins shown by their
// display text (the module's repList).
py::object stacked_bins_table(const char* module, const py::object& bins_stats);

// The sheets of a bin-statistics workbook: (sheet name, stacked table) per
// data set, named "name(use)" made valid and unique. A data set whose
// statistics hold no variable, or no data set at all, is a ValueError.
std::vector<std::pair<py::str, py::object>> bins_stat_sheets(const char* module, const py::object& bins_stat);

// ---------------------------------------------------------------- filter and model results

// Folds the pre-filter's indicators into the filter's: a variable only the
// pre-filter evaluated gets its value, appended at the end of the filter's
// Series of that indicator (the Series itself grows); the filter's values
// stay. Every Series is looked up first: a missing one changes nothing.
void merge_indicators(const py::object& col_indices, const py::object& fore_indices);

// Folds the pre-filter's removal reasons in, first: a new variable gets its
// text, a variable the filter removed too gets the pre-filter's text, "\n",
// then the filter's.
void merge_reasons(const py::object& filtered_cols, const py::object& fore_filtered);

// The model's verdict in the flow's filter results: unless user_set fixes
// the variables, each of `left_out` gets the removal reason "2022" as its
// last line; each of `in_model` without a keep reason gets "2023".
void model_reasons(const py::object& flow, const py::object& left_out, const py::object& in_model);

// The points table of a fitted model (make_card, and the reject flow's own):
// per variable of clf.coef_, in its order, its bins (the "Bins" column of its
// statistics in `bins_stat`) and their points, -B x woe x coefficient plus
// (A - B x intercept) / the number of variables, rounded half to even (B =
// pdo / ln 2, A = base_points + B x ln(rate / (1 - rate))). The settings and
// the coefficients are checked first; then the new, empty table is handed to
// `started` (when given) and filled one variable after another, so that
// whoever holds it after an error holds the tables finished before it.
py::dict points_tables(const py::object& base_points, const py::object& base_event_rate, const py::object& pdo,
                       const py::object& clf, const py::object& bins_stat,
                       const std::function<void(const py::dict&)>& started = nullptr);

// The variables user_save and user_set name, as the model's WOE table X
// should hold them: one the pre-filter (step 3) removed has no WOE values,
// which is a ValueError naming the setting, the variable and the pre-filter's
// reason (the estimator would only say that X lacks it).
void require_kept_variables(const py::object& flow, const py::object& X);

// The keyword settings of the stepwise estimator LogisticReg read from the
// flow, in its order (user_save_cols to fea_cnt; y_label and results_save are
// the caller's).
py::dict stepwise_settings(const py::object& flow);

// ---------------------------------------------------------------- step files

// What a step file keeps, as its restore checks it.
enum class Kept {
    data_sets,  // data use -> data name -> DataFrame
    mapping,    // one mapping
    pair,       // a tuple of two mappings (or None)
    first_pair, // a tuple whose first two items are mappings (or None)
    four,       // a tuple of four mappings (or None)
    model,      // a fitted stepwise model (in_vars, del_reasons)
    table,      // one DataFrame
};

// The object of a step file, checked to have the form of what the file keeps
// and to be the file's own: a step file ends with the name it was written
// under, so one put in the place of another (2_freqbins.pkl copied over
// 5_optbins.pkl, both pairs of mappings) is told apart. An error of reading
// it gets a note naming the file and `redo`, how to compute it again; an
// object of another form, or another step's file, is a ValueError saying so.
// A file that ends without a name (written before files carried one) is
// judged by its form alone.
py::object restore_step_file(const char* module, const py::object& path, Kept kept, const py::object& redo);

// A step file holding `value`, written through a temporary file so a failure
// leaves the earlier file as it was.
void write_step_file(const char* module, const py::object& path, const py::object& value);

// The content of the step file `path` written into `file` (a temporary file
// that will be moved to `path`): `value` pickled, then the file's name, which
// pickle.load does not read; the file is closed after.
void dump_step_file(const char* module, const py::object& file, const py::object& value, const py::object& path);

// The `count` items of a restored tuple; any other length is the unpacking
// error Python gives.
std::vector<py::object> unpacked(const py::object& value, std::size_t count);

}  // namespace quorvex::flow
