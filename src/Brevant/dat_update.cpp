// dat_update(dat_uses, only_dat=False): reloads every data set of the named
// data uses from their folders and rewrites 1_datas.pkl; then, unless
// only_dat is True, recomputes for those uses the statistics under the
// flow's existing equal-frequency and optimal bins and the WOE tables under
// the training set's optimal statistics, and rewrites the step files of
// steps 2, 5 and 6 with the workbooks of steps 2 and 5. No bin is re-cut and
// nothing downstream of the WOE tables is recomputed. Each result the flow
// does not hold is first restored from its step file; one that is neither
// held nor stored skips its stage.
#include <vector>

#include "Brevant/maintenance.hpp"

namespace quorvex::brevant {

namespace {

// Every named use must be configured: checked before anything is loaded.
void check_uses(const py::object& self, const py::object& dat_uses) {
    if (!py::isinstance<py::list>(dat_uses) && !py::isinstance<py::tuple>(dat_uses))
        raise(PyExc_ValueError, msgf("3663", py::repr(dat_uses)));
    py::object folders = self.attr("use_data_file_path");
    for (py::handle use : dat_uses) {
        if (folders.contains(use)) continue;
        py::list configured;
        for (py::handle known : folders) configured.append(py::repr(known));
        raise(PyExc_ValueError, msgf("3662", py::repr(use), py::str(", ").attr("join")(configured)));
    }
}

// `datas` as its step file keeps it: without the synthetic set, which only
// the reject-inference run of this process makes.
py::object stored_datas(const py::object& datas) {
    py::object rej = name("REJECT_MODEL_DATA");
    if (!datas.contains(rej) || !datas[rej].contains(name("SYN_DATA_NAME"))) return datas;
    py::dict out;
    for (const auto& [use, tables] : items_of(datas)) {
        if (!use.equal(rej)) {
            out[use] = tables;
            continue;
        }
        py::dict kept;
        for (const auto& [data, table] : items_of(tables))
            if (!synthetic(use, data)) kept[data] = table;
        out[use] = kept;
    }
    return out;
}

// The statistics of the named uses under the held bins, put in place of
// those uses' statistics, then the step's workbook and step file.
void update_stats(const py::object& self, const py::object& dat_uses, const char* step, const char* bins_attr,
                  const char* stat_attr, const char* file_suffix, const char* workbook_suffix) {
    py::object number = name(step);
    py::str path = step_path(self, number, file_suffix);
    if (!holds(self, bins_attr) && file_exists(path)) {
        std::vector<py::object> pair = unpacked(read_step_file(path), 2);
        self.attr(bins_attr) = pair[0];
        self.attr(stat_attr) = pair[1];
    }
    if (!holds(self, bins_attr)) return;
    py::object bins = self.attr(bins_attr);
    py::object fresh = self.attr("gen_bins_stat")(bins, dat_uses);
    py::object held = self.attr(stat_attr);
    for (const auto& [use, by_name] : items_of(fresh)) held[use] = by_name;
    self.attr("write_bins_stat")(step_path(self, number, workbook_suffix), held);
    write_step_file(path, py::make_tuple(bins, held));
}

// The WOE tables of the named uses under the training set's optimal
// statistics (left unchanged), in place of those uses' tables.
void update_woes(const py::object& self, const py::object& dat_uses) {
    py::str path = step_path(self, name("WOE_STEP"), "_woe.pkl");
    if (!holds(self, "woes") && file_exists(path)) self.attr("woes") = read_step_file(path);
    if (!holds(self, "woes")) return;
    const bool single = single_process(self);
    py::object woes = self.attr("woes");
    for (py::handle use : dat_uses) {
        py::dict by_name;
        for (const auto& [data, table] : items_of(self.attr("datas")[use])) {
            py::object X = without_columns(table, self.attr("not_X_cols"));
            py::object stats = self.attr("optbins_stat")[name("MODEL_DATA")][self.attr("train_data_name")];
            by_name[data] = woe_table(self, X, stats, single);
        }
        woes[use] = by_name;
    }
    write_step_file(path, woes);
}

void dat_update(py::object self, py::object dat_uses, py::object only_dat) {
    check_uses(self, dat_uses);
    say(msg("0035"));
    py::str datas_path = step_path(self, name("LOAD_DATAS_STEP"), "_datas.pkl");
    if (!holds(self, "datas"))
        self.attr("datas") = file_exists(datas_path) ? read_step_file(datas_path) : py::object(py::dict());
    py::object datas = self.attr("datas");
    for (py::handle use : dat_uses) datas[use] = name("load_all_files")(self.attr("use_data_file_path")[use]);
    write_step_file(datas_path, stored_datas(datas));
    if (only_dat.equal(py::bool_(true))) return;

    update_stats(self, dat_uses, "FREQ_BINS_STEP", "train_freqbins", "freqbins_stat", "_freqbins.pkl",
                 "_freqbins.xlsx");
    update_stats(self, dat_uses, "OPT_BINS_STEP", "train_optbins", "optbins_stat", "_optbins.pkl", "_optbins.xlsx");
    update_woes(self, dat_uses);
    say(msg("0037"));
}

}  // namespace

void register_dat_update(ClassBuilder& flow) {
    flow.def("dat_update", &dat_update, "dat_uses"_a, "only_dat"_a = false,
             "Reloads the data sets of the data uses in dat_uses (a list of configured uses) from their\n"
             "folders and rewrites 1_datas.pkl; unless only_dat is True, also their statistics under the\n"
             "existing equal-frequency and optimal bins and their WOE tables under the training set's\n"
             "statistics (step files of steps 2, 5 and 6, workbooks of steps 2 and 5). No bin is re-cut;\n"
             "filter, model, points table and report are not recomputed.");
}

}  // namespace quorvex::brevant
