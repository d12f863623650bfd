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
    auto [section, s] = settings::find_setting("no_cores");
    if (!is_whole_valued(no_cores))
        raise(PyExc_TypeError,
              msgf("3381", section->title, s->name, settings::describe_kinds(s->kinds), py::repr(no_cores)));
    py::object count = py::int_(no_cores);
    return count < py::int_(0) ? py::object(processors() - count) : count;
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

// The variables a list setting names (None names none).
bool names_some(const py::object& settings, const char* key) {
    py::object names = settings.attr("get")(key, py::none());
    return !names.is_none() && py::len(names) > 0;
}

}  // namespace

py::object setting(const py::object& flow, const char* key) {
    py::object value = flow.attr(key);
    const settings::SettingSpec* s = settings::find_setting(key).second;
    if (!s) return value;
    py::object v = settings::settled(*s, value);
    // A switch is on or off: any other value (a misspelt word, 2) is no
    // switch, rather than off.
    if ((s->kinds & settings::kBool) && !PyBool_Check(v.ptr())) {
        const settings::SectionSpec* section = settings::find_setting(key).first;
        raise(PyExc_TypeError, msgf("3381", section->title, s->name, settings::describe_kinds(s->kinds),
                                    py::repr(value)));
    }
    if (!settings::setting_allowed(*s, v, false)) raise(PyExc_ValueError, msgf("4051", key, msg(s->rule), py::repr(value)));
    return v;
}

void check_held_settings(const py::object& flow) {
    for (const auto& [key, value] : items_of(flow.attr("__dict__"))) {
        if (!py::isinstance<py::str>(key)) continue;
        auto [section, s] = settings::find_setting(py::str(key));
        if (!s || s->judged == settings::Judged::when_read) continue;
        py::object v = setting(flow, s->name);
        // A value of a kind the setting does not take is one the step would
        // fail on (a switch that is none: `setting` refused it already).
        if (!settings::value_fits(v, s->kinds))
            raise(PyExc_TypeError, msgf("3381", section->title, s->name, settings::describe_kinds(s->kinds),
                                        py::repr(value)));
        if (s->entries) s->entries(v, "[" + std::string(section->title) + "] " + s->name, PyExc_TypeError);
    }
    settings::check_special_merges(flow.attr("__dict__"));
}

void check_settings(const py::object& attrs) {
    for (const auto& [key, value] : items_of(attrs)) {
        if (!py::isinstance<py::str>(key)) continue;
        auto [section, s] = settings::find_setting(py::str(key));
        if (s) attrs[key] = settings::judged_value(*section, *s, value, py::none());
    }
    settings::check_special_merges(attrs);
}

void check_model_room(const py::object& flow) {
    // A search that may take no variable, and is given none, ends with an
    // empty model, which no points table can be built on; with variables
    // forced in (user_save) or fixed (user_set) the model holds those.
    py::object attrs = flow.attr("__dict__");
    // An absent setting fails where the model step reads it.
    if (!attrs.contains("fea_cnt") || names_some(attrs, "user_save") || names_some(attrs, "user_set")) return;
    py::object fea_cnt = setting(flow, "fea_cnt");
    if (fea_cnt < py::int_(1)) raise(PyExc_ValueError, msgf("4051", "fea_cnt", msg("4830"), py::repr(fea_cnt)));
}

void note_unknown_settings(const py::object& cover_inst, std::initializer_list<const char*> own) {
    py::list unknown;
    for (py::handle key : cover_inst) {
        bool known = py::isinstance<py::str>(key) && settings::find_setting(py::str(key)).second;
        for (const char* name : own) known = known || py::str(name).equal(key);
        if (!known) unknown.append(key);
    }
    if (py::len(unknown) > 0) py::print(msgf("4781", unknown));
}

void require_settings(const char* module, const py::object& flow) {
    for (py::handle section : service(module, "Config").attr("_settings")()) {
        for (py::handle entry : section[py::int_(2)]) {
            py::object key = entry[py::int_(0)];
            if (entry[py::int_(1)].is_none() && !has_attr(flow, key))
                raise(PyExc_ValueError, msgf("4052", key, section[py::int_(0)]));
        }
    }
}

}  // namespace quorvex::flows
