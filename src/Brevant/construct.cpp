// ZireDuve(inst_file=None, encoding='utf-8', **cover_inst): settings from the
// instruction file's readers and the keyword arguments, the resolved processor
// count, the work space with the settings copy 0_insts.pkl, the columns that
// are never variables, the folder of every data use, and the banner.
#include "Brevant/brevant.hpp"

namespace quorvex::brevant {

namespace {

// The readers of Config, in the order they are called.
constexpr const char* kReaders[] = {"project_inst", "data_inst",   "cate_data_inst", "bins_inst",  "filter_inst",
                                    "model_inst",   "card_inst",   "report_inst",    "modify_inst", "reject_infer_inst"};

// The parsed instruction file. A file that cannot be opened raises the
// error of opening it: reading nothing would run the flow on defaults alone.
py::object parse_instructions(const py::object& inst_file, const py::object& encoding) {
    py::object parser = name("ConfigParser")("interpolation"_a = name("ExtendedInterpolation")());
    py::object file = py::module_::import("builtins").attr("open")(inst_file, "r", "encoding"_a = encoding);
    try {
        parser.attr("read_file")(file);
    } catch (...) {
        file.attr("close")();
        throw;
    }
    file.attr("close")();
    return parser;
}

// None: the processor count; below 0: the processor count minus the value;
// anything else as given.
py::object resolve_cores(const py::object& no_cores) {
    auto processors = [] {
        py::object count = name("cpu_count")();
        return count.is_none() ? py::object(py::int_(1)) : count;
    };
    if (no_cores.is_none()) return processors();
    if (no_cores < py::int_(0)) return processors() - no_cores;
    return no_cores;
}

py::list never_variables(const py::object& self) {
    py::list cols;
    for (const char* role : {"y", "sample_weight_col", "fit_weight_col", "measure_weight_col"}) {
        py::object col = self.attr(role);
        if (!col.is_none()) cols.append(col);
    }
    for (const char* group : {"y_stat_group_cols", "exclude_cols"}) {
        py::object members = self.attr(group);
        if (!members.is_none())
            for (py::handle c : members) cols.append(c);
    }
    for (const char* syn : {"SYN_SAMPLE_WEIGHT_COL_DEFAULT", "SYN_FIT_WEIGHT_COL_DEFAULT", "SYN_MEASURE_WEIGHT_COL_DEFAULT"})
        cols.append(name(syn));
    return cols;
}

py::dict data_folders(const py::object& self) {
    py::dict folders;
    folders[name("MODEL_DATA")] = self.attr("model_data_file_path");
    const std::pair<const char*, const char*> optional[] = {{"PERFORMANCE_DATA", "performance_data_file_path"},
                                                            {"PSI_DATA", "psi_data_file_path"},
                                                            {"OOT_DATA", "oot_data_file_path"},
                                                            {"REJECT_MODEL_DATA", "reject_data_file_path"}};
    for (const auto& [use, setting] : optional) {
        py::object folder = self.attr(setting);
        if (!folder.is_none()) folders[name(use)] = folder;
    }
    return folders;
}

void banner() {
    say(py::str(""));
    say(msg("0130"));
    say(msg("0131"));
    say(msgf("0136", name("__version__")));
    say(msg("0141"));
    say(msg("0142"));
    say(msg("0137"));
    say(py::str(""));
}

void init(py::object self, py::object inst_file, py::object encoding, py::kwargs cover_inst) {
    if (!inst_file.is_none()) {
        py::object parser = parse_instructions(inst_file, encoding);
        py::object config = name("Config");
        for (const char* reader : kReaders) config.attr(reader)(self, parser);
        say(msgf("0001", inst_file));
    } else {
        say(msg("0002"));
    }
    py::dict attrs = self.attr("__dict__");
    attrs.attr("update")(cover_inst);

    self.attr("no_cores") = resolve_cores(self.attr("no_cores"));
    py::object work_space = self.attr("work_space");
    name("makedirs")(work_space, "exist_ok"_a = true);
    py::object insts = name("deepcopy")(self.attr("__dict__"));
    self.attr("insts") = insts;
    write_step_file(py::str(py::str(work_space) + py::str("/0_insts.pkl")), insts);

    self.attr("not_X_cols") = never_variables(self);
    self.attr("use_data_file_path") = data_folders(self);
    banner();
}

}  // namespace

void register_construction(ClassBuilder& flow) {
    flow.def("__init__", &init, "inst_file"_a = py::none(), "encoding"_a = "utf-8",
             "Builds the flow: the instruction file's settings (read by Config's section readers), then\n"
             "the keyword settings, which add to or replace them.");
}

}  // namespace quorvex::brevant
