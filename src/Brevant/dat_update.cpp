// dat_update(dat_uses, only_dat=False): reloads every data set of the named
// data uses from their folders and rewrites 1_datas.pkl; then, unless
// only_dat is True, recomputes for those uses the statistics under the
// flow's existing equal-frequency and optimal bins and the WOE tables under
// the training set's optimal statistics, and rewrites the step files of
// steps 2, 5 and 6 with the workbooks of steps 2 and 5. No bin is re-cut and
// nothing downstream of the WOE tables is recomputed. Each result the flow
// does not hold is first restored from its step file; one that is neither
// held nor stored skips its stage.
//
// All or nothing: the reloaded data sets are checked as step 1 checks them,
// everything is computed, then every file is written (each first beside its
// place, all moved in at the end, the step files after the workbooks and
// taken away before the first move) and only then does the flow take the
// new results. A failure on the way leaves the flow and the work space as
// they were; a process killed between the moves leaves the step files moved
// in so far and no other of the rewritten ones.
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Brevant/maintenance.hpp"
#include "common/ctrl_c.hpp"
#include "flows/flows.hpp"

namespace quorvex::brevant {

namespace {

constexpr const char* kModule = "quorvex.Brevant";

// Every named use must be configured: checked before anything is loaded.
void check_uses(const py::object& self, const py::object& dat_uses) {
    if (!py::isinstance<py::list>(dat_uses) && !py::isinstance<py::tuple>(dat_uses))
        raise(PyExc_ValueError, msgf("3663", py::repr(dat_uses)));
    py::object folders = self.attr("use_data_file_path");
    for (py::handle use : dat_uses) {
        if (folders.contains(use)) continue;
        py::list configured;
        for (py::handle known : folders) configured.append(py::repr(known));
        raise_unknown_name(msgf("3662", py::repr(use), py::str(", ").attr("join")(configured)));
    }
}

// `datas` as its step file keeps it: without the synthetic set, which only
// the reject-inference run of this process makes.
py::object stored_datas(const py::object& datas) {
    py::object rej = service("REJECT_MODEL_DATA");
    if (!datas.contains(rej) || !datas[rej].contains(service("SYN_DATA_NAME"))) return datas;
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

// A result of the flow: the object it holds, else the content of its step
// file, else nothing (its stage is skipped).
std::optional<py::object> held_or_stored(const py::object& self, const char* attr, const char* step,
                                         const char* suffix, flows::Kept kept) {
    if (holds(self, attr)) return py::object(self.attr(attr));
    py::object number = service(step);
    if (!file_exists(step_path(self, number, suffix))) return std::nullopt;
    return restore_step(self, number, suffix, kept);
}

// A mapping with the entries of `changes` put in place of its own (the
// others kept, in their order), as a new mapping.
py::dict replaced(const py::object& mapping, const py::object& changes) {
    py::dict out;
    for (const auto& [key, value] : items_of(mapping)) out[key] = value;
    for (const auto& [key, value] : items_of(changes)) out[key] = value;
    return out;
}


// One bins stage (equal-frequency or optimal): the bins and the statistics
// the flow holds (or their step file), and what the update makes of them.
struct BinsStage {
    BinsStage(const char* step_, const char* bins_attr_, const char* stat_attr_, const char* file_suffix_,
              const char* workbook_suffix_)
        : step(step_), bins_attr(bins_attr_), stat_attr(stat_attr_), file_suffix(file_suffix_),
          workbook_suffix(workbook_suffix_) {}

    const char *step, *bins_attr, *stat_attr, *file_suffix, *workbook_suffix;
    std::optional<py::object> held_bins, held_stats;
    py::object bins, stats;  // the new ones

    void take(const py::object& self) {
        if (holds(self, bins_attr)) {
            held_bins = self.attr(bins_attr);
            held_stats = self.attr(stat_attr);
            return;
        }
        std::optional<py::object> stored = held_or_stored(self, bins_attr, step, file_suffix, flows::Kept::pair);
        if (!stored) return;
        std::vector<py::object> pair = unpacked(*stored, 2);
        held_bins = pair[0];
        held_stats = pair[1];
    }

    // The statistics of the named uses under a copy of the bins: widening
    // lands in the copy (its lists too), so the held bins stay as they are
    // until the end.
    void compute(const py::object& self, const py::object& dat_uses) {
        if (!held_bins) return;
        bins = service("deepcopy")(*held_bins);
        stats = replaced(*held_stats, self.attr("gen_bins_stat")(bins, dat_uses));
    }

    // The workbook and the step file to write, each with its writer.
    void stage_files(const py::object& self, Files& workbooks, Files& step_files) const {
        if (!held_bins) return;
        py::object number = service(step);
        workbooks.add(step_path(self, number, workbook_suffix),
                      [&, self](const py::str& tmp) { self.attr("write_bins_stat")(tmp, stats); });
        py::object file = step_path(self, number, file_suffix);
        step_files.add(file, [&, file](const py::str& tmp) {
            flows::dump_step_file(kModule, tmp, py::make_tuple(bins, stats), file);
        });
    }

    // The flow takes the new bins and statistics: into the mappings it held
    // (so whoever shares them sees the update), or as its own when they were
    // restored.
    void commit(const py::object& self, const py::object& dat_uses) const {
        if (!held_bins) return;
        if (holds(self, bins_attr)) {
            py::object held = self.attr(bins_attr);
            held.attr("update")(bins);
            py::object held_stat = self.attr(stat_attr);
            for (py::handle use : dat_uses)
                if (stats.contains(use)) held_stat[use] = stats[use];
            return;
        }
        self.attr(bins_attr) = bins;
        self.attr(stat_attr) = stats;
    }
};

// The WOE tables of the named uses under the training set's optimal
// statistics `train_stats` (left unchanged), in place of those uses' tables.
py::dict new_woes(const py::object& self, const py::object& held, const py::object& datas, const py::object& dat_uses,
                  const py::object& train_stats) {
    const bool single = single_process(self);
    py::dict fresh;
    for (py::handle use : dat_uses) {
        py::dict by_name;
        for (const auto& [data, table] : items_of(datas[use])) {
            py::object X = without_columns(table, self.attr("not_X_cols"));
            by_name[data] = woe_table(self, X, train_stats, single);
        }
        fresh[use] = by_name;
    }
    return replaced(held, fresh);
}

// Sets `attr` on the flow for the life of the object, then puts back what it
// held (or removes it when it held nothing).
class TemporaryAttr {
  public:
    TemporaryAttr(const py::object& self, const char* attr, const py::object& value)
        : self_(self), attr_(attr), held_(holds(self, attr)) {
        if (held_) before_ = self.attr(attr);
        self.attr(attr) = value;
    }
    ~TemporaryAttr() noexcept(false) {
        // Only a subclass's own __setattr__ or __delattr__ can fail here: its
        // error is dropped, an interrupt raised once the attribute is back.
        CleanUp clean_up;
        clean_up([&] {
            if (held_)
                py::setattr(self_, attr_, before_);
            else
                py::delattr(self_, attr_);
        });
        clean_up.finish();
    }
    TemporaryAttr(const TemporaryAttr&) = delete;
    TemporaryAttr& operator=(const TemporaryAttr&) = delete;

  private:
    py::object self_;
    const char* attr_;
    bool held_;
    py::object before_;
};

void dat_update(py::object self, py::object dat_uses, py::object only_dat) {
    check_uses(self, dat_uses);
    say(msg("0035"));
    const bool full = !only_dat.equal(py::bool_(true));

    // 1. What the flow holds, or its step files keep.
    std::optional<py::object> held_datas =
        held_or_stored(self, "datas", "LOAD_DATAS_STEP", "_datas.pkl", flows::Kept::data_sets);
    BinsStage freq{"FREQ_BINS_STEP", "train_freqbins", "freqbins_stat", "_freqbins.pkl", "_freqbins.xlsx"};
    BinsStage opt{"OPT_BINS_STEP", "train_optbins", "optbins_stat", "_optbins.pkl", "_optbins.xlsx"};
    std::optional<py::object> held_woes;
    if (full) {
        freq.take(self);
        opt.take(self);
        held_woes = held_or_stored(self, "woes", "WOE_STEP", "_woe.pkl", flows::Kept::data_sets);
    }

    // 2. The named uses loaded and checked, alone and with the others.
    py::dict loaded;
    for (py::handle use : dat_uses)
        loaded[use] = flows::load_use(kModule, self, py::reinterpret_borrow<py::object>(use),
                                      self.attr("use_data_file_path")[use]);
    py::dict datas = replaced(held_datas ? *held_datas : py::dict(), loaded);
    // Data sets without the model data (a new work space) have no training
    // set to check yet.
    if (datas.contains(service("MODEL_DATA"))) flows::check_loaded_datas(kModule, self, datas, true);

    // 3. Everything computed on the new data sets; the flow reads them only
    // while this runs.
    py::object woes = py::none();
    if (full) {
        TemporaryAttr reading(self, "datas", datas);
        freq.compute(self, dat_uses);
        opt.compute(self, dat_uses);
        if (held_woes) {
            py::object optbins_stat = opt.held_bins ? opt.stats : py::object(self.attr("optbins_stat"));
            py::object train_stats = optbins_stat[service("MODEL_DATA")][self.attr("train_data_name")];
            woes = new_woes(self, *held_woes, datas, dat_uses, train_stats);
        }
    }

    // 4. Every file written, then moved in place together: the step files it
    // rewrites are taken away before the first move and moved in after the
    // workbooks, so that a process killed between two moves leaves no step
    // file of the earlier data sets beside one of the new.
    Files workbooks, step_files;
    py::object datas_file = step_path(self, service("LOAD_DATAS_STEP"), "_datas.pkl");
    step_files.add(datas_file, [&, datas_file](const py::str& tmp) {
        flows::dump_step_file(kModule, tmp, stored_datas(datas), datas_file);
    });
    if (full) {
        freq.stage_files(self, workbooks, step_files);
        opt.stage_files(self, workbooks, step_files);
        if (!woes.is_none()) {
            py::object file = step_path(self, service("WOE_STEP"), "_woe.pkl");
            step_files.add(file, [&, file](const py::str& tmp) { flows::dump_step_file(kModule, tmp, woes, file); });
        }
    }
    write_together(workbooks, step_files);

    // 5. The flow takes the new results: into the mappings it held, so whoever
    // shares them (the reject flow's datas) sees the update.
    if (holds(self, "datas")) {
        py::object held = self.attr("datas");
        for (const auto& [use, tables] : items_of(loaded)) held[use] = tables;
    } else {
        self.attr("datas") = datas;
    }
    if (!full) return;
    freq.commit(self, dat_uses);
    opt.commit(self, dat_uses);
    if (!woes.is_none()) {
        if (holds(self, "woes")) {
            py::object held = self.attr("woes");
            for (py::handle use : dat_uses) held[use] = woes[use];
        } else {
            self.attr("woes") = woes;
        }
    }
    say(msg("0037"));
}

}  // namespace

void register_dat_update(ClassBuilder& flow) {
    flow.def("dat_update", watched(&dat_update), "dat_uses"_a, "only_dat"_a = false,
             "Reloads the data sets of the data uses in dat_uses (a list of configured uses) from their\n"
             "folders and rewrites 1_datas.pkl; unless only_dat is True, also their statistics under the\n"
             "existing equal-frequency and optimal bins and their WOE tables under the training set's\n"
             "statistics (step files of steps 2, 5 and 6, workbooks of steps 2 and 5). No bin is re-cut;\n"
             "filter, model, points table and report are not recomputed. The reloaded data sets are\n"
             "checked as step 1 checks them; all is computed before any file is written, and a failure\n"
             "leaves the flow and its work space as they were. The step files it rewrites are taken away\n"
             "before the first file moves in and moved in last, so a process killed in between leaves\n"
             "none of them from before the update beside the new ones.");
}

}  // namespace quorvex::brevant
