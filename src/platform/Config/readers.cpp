// The ten section readers of the instruction file. Each sets every setting of
// its section on the flow in one go: the value the file gives, typed by the
// setting's kind, or the setting's default when the file lacks the key.
// Required settings have no default and stay unset when the file lacks them.
#include <string>
#include <vector>

#include "common/toolkit.hpp"
#include "settings/settings.hpp"

namespace quorvex::config {

namespace {

using settings::kBool;
using settings::kDict;
using settings::kInt;
using settings::kList;
using settings::kNone;
using settings::kNumber;
using settings::kText;
using Setting = settings::SettingSpec;
using Section = settings::SectionSpec;

// The sections and their settings are the flows' own table.
const std::vector<Section>& sections() { return settings::setting_sections(); }

using settings::lower;

std::string describe(unsigned kinds) { return settings::describe_kinds(kinds); }

[[noreturn]] void wrong_kind(const Section& section, const Setting& s, const py::str& raw) {
    raise(PyExc_ValueError, msgf("3381", section.title, s.name, describe(s.kinds), py::repr(raw)));
}

// The text without one pair of matching outer quotes.
py::str unquoted(const std::string& text) {
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return py::str(text.substr(1, text.size() - 2));
    return py::str(text);
}

// Python's literal for the text, or nothing when it is not one.
bool literal(const py::str& raw, py::object& out) {
    static py::object* literal_eval = new py::object(py::module_::import("ast").attr("literal_eval"));
    try {
        out = (*literal_eval)(raw);
        return true;
    } catch (py::error_already_set& e) {
        // literal_eval reports what is no literal with these; anything else
        // (an interrupt, memory) travels on.
        if (e.matches(PyExc_ValueError) || e.matches(PyExc_SyntaxError) || e.matches(PyExc_TypeError) ||
            e.matches(PyExc_MemoryError) || e.matches(PyExc_RecursionError))
            return false;
        throw;
    }
}

bool is_int(const py::object& v) { return PyLong_Check(v.ptr()) && !PyBool_Check(v.ptr()); }

bool fits(const py::object& v, unsigned kinds) {
    if (v.is_none()) return kinds & kNone;
    if (PyBool_Check(v.ptr())) return kinds & kBool;
    if (is_int(v)) return kinds & (kInt | kNumber);
    if (PyFloat_Check(v.ptr())) return kinds & kNumber;
    if (PyUnicode_Check(v.ptr())) return kinds & kText;
    if (PyList_Check(v.ptr())) return kinds & kList;
    if (PyDict_Check(v.ptr())) return kinds & kDict;
    return false;
}

// The value of one setting as written in the file, typed by its kinds.
py::object typed(const Section& section, const Setting& s, const py::str& raw_value) {
    py::str raw(raw_value.attr("strip")());
    const std::string text = raw;
    // None, written or left empty, is a switch's off as it is a keyword's.
    if (text.empty() || text == "None") {
        if (s.kinds & (kNone | kBool)) return py::none();
        if (s.kinds & kText) raise(PyExc_ValueError, msgf("3382", section.title, s.name));
        wrong_kind(section, s, raw);
    }
    if (s.kinds & kBool) {
        // A switch word, or a number Python writes (1.0), read as a keyword is.
        py::object value = raw;
        literal(raw, value);
        if (settings::switch_value(value)) return value;
        wrong_kind(section, s, raw);
    }
    // Names, columns and paths stay text as written: a data name 2020 is the
    // text "2020", never a number.
    if (s.kinds == kText || s.kinds == (kText | kNone)) return unquoted(text);
    py::object value;
    // A whole number written as 20.0 is that number where one is wanted.
    if (literal(raw, value) && fits(value = settings::settled(s, value), s.kinds)) return value;
    if (s.kinds & kText) return unquoted(text);
    wrong_kind(section, s, raw);
}

const Setting* find_setting(const Section& section, const std::string& key) {
    for (const Setting& s : section.settings)
        if (lower(s.name) == key) return &s;
    return nullptr;
}

std::string known_names(const Section& section) {
    std::string out;
    for (const Setting& s : section.settings) out += (out.empty() ? "" : ", ") + std::string(s.name);
    return out;
}

// Every section of the file must be one of the known ones: a misspelt
// header would otherwise leave its settings at their defaults unseen.
// [DEFAULT] is not a section to configparser, so its shared values pass.
void require_known_sections(const py::object& parser) {
    for (py::handle title : parser.attr("sections")()) {
        const std::string text = py::str(title);
        bool known = false;
        for (const Section& s : sections()) known = known || text == s.title;
        if (known) continue;
        std::string titles;
        for (const Section& s : sections()) titles += (titles.empty() ? "[" : ", [") + std::string(s.title) + "]";
        raise(PyExc_ValueError, msgf("4020", title, titles));
    }
}

void read_section(const Section& section, py::object flow, py::object parser) {
    require_known_sections(parser);
    py::object fallback_eval = py::module_::import("ast").attr("literal_eval");
    // Defaults first: every setting is set in one go, so the flow never has to
    // come back to the file.
    std::vector<py::object> values(section.settings.size());
    for (std::size_t k = 0; k < section.settings.size(); ++k)
        if (section.settings[k].fallback) values[k] = fallback_eval(py::str(section.settings[k].fallback));

    py::str title(section.title);
    if (py::bool_(parser.attr("has_section")(title))) {
        py::dict defaults = parser.attr("defaults")();
        for (py::handle option : parser.attr("options")(title)) {
            py::str key = py::reinterpret_borrow<py::str>(option);
            // Keys of [DEFAULT] show in every section; they serve interpolation
            // and are this section's only where it names them itself.
            py::str raw = parser.attr("get")(title, key, "raw"_a = true);
            const bool inherited = defaults.contains(key) && py::object(defaults[key]).equal(raw);
            const Setting* s = find_setting(section, lower(std::string(key)));
            if (!s) {
                if (inherited) continue;
                raise(PyExc_ValueError, msgf("3380", section.title, key, known_names(section)));
            }
            py::str value = noted([&] { return py::str(parser.attr("get")(title, key)); },
                                  [&] { return msgf("3383", key, section.title); });
            // A value of the right kind the flows would misread or fail on
            // is refused as written.
            values[s - section.settings.data()] =
                settings::judged_value(section, *s, typed(section, *s, value), value.attr("strip")());
        }
    }
    for (std::size_t k = 0; k < section.settings.size(); ++k)
        if (values[k]) py::setattr(flow, section.settings[k].name, values[k]);
}

// The help text of a reader: every setting of its section with what it takes
// and its default, as the file writes them.
std::string reader_doc(const Section& section) {
    std::string doc = std::string("Reads the section [") + section.title +
                      "] of a parsed instruction file (a ConfigParser)\n"
                      "into settings of the flow, one attribute per key: the file's value typed by the\n"
                      "key's kind, or the key's default when the file lacks it; a required key the file\n"
                      "lacks stays unset. Returns None. A key the section does not know, or a value of\n"
                      "the wrong kind or out of its range, is a ValueError naming the section and the\n"
                      "key. The keys:\n";
    for (const Setting& s : section.settings) {
        doc += std::string("  ") + s.name + ": " + describe(s.kinds) + "; ";
        py::object rule = settings::setting_rule(s.name);
        if (!rule.is_none())
            doc += py::str(rule).cast<std::string>() +
                   (s.judged == settings::Judged::when_read ? " (judged when a step reads it); " : "; ");
        doc += s.fallback ? std::string("default ") + s.fallback : std::string("required");
        doc += "\n";
    }
    return doc;
}

// Config's own table of settings, for the settings reference to be checked
// against: (section, reader, ((key, default as a Python literal or None when
// the key is required), ...)) per section, in reading order.
py::list settings_table() {
    py::list out;
    for (const Section& section : sections()) {
        py::list keys;
        for (const Setting& s : section.settings)
            keys.append(py::make_tuple(s.name, s.fallback ? py::object(py::str(s.fallback)) : py::object(py::none())));
        out.append(py::make_tuple(section.title, section.reader, py::tuple(keys)));
    }
    return out;
}

}  // namespace

void register_readers(py::module_& m) {
    for (const Section& section : sections()) {
        const Section* s = &section;
        const std::string doc = reader_doc(section);
        m.def(section.reader, [s](py::object flow, py::object parser) { read_section(*s, flow, parser); }, "flow"_a,
              "parser"_a, doc.c_str());
    }
    m.def("_settings", &settings_table,
          "Config's table of settings: (section, reader, ((key, default), ...)) per section in reading\n"
          "order, each default the Python literal the reader starts from, None for a required key.");
}

}  // namespace quorvex::config
