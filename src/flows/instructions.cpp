#include "flows/instructions.hpp"

#include "common/kinds.hpp"
#include "common/pool.hpp"
#include "flows/services.hpp"
#include "flows/slices.hpp"

namespace quorvex::flows {

namespace {

// The readers of Config, in the order they are called.
constexpr const char* kReaders[] = {"project_inst", "data_inst",   "cate_data_inst", "bins_inst",
                                    "filter_inst",  "model_inst",  "card_inst",      "report_inst",
                                    "modify_inst",  "reject_infer_inst"};

}  // namespace

// ---------------------------------------------------------------- construction

py::object parse_instructions(const char* module, const py::object& inst_file, const py::object& encoding) {
    py::object parser = service(module, "ConfigParser")("interpolation"_a = service(module, "ExtendedInterpolation")());
    // Editors on Windows save UTF-8 with a byte-order mark, which plain UTF-8
    // reads as a character before the first section.
    py::object reading = encoding;
    if (py::isinstance<py::str>(encoding) &&
        py::object(py::module_::import("codecs").attr("lookup")(encoding).attr("name")).equal(py::str("utf-8")))
        reading = py::str("utf-8-sig");
    py::object file = builtin("open")(inst_file, "r", "encoding"_a = reading);
    try {
        parser.attr("read_file")(file);
    } catch (py::error_already_set& e) {
        file.attr("close")();
        if (e.matches(PyExc_UnicodeDecodeError)) add_note(e, msgf("4053", py::repr(inst_file), py::repr(encoding)));
        throw;
    } catch (...) {
        file.attr("close")();
        throw;
    }
    file.attr("close")();
    return parser;
}

void read_instructions(const char* module, const py::object& flow, const py::object& parser) {
    py::object config = service(module, "Config");
    for (const char* reader : kReaders) config.attr(reader)(flow, parser);
}

py::object resolve_cores(const py::object& no_cores, const py::object& cpu_count) {
    auto processors = [&] { return py::int_(processor_count(cpu_count)); };
    if (no_cores.is_none()) return processors();
    if (no_cores < py::int_(0)) return processors() - no_cores;
    return no_cores;
}

py::list never_variables(const char* module, const py::object& flow) {
    py::list cols;
    for (const char* role : {"y", "sample_weight_col", "fit_weight_col", "measure_weight_col"}) {
        py::object col = flow.attr(role);
        if (!col.is_none()) cols.append(col);
    }
    for (const char* group : {"y_stat_group_cols", "exclude_cols"}) {
        py::object members = flow.attr(group);
        if (!members.is_none())
            for (py::handle c : members) cols.append(c);
    }
    for (const char* syn :
         {"SYN_SAMPLE_WEIGHT_COL_DEFAULT", "SYN_FIT_WEIGHT_COL_DEFAULT", "SYN_MEASURE_WEIGHT_COL_DEFAULT"})
        cols.append(service(module, syn));
    return cols;
}

// ---------------------------------------------------------------- settings

namespace {

bool list_like(const py::object& v) { return py::isinstance<py::list>(v) || py::isinstance<py::tuple>(v); }

bool freq_bin_count(const py::object& v) { return is_whole_number(v) && py::int_(v) >= py::int_(1); }

// A text naming a branch, as redo_bins tests it ("freq" in the text), or a
// list of the branch names themselves.
bool redo_branches(const py::object& v) {
    if (py::isinstance<py::str>(v)) {
        const std::string text = py::str(v);
        return text.find("freq") != std::string::npos || text.find("opt") != std::string::npos;
    }
    if (!list_like(v) || py::len(v) == 0) return false;
    for (py::handle item : v)
        if (!py::str("freq").equal(item) && !py::str("opt").equal(item)) return false;
    return true;
}

bool target_labels(const py::object& v) {
    if (v.is_none()) return true;
    if (!is_mapping(v) || py::len(v) != 2) return false;
    if (!v.contains(py::str("unevent")) || !v.contains(py::str("event"))) return false;
    py::object unevent = v[py::str("unevent")], event = v[py::str("event")];
    // Values that cannot be compared are no pair of labels.
    bool differ = false;
    return quietly([&] { differ = !unevent.equal(event); }) && differ;
}

bool lift_depths(const py::object& v) {
    if (v.is_none()) return true;
    if (!list_like(v)) return false;
    for (py::handle depth : v) {
        if (PyBool_Check(depth.ptr()) || !is_real_number(depth)) return false;
        const double d = py::float_(py::reinterpret_borrow<py::object>(depth)).cast<double>();
        if (!(d > 0.0 && d <= 100.0)) return false;
    }
    return true;
}

struct Rule {
    const char* key;
    bool (*allowed)(const py::object&);
    const char* text;  // the message key of what it allows
};

constexpr Rule kRules[] = {
    {"freqBin_cnt", freq_bin_count, "4061"},
    {"redo_type", redo_branches, "4062"},
    {"y_label", target_labels, "4063"},
    {"show_lift", lift_depths, "4064"},
};

const Rule* rule_of(const std::string& key) {
    for (const Rule& r : kRules)
        if (key == r.key) return &r;
    return nullptr;
}

}  // namespace

py::object setting_rule(const std::string& key) {
    const Rule* r = rule_of(key);
    return r ? msg(r->text) : py::object(py::none());
}

bool setting_allowed(const std::string& key, const py::object& value) {
    const Rule* r = rule_of(key);
    return !r || r->allowed(value);
}

py::object setting(const py::object& flow, const char* key) {
    py::object value = flow.attr(key);
    if (!setting_allowed(key, value)) raise(PyExc_ValueError, msgf("4051", key, setting_rule(key), py::repr(value)));
    return value;
}

void check_settings(const py::object& settings) {
    for (const auto& [key, value] : items_of(settings)) {
        if (!py::isinstance<py::str>(key)) continue;
        const std::string name = py::str(key);
        if (!setting_allowed(name, value))
            raise(PyExc_ValueError, msgf("4051", key, setting_rule(name), py::repr(value)));
    }
}

void require_settings(const char* module, const py::object& flow) {
    for (py::handle section : service(module, "Config").attr("_settings")()) {
        for (py::handle entry : section[py::int_(2)]) {
            py::object key = entry[py::int_(0)];
            if (entry[py::int_(1)].is_none() && !py::hasattr(flow, key))
                raise(PyExc_ValueError, msgf("4052", key, section[py::int_(0)]));
        }
    }
}

}  // namespace quorvex::flows
