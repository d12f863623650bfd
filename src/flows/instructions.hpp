// The construction of a flow: its instruction file, its settings and the
// rules some settings follow beyond their kind.
#pragma once

#include <string>

#include "common/toolkit.hpp"

namespace quorvex::flows {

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

// The process count: None gives the processor count (the count cpu_count()
// tells, as processor_count reads it), a value below 0 the processor count
// minus the value; anything else, 0 included, as given.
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

}  // namespace quorvex::flows
