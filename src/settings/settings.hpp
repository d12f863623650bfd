// The settings of the two flows: every section of the instruction file, the
// kinds each setting's value may take, the rule it follows beyond its kind,
// and the one judgement of a value that the section readers of Config and
// the flows' construction share. A value is refused only when no step can
// use it: one of a kind the step cannot read, or one the step would fail on;
// every value a step gives a meaning passes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/toolkit.hpp"

namespace quorvex::settings {

// The kinds a setting's value may take; a setting may allow several. In an
// instruction file a value is written as text and read by its kinds; a
// keyword setting is a Python object judged by them: a text is a str (or a
// path object), a switch what switch_value reads, a whole number an int or a float without a fraction (never a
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

// When a setting's rule is judged: as soon as the value is given (from the
// file, a keyword, or when a step reads the flow's value), or only when a
// step reads it (a value construction can keep, such as a process count of
// 0 that only a pool cannot use).
enum class Judged { always, when_read };

// One setting: its attribute name in its own spelling, its kinds, its
// default as a Python literal (nullptr: required), the rule its value
// follows beyond its kind (nullptr: none) with the message key of the text
// saying what the rule allows, when that rule is judged, and a check of a
// mapping's entries that names the entry it refuses (nullptr: none; called
// with the setting's name as messages show it and the error type).
struct SettingSpec {
    const char* name;
    unsigned kinds;
    const char* fallback;
    bool (*allowed)(const py::object&) = nullptr;
    const char* rule = nullptr;
    Judged judged = Judged::always;
    void (*entries)(const py::object&, const std::string&, PyObject*) = nullptr;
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

// `s` with its ASCII letters in lower case, as configparser reads keys.
std::string lower(std::string_view s);

// The switch a word stands for, as the instruction file reads it: 1, yes,
// true or on turn it on, 0, no, false or off turn it off, in any case; any
// other word stands for none.
std::optional<bool> switch_word(const std::string& word);

// The switch `value` stands for, as every reader of a switch takes it: True
// or False (numpy's too), None (off), a number equal to 0 or 1 (1.0 is on),
// or a word the instruction file reads as a switch; none for anything else,
// which is refused rather than read as off (a misspelt word would otherwise
// turn a feature off without a word).
std::optional<bool> switch_value(const py::object& value);

// The value a setting holds for `value`: a float without a fraction (20.0)
// where a whole number is wanted becomes that int, and a text the
// instruction file reads as a switch (1/yes/true/on, 0/no/false/off, in any
// case), like any other value switch_value reads, becomes True or False where
// a switch is wanted, so that a keyword means what the same word means in the
// file. Anything else as given.
py::object settled(const SettingSpec& s, const py::object& value);

// Whether the Python object `value`, settled, is of one of `kinds`.
bool value_fits(const py::object& value, unsigned kinds);

// The text of what `key` allows beyond its kind, or None when no rule holds it.
py::object setting_rule(const std::string& key);

// Whether the settled `value` follows the rule of `s` (true when there is
// none); at construction a rule judged only when a step reads the setting
// holds nothing.
bool setting_allowed(const SettingSpec& s, const py::object& value, bool at_construction);

// One value of a setting of `section`, given as a keyword (`written` None) or
// read from the instruction file (`written` the text as written, which the
// messages show), judged and returned settled. A keyword of a kind the
// setting does not take is a TypeError; a value outside its rule, or a
// mapping of ordered categories whose variable has no list of them, a
// ValueError from the file and, for the categories, a TypeError as a
// keyword. Each names the section, the key and the value.
py::object judged_value(const SectionSpec& section, const SettingSpec& s, const py::object& value,
                        const py::object& written, bool at_construction = true);

// The share minimums of special-value bins judged against the merge policies
// of the same groups (require_reachable_shares), for every variable the two
// mappings name and every other variable: `values` maps setting names to
// values (a flow's attributes), a setting it lacks taking its default. A
// ValueError naming the setting, the variable and the group.
void check_special_merges(const py::object& values);

}  // namespace quorvex::settings
