// The construction of a flow: its instruction file, its settings and the
// rules some settings follow beyond their kind.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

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
// minus the value; a count of 1 or more as given. Anything else is refused
// before any work, naming no_cores and the value: a value that is no whole
// number (a bool included) is a TypeError, 0 a ValueError.
py::object resolve_cores(const py::object& no_cores, const py::object& cpu_count);

// The columns never used as variables: the target and the weight columns set,
// the target-statistics groups, the excluded columns, then the three
// synthetic weight names (a name given twice is listed twice).
py::list never_variables(const char* module, const py::object& flow);

// ---------------------------------------------------------------- settings

// The kinds a setting's value may take; a setting may allow several. In an
// instruction file a value is written as text and read by its kinds; a
// keyword setting is a Python object judged by them: a text is a str (or a
// path object), a switch a bool (or 0 / 1), a whole number an int (never a
// bool), a number any real number but a bool, a list any collection of
// items that is neither a text nor a mapping, a mapping any mapping.
enum SettingKind : unsigned {
    kText = 1u << 0,    // the value as written (matching outer quotes removed)
    kNone = 1u << 1,    // empty or the word None
    kBool = 1u << 2,    // configparser's words
    kInt = 1u << 3,     // a whole number
    kNumber = 1u << 4,  // a whole or decimal number
    kList = 1u << 5,
    kDict = 1u << 6,
};

// One setting: its attribute name in its own spelling, its kinds, its
// default as a Python literal (nullptr: required), and the rule its value
// follows beyond its kind (nullptr: none) with the message key of the text
// saying what the rule allows.
struct SettingSpec {
    const char* name;
    unsigned kinds;
    const char* fallback;
    bool (*allowed)(const py::object&) = nullptr;
    const char* rule = nullptr;
};

// One section of the instruction file: the Config reader that reads it, its
// title in the file, and its settings in reading order.
struct SectionSpec {
    const char* reader;
    const char* title;
    std::vector<SettingSpec> settings;
};

// Every section the flows read, in reading order.
const std::vector<SectionSpec>& setting_sections();

// The section and the setting named `key` (exact spelling), or nullptrs.
std::pair<const SectionSpec*, const SettingSpec*> find_setting(const std::string& key);

// What the kinds allow, in words, for messages and help texts.
std::string describe_kinds(unsigned kinds);

// Whether the Python object `value` is of one of `kinds` (keyword settings).
bool value_fits(const py::object& value, unsigned kinds);

// The text of what `key` allows beyond its kind, or None when no rule holds it.
py::object setting_rule(const std::string& key);
// Whether `value` follows the rule of `key` (true when there is none).
bool setting_allowed(const std::string& key, const py::object& value);

// A setting of the flow read now: a ValueError naming the setting, its value
// and what it allows when the value breaks its rule; a missing setting is the
// missing attribute, as before.
py::object setting(const py::object& flow, const char* key);

// Every setting present on a flow under construction (the mapping of its
// attributes, after the instruction file and the keyword settings), judged
// before any work: a value of a kind its setting does not take is a
// TypeError, one outside its rule a ValueError, each naming the section, the
// key and the value. Attributes that are no setting are left alone; an
// absent setting fails where it is first read.
void check_settings(const py::object& settings);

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
