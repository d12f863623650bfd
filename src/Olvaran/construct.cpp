// CardRej(init_clf, init_optbins_stat_train, datas=None, inst_file=None,
// encoding='utf-8', **cover_inst): settings from the instruction file's
// readers and a deep copy of the keyword arguments, the iteration state, the
// resolved process count, the work space, the columns that are never
// variables, the variables the run may use and the data sets; do_load_datas
// reads the data folders when no data sets are given.
#include <utility>

#include "Olvaran/olvaran.hpp"
#include "common/paths.hpp"

namespace quorvex::olvaran {

namespace {

void init(py::object self, py::object init_clf, py::object init_optbins_stat_train, py::object datas,
          py::object inst_file, py::object encoding, py::kwargs cover_inst) {
    inst_file = path_text_or_none(inst_file, "inst_file");
    if (!inst_file.is_none())
        flows::read_instructions(kModule, self, flows::parse_instructions(kModule, inst_file, encoding));
    py::dict attrs = self.attr("__dict__");
    attrs.attr("update")(service("deepcopy")(cover_inst));
    if (!inst_file.is_none()) flows::require_settings(kModule, self);
    // Every setting present is judged before any work, as the modelling flow does.
    flows::check_settings(attrs);
    flows::note_unknown_settings(cover_inst, {"last_clf", "rej_clf", "last_optbins_stat_train",
                                              "rej_optbins_stat_train", "datas"});

    // The caller's objects themselves, whatever the keyword arguments said.
    self.attr("last_clf") = init_clf;
    self.attr("rej_clf") = init_clf;
    self.attr("last_optbins_stat_train") = init_optbins_stat_train;
    self.attr("rej_optbins_stat_train") = init_optbins_stat_train;

    py::object os = service("os");
    self.attr("no_cores") = flows::resolve_cores(self.attr("no_cores"), os.attr("cpu_count"));
    os.attr("makedirs")(self.attr("work_space"), "exist_ok"_a = true);
    self.attr("not_X_cols") = flows::never_variables(kModule, self);
    const bool base_only = flows::setting(self, "only_base_feas").equal(py::bool_(true));
    self.attr("base_feas") = base_only ? service("Wendrel").attr("_model_cols")(self.attr("last_clf")) : py::none();

    if (datas.is_none()) {
        self.attr("do_load_datas")();
    } else {
        self.attr("datas") = datas;
    }
}

void do_load_datas(py::object self) {
    // Filled use by use: after a failure the object keeps the uses loaded before it.
    py::dict datas;
    self.attr("datas") = datas;
    py::dict folders;
    folders[service("MODEL_DATA")] = self.attr("model_data_file_path");
    folders[service("REJ_DATA")] = self.attr("reject_data_file_path");
    const std::pair<const char*, const char*> optional[] = {{"PERF_DATA", "performance_data_file_path"},
                                                            {"PSI_DATA", "psi_data_file_path"},
                                                            {"OOT_DATA", "oot_data_file_path"}};
    for (const auto& [use, setting] : optional) {
        py::object folder = self.attr(setting);
        if (!folder.is_none()) folders[service(use)] = folder;
    }
    self.attr("use_data_file_path") = folders;
    // Each use is checked as it is loaded, the whole before it is saved.
    for (const auto& [use, folder] : flows::items_of(folders)) datas[use] = flows::load_use(kModule, self, use, folder);
    flows::check_loaded_datas(kModule, self, datas, false);
    flows::write_step_file(kModule, rej_path(self, "_datas.pkl"), datas);
}

}  // namespace

void register_construction(ClassBuilder& rej) {
    rej.def("__init__", &init, "init_clf"_a, "init_optbins_stat_train"_a, "datas"_a = py::none(),
            "inst_file"_a = py::none(), "encoding"_a = "utf-8",
            "Builds the reject-inference flow from the accepted sample's fitted model and its training\n"
            "bin statistics (kept as they are, not copied), the data sets (None: loaded from the data\n"
            "folders) and its settings: the instruction file's, then a deep copy of the keyword ones.\n"
            "inst_file is a path (a str, bytes or os.PathLike object) or None: anything else, such as a\n"
            "number, is a TypeError naming it, before anything is read.");
    rej.def("do_load_datas", &do_load_datas,
            "Loads the data sets of every data use from its folder into `datas` (the use 'rejData' always,\n"
            "in the order modelData, rejData, perfData, psiData, ootData), checks them as the modelling\n"
            "flow's step 1 does (the training set with its target) and saves them to rej_datas.pkl.");
}

}  // namespace quorvex::olvaran
