// The construction of a flow: its instruction file, and its settings judged
// by the table of settings (settings/settings.hpp) when the flow is built and
// when a step reads them.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "common/toolkit.hpp"
#include "settings/settings.hpp"

namespace quorvex::flows {

// ---------------------------------------------------------------- construction

// The parsed instruction file `inst_file` (its path as text, path_text's
// answer: the constructors judge the argument first, so a number never
// reaches open() as a descriptor), read by the module's ConfigParser with its
// ExtendedInterpolation. A file that cannot be opened raises the error of
// opening it (FileNotFoundError when it is missing): reading nothing would
// run the flow on defaults alone. UTF-8 is read with or without a byte-order
// mark; a file that does not decode keeps its UnicodeDecodeError, with a note
// naming the file and the encoding it was read with.
py::object parse_instructions(const char* module, const py::object& inst_file, const py::object& encoding);

// Calls the ten section readers of the module's Config on the flow, in order.
void read_instructions(const char* module, const py::object& flow, const py::object& parser);

// The process count: None gives the processor count (the count cpu_count()
// tells, as processor_count reads it), a value below 0 the processor count
// minus the value; 0 and a count of 1 or more as given (a step that opens a
// pool refuses 0 when it reads no_cores). A value that is no whole number (a
// bool included) is a TypeError naming no_cores and the value.
py::object resolve_cores(const py::object& no_cores, const py::object& cpu_count);

// The columns never used as variables: the target and the weight columns set,
// the target-statistics groups, the excluded columns, then the three
// synthetic weight names (a name given twice is listed twice).
py::list never_variables(const char* module, const py::object& flow);

// ---------------------------------------------------------------- settings

// A setting of the flow read now, settled (settings::settled): a ValueError
// naming the setting, its value and what it allows when the value breaks its
// rule, and a TypeError naming the switch and the value for a switch that
// reads as neither on nor off; a missing setting is the missing attribute, as
// before. Every step reads a switch through it (True: on).
py::object setting(const py::object& flow, const char* key);

// Every setting present on a flow under construction (the mapping of its
// attributes, after the instruction file and the keyword settings), judged
// before any work and replaced by its settled value (settings::judged_value):
// a value of a kind its setting does not take is a TypeError, one outside
// its rule a ValueError, each naming the section, the key and the value.
// Attributes that are no setting are left alone; an absent setting fails
// where it is first read.
void check_settings(const py::object& settings);

// The room of the model's search, judged where a run fits a model: a fea_cnt
// below 1 is a ValueError naming fea_cnt unless user_save or user_set names a
// variable (a search with room for none would end with an empty model, on
// which no points table can be built). A flow that never fits one may hold 0.
void check_model_room(const py::object& flow);

// The settings a built flow holds now (a user may have changed one since
// construction), judged before a run takes any step file away: a value
// outside its setting's rule is the ValueError of `setting`, one of a kind
// its setting does not take the TypeError of construction, and the entries
// of a mapping are judged as at construction. Rules judged only when a step
// reads the setting (a process count of 0) are left to the caller.
void check_held_settings(const py::object& flow);

// Keyword settings that name no setting of any section are still set; the
// console says so once, naming them (a misspelt key would otherwise be
// carried along unread). Keys of `own`, attributes the flow sets itself
// from its arguments, are no surprise.
void note_unknown_settings(const py::object& cover_inst, std::initializer_list<const char*> own = {});

// The settings an instruction file must give (the readers' own table:
// Config._settings() marks them without a default) are all on the flow,
// from the file or a keyword; otherwise a ValueError naming the key and its
// section.
void require_settings(const char* module, const py::object& flow);

}  // namespace quorvex::flows
