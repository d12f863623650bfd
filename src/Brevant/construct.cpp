// ZireDuve(inst_file=None, encoding='utf-8', **cover_inst): settings from the
// instruction file's readers and the keyword arguments, the resolved processor
// count, the work space with the settings copy 0_insts.pkl, the columns that
// are never variables, the folder of every data use, and the banner.
#include "Brevant/brevant.hpp"
#include "common/paths.hpp"
#include "flows/flows.hpp"

namespace quorvex::brevant {

namespace {

constexpr const char* kModule = "quorvex.Brevant";

py::dict data_folders(const py::object& self) {
    py::dict folders;
    folders[service("MODEL_DATA")] = self.attr("model_data_file_path");
    const std::pair<const char*, const char*> optional[] = {{"PERFORMANCE_DATA", "performance_data_file_path"},
                                                            {"PSI_DATA", "psi_data_file_path"},
                                                            {"OOT_DATA", "oot_data_file_path"},
                                                            {"REJECT_MODEL_DATA", "reject_data_file_path"}};
    for (const auto& [use, setting] : optional) {
        py::object folder = self.attr(setting);
        if (!folder.is_none()) folders[service(use)] = folder;
    }
    return folders;
}

void banner() {
    say(py::str(""));
    say(msg("0130"));
    say(msg("0131"));
    say(msgf("0136", service("__version__")));
    say(msg("0141"));
    say(msg("0142"));
    say(msg("0137"));
    say(py::str(""));
}

void init(py::object self, py::object inst_file, py::object encoding, py::kwargs cover_inst) {
    inst_file = path_text_or_none(inst_file, "inst_file");
    if (!inst_file.is_none()) {
        flows::read_instructions(kModule, self, flows::parse_instructions(kModule, inst_file, encoding));
        say(msgf("0001", inst_file));
    } else {
        say(msg("0002"));
    }
    py::dict attrs = self.attr("__dict__");
    attrs.attr("update")(cover_inst);
    if (!inst_file.is_none()) flows::require_settings(kModule, self);
    // Every setting present is judged now, before the work space is touched:
    // a value a step would fail on after the steps before it wrote their files
    // stops the construction instead.
    flows::check_settings(attrs);
    flows::note_unknown_settings(cover_inst);

    self.attr("no_cores") = flows::resolve_cores(self.attr("no_cores"), service("cpu_count"));
    py::object work_space = self.attr("work_space");
    service("makedirs")(work_space, "exist_ok"_a = true);
    py::object insts = service("deepcopy")(self.attr("__dict__"));
    self.attr("insts") = insts;
    write_step_file(py::str(py::str(work_space) + py::str("/0_insts.pkl")), insts);

    self.attr("not_X_cols") = flows::never_variables(kModule, self);
    self.attr("use_data_file_path") = data_folders(self);
    banner();
}

}  // namespace

void register_construction(ClassBuilder& flow) {
    flow.def("__init__", &init, "inst_file"_a = py::none(), "encoding"_a = "utf-8",
             "Builds the flow: the settings of the instruction file `inst_file` (read with `encoding` by\n"
             "Config's section readers), then the keyword settings, which add to or replace them; with\n"
             "inst_file None every setting comes from the keywords. Resolves no_cores (None: the processor\n"
             "count), creates the folder work_space, saves the settings to 0_insts.pkl (kept as `insts`,\n"
             "which reject inference takes), sets not_X_cols and use_data_file_path and prints a banner.\n"
             "A missing file is a FileNotFoundError; an unknown key, a value of the wrong kind or out of\n"
             "its range, or a required key neither the file nor a keyword gives, a ValueError naming the\n"
             "key and its section. A file in another encoding than `encoding` (a UTF-8 byte-order mark\n"
             "aside) keeps its decoding error, with a note naming the file and the encoding. inst_file is a\n"
             "path (a str, bytes or os.PathLike object) or None: anything else, such as a number (which\n"
             "open() would take for a file descriptor), is a TypeError naming it, before anything is read.");
}

}  // namespace quorvex::brevant
