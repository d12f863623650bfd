// redo_bins(): new bins for the variables of redo_bins_cols, cut with the
// flow's bin settings as they are now, on a flow that ran its binning steps
// or on one built again over their step files. The equal-frequency branch
// ("freq" in redo_type) and the optimal branch ("opt") each write a
// comparison workbook, merge the new bins and statistics into the flow's
// results and rewrite their step files; the optimal branch then refreshes the
// WOE columns of the chosen variables. Nothing downstream of the WOE tables
// is recomputed.
//
// The call restores every result it needs first, then computes both
// branches and the refreshed WOE columns without changing a result, then
// writes every file whole to a temporary file, the comparison workbooks
// included; only then does it take away every step file it rewrites (the
// last step's first) and move the new files in, the step files last. An
// error before that point leaves the flow's results and every file as they
// were; a call killed after it leaves the step files of each step either
// rewritten or missing, never a rewritten one beside one of the earlier bins.
#include <optional>
#include <vector>

#include "Brevant/maintenance.hpp"
#include "common/ctrl_c.hpp"
#include "common/workbook.hpp"
#include "flows/services.hpp"

namespace quorvex::brevant {

namespace {

// The chosen variables, checked before any work: a list or tuple of names;
// an empty one stands for every variable.
py::list chosen_setting(const py::object& self) {
    py::object cols = attr_or(self, "redo_bins_cols", py::none());
    if (cols.is_none()) raise(PyExc_ValueError, msg("3660"));
    if (!py::isinstance<py::list>(cols) && !py::isinstance<py::tuple>(cols))
        raise(PyExc_ValueError, msgf("3661", py::repr(cols)));
    return py::list(cols);
}

// The chosen variables are variables of every model data set, checked
// before any work: a name a data set lacks, or holds as a column that is
// never a variable, is an UnknownNameError (a KeyError) naming
// redo_bins_cols, the names and the data set.
void require_chosen(const py::object& self, const py::list& cols) {
    py::object never = self.attr("not_X_cols");
    for (const auto& [name, table] : items_of(self.attr("datas")[service("MODEL_DATA")])) {
        py::object columns = table.attr("columns");
        py::list missing;
        for (py::handle c : cols)
            if (!columns.contains(c) || never.contains(c)) missing.append(c);
        if (py::len(missing) > 0) raise_unknown_name(msgf("4835", missing, py::repr(name)));
    }
}

// One call: the chosen variables as set and the training extraction, the
// mappings data name -> X, y and sample weight of every "modelData" set.
struct Redo {
    py::object self;
    py::list cols;
    py::object X_dats, y_dats, w_dats;

    // The variables re-binned: the setting, or every candidate of the
    // training set when it is empty.
    py::list chosen() const {
        if (py::len(cols) > 0) return cols;
        return py::list(X_dats[self.attr("train_data_name")].attr("columns"));
    }
};

// A mapping keyed by variable, restricted to the chosen variables, in its order.
py::dict restricted(const py::object& by_variable, const py::list& chosen) {
    py::dict out;
    for (const auto& [var, value] : items_of(by_variable))
        if (chosen.contains(var)) out[var] = value;
    return out;
}

// The bins and their statistics from a bins step file when the flow does not
// hold the bins; false ("0033" printed) when the file is missing too. Items of
// the stored tuple beyond the pair are ignored.
bool restore_bins(const py::object& self, const char* step, const char* suffix, const char* bins_attr,
                  const char* stat_attr) {
    if (holds(self, bins_attr)) return true;
    py::object number = service(step);
    if (!file_exists(step_path(self, number, suffix))) {
        say(msg("0033"));
        return false;
    }
    py::tuple stored(restore_step(self, number, suffix, flows::Kept::first_pair));
    std::vector<py::object> pair = unpacked(stored[py::slice(0, 2, 1)], 2);
    self.attr(bins_attr) = pair[0];
    self.attr(stat_attr) = pair[1];
    return true;
}

// The new statistics of every data set visited (the configured uses in
// order, the synthetic set left out), each beside the held statistics of the
// variables of redo_bins_cols as set (so none when it is empty): the sheets
// of the comparison workbook, computed without writing or changing anything.
std::vector<CompareSheet> compare(const Redo& r, const py::object& bins, const char* stat_attr) {
    const py::object& self = r.self;
    py::list chosen = r.chosen();
    py::object held = self.attr(stat_attr);
    std::vector<CompareSheet> sheets;
    for (py::handle use : self.attr("use_data_file_path")) {
        for (py::handle data : self.attr("datas")[use]) {
            if (synthetic(use, data)) continue;
            std::vector<py::object> slice = unpacked(self.attr("_get_Xyw")(use, data, chosen), 5);
            py::object stats =
                service("get_bins_stats")(slice[0], slice[1], bins, slice[2], "y_label"_a = self.attr("y_label"));
            sheets.push_back({py::reinterpret_borrow<py::object>(use), py::reinterpret_borrow<py::object>(data), stats,
                              restricted(held[use][data], r.cols)});
        }
    }
    return sheets;
}

// One branch's results merged with the held ones, built beside them: the
// statistics (a variable's entry replaced where it stands, a new one
// appended) and the bins. The flow takes them (merge_into) only once every
// file is in place.
struct Merged {
    const char* step;
    const char* bins_attr;
    const char* stat_attr;
    const char* workbook_suffix;
    const char* file_suffix;
    py::dict bins, stats;
};

Merged merged(const py::object& self, const std::vector<CompareSheet>& sheets, const py::object& bins,
              const char* step, const char* bins_attr, const char* stat_attr, const char* workbook_suffix,
              const char* file_suffix) {
    Merged m{step, bins_attr, stat_attr, workbook_suffix, file_suffix, py::dict(), py::dict()};
    for (const auto& [use, tables] : items_of(self.attr(stat_attr))) {
        py::dict copies;
        for (const auto& [data, stats] : items_of(tables)) copies[data] = flows::builtin("dict")(stats);
        m.stats[use] = copies;
    }
    for (const CompareSheet& s : sheets) m.stats[s.use][s.data_name].attr("update")(s.new_stats);
    m.bins = flows::builtin("dict")(self.attr(bins_attr));
    m.bins.attr("update")(bins);
    return m;
}

// The branch's workbook and step file (the step file last of the call's files).
void stage(const py::object& self, const Merged& m, Files& workbooks, Files& step_files) {
    py::object number = service(m.step);
    workbooks.add(step_path(self, number, m.workbook_suffix),
                  [&self, &m](const py::str& tmp) { self.attr("write_bins_stat")(tmp, m.stats); });
    py::object file = step_path(self, number, m.file_suffix);
    step_files.add(file, [&m, file](const py::str& tmp) {
        flows::dump_step_file("quorvex.Brevant", tmp, py::make_tuple(m.bins, m.stats), file);
    });
}

// The flow takes the merged results into the mappings it holds.
void merge_into(const py::object& self, const std::vector<CompareSheet>& sheets, const py::object& bins,
                const char* bins_attr, const char* stat_attr) {
    py::object held = self.attr(stat_attr);
    for (const CompareSheet& s : sheets) held[s.use][s.data_name].attr("update")(s.new_stats);
    self.attr(bins_attr).attr("update")(bins);
}

py::object training_weights(const Redo& r, const py::object& train) {
    if (r.w_dats.is_none() || !r.w_dats.contains(train)) return py::none();
    return r.w_dats[train];
}

// ---------------------------------------------------------------- equal-frequency branch

// One branch's new bins (widened) and the comparison sheets of every data
// set, computed without changing the flow's results, with the name of its
// comparison workbook and the row of the old statistics there (None: the
// writer's default).
struct NewBins {
    py::object bins;
    std::vector<CompareSheet> sheets;
    const char* book = nullptr;
    py::object old_row = py::none();
};

// The branch's comparison workbook, one sheet per data set in the order
// visited, written with the call's other files.
void stage_comparison(const py::object& self, const NewBins& branch, Files& workbooks) {
    py::str path = py::str(py::str(self.attr("work_space")) + py::str("/") + py::str(branch.book));
    workbooks.add(path, [&branch](const py::str& tmp) {
        write_new_workbook(tmp, [&branch](const py::object& writer) {
            for (const CompareSheet& sheet : branch.sheets) write_compare_sheet(writer, sheet, branch.old_row);
        });
    });
}

NewBins freq_branch(const Redo& r) {
    const py::object& self = r.self;
    py::object train = self.attr("train_data_name");
    py::object bins = cut_freq_bins(self, r.X_dats[train], r.y_dats[train], training_weights(r, train),
                                    single_process(self));
    bins = widen_bins(self, bins, visited_data_sets(self.attr("datas")));
    return {bins, compare(r, bins, "freqbins_stat"), "redo_freqbins_Compare.xlsx", py::none()};
}

// ---------------------------------------------------------------- optimal branch

// Merges the WOE table `fresh` into the stored one: the columns the stored
// table has get the new values, rows matched by label, a missing new value
// keeping the stored one. Returns the columns and their merged values.
struct WoeRefresh {
    py::object use, data, table, cols, values;
};

WoeRefresh woe_refresh(const py::object& use, const py::object& data, const py::object& stored,
                       const py::object& fresh) {
    py::object cols = fresh.attr("columns").attr("intersection")(stored.attr("columns"), "sort"_a = false);
    py::object lined_up = fresh[cols].attr("reindex")(stored.attr("index"));
    py::object values = lined_up.attr("where")(lined_up.attr("notna")(), stored[cols]);
    return {use, data, stored, cols, values};
}

// The WOE tables with the refreshed columns, built beside the stored ones (a
// shallow copy of a refreshed table takes the new columns).
py::dict refreshed_tables(const py::object& woes, const std::vector<WoeRefresh>& refreshed) {
    py::dict out;
    for (const auto& [use, tables] : items_of(woes)) out[use] = flows::builtin("dict")(tables);
    for (const WoeRefresh& w : refreshed) {
        py::object table = w.table.attr("copy")("deep"_a = false);
        for (py::handle c : w.cols) table[c] = w.values[c];
        out[w.use][w.data] = table;
    }
    return out;
}

// The WOE tables the flow holds, restored from their step file when it
// holds none; false when there are none to refresh.
bool restore_woes(const py::object& self) {
    if (holds(self, "woes")) return true;
    py::object number = service("WOE_STEP");
    if (!file_exists(step_path(self, number, "_woe.pkl"))) return false;
    self.attr("woes") = restore_step(self, number, "_woe.pkl", flows::Kept::data_sets);
    return true;
}

// The suggestions the optimal bins read, restored from their step file when
// the flow holds none (none when that file is missing too).
void restore_suggestions(const py::object& self) {
    if (holds(self, "mono_suggests")) return;
    py::object number = service("MONO_SUGGEST_STEP");
    if (file_exists(step_path(self, number, "_mono_suggest.pkl"))) {
        std::vector<py::object> pair = unpacked(restore_step(self, number, "_mono_suggest.pkl", flows::Kept::pair), 2);
        self.attr("mono_suggests") = pair[0];
        self.attr("mono_suggests_eventproba") = pair[1];
    } else {
        self.attr("mono_suggests") = py::dict();
        self.attr("mono_suggests_eventproba") = py::dict();
    }
}

// The refreshed WOE columns of the chosen variables in every data set under
// the new optimal bins, which the training set's new statistics (the optimal
// branch's sheet of it) give; the stored tables are not changed yet.
std::vector<WoeRefresh> refreshed_woes(const Redo& r, const NewBins& opt, bool single) {
    const py::object& self = r.self;
    py::list chosen = r.chosen();
    py::object model = service("MODEL_DATA"), train = self.attr("train_data_name");
    py::dict train_stats;
    for (const CompareSheet& s : opt.sheets)
        if (s.use.equal(model) && s.data_name.equal(train)) train_stats = restricted(s.new_stats, chosen);
    py::object never = self.attr("not_X_cols");
    py::list cols;
    for (py::handle c : chosen)
        if (!never.contains(c)) cols.append(c);

    py::object woes = self.attr("woes");
    std::vector<WoeRefresh> refreshed;
    for (const auto& [use, tables] : items_of(self.attr("datas"))) {
        for (const auto& [data, table] : items_of(tables)) {
            if (synthetic(use, data)) continue;
            py::object fresh = woe_table(self, table[cols], train_stats, single);
            refreshed.push_back(woe_refresh(use, data, woes[use][data], fresh));
        }
    }
    return refreshed;
}

NewBins opt_branch(const Redo& r, bool single) {
    const py::object& self = r.self;
    py::object bins = cut_opt_bins(self, r.X_dats, r.y_dats, r.w_dats, single);
    bins = widen_bins(self, bins, visited_data_sets(self.attr("datas")));
    return {bins, compare(r, bins, "optbins_stat"), "redo_optbins_Compare.xlsx", py::int_(2)};
}

// ----------------------------------------------------------------

void redo_bins(py::object self) {
    py::list cols = chosen_setting(self);
    py::object redo_type = flows::setting(self, "redo_type");
    if (!holds(self, "datas")) {
        py::object number = service("LOAD_DATAS_STEP");
        if (!file_exists(step_path(self, number, "_datas.pkl"))) {
            say(msg("0034"));
            return;
        }
        self.attr("datas") = restore_step(self, number, "_datas.pkl", flows::Kept::data_sets);
    }
    require_chosen(self, cols);
    std::vector<py::object> xyw = unpacked(self.attr("_get_Xyw")(service("MODEL_DATA"), "cols"_a = cols), 5);
    Redo r{self, cols, xyw[0], xyw[1], xyw[2]};
    const bool freq = redo_type.contains("freq"), opt = redo_type.contains("opt");

    // Every result the call reads, restored before any work.
    if (freq && !restore_bins(self, "FREQ_BINS_STEP", "_freqbins.pkl", "train_freqbins", "freqbins_stat")) return;
    bool woes = false;
    if (opt) {
        if (!restore_bins(self, "OPT_BINS_STEP", "_optbins.pkl", "train_optbins", "optbins_stat")) return;
        restore_suggestions(self);
        woes = restore_woes(self);
    }

    // Both branches and the refreshed WOE columns, computed; nothing changed yet.
    NewBins new_freq, new_opt;
    std::vector<WoeRefresh> refreshed;
    if (freq) new_freq = freq_branch(r);
    if (opt) {
        // One variable is binned and transformed in this process whatever no_cores says.
        const bool single = single_process(self) || py::len(r.chosen()) == 1;
        new_opt = opt_branch(r, single);
        if (woes) refreshed = refreshed_woes(r, new_opt, single);
    }

    // Every file written whole, then moved in place together: the step files
    // to rewrite are taken away, the last step's first, once all are whole,
    // and moved in after the workbooks, the comparison workbooks among them
    // (dat_update's order); the flow takes the new results once they are in
    // place.
    Files workbooks, step_files;
    std::optional<Merged> freq_merged, opt_merged;
    if (freq) {
        stage_comparison(self, new_freq, workbooks);
        freq_merged = merged(self, new_freq.sheets, new_freq.bins, "FREQ_BINS_STEP", "train_freqbins", "freqbins_stat",
                             "_freqbins.xlsx", "_freqbins.pkl");
        stage(self, *freq_merged, workbooks, step_files);
    }
    if (opt) {
        stage_comparison(self, new_opt, workbooks);
        opt_merged = merged(self, new_opt.sheets, new_opt.bins, "OPT_BINS_STEP", "train_optbins", "optbins_stat",
                            "_optbins.xlsx", "_optbins.pkl");
        stage(self, *opt_merged, workbooks, step_files);
    }
    py::object new_woes = py::none();
    if (woes) {
        new_woes = refreshed_tables(self.attr("woes"), refreshed);
        py::object file = step_path(self, service("WOE_STEP"), "_woe.pkl");
        step_files.add(file, [&new_woes, file](const py::str& tmp) {
            flows::dump_step_file("quorvex.Brevant", tmp, new_woes, file);
        });
    }
    write_together(workbooks, step_files);

    if (freq) merge_into(self, new_freq.sheets, new_freq.bins, "train_freqbins", "freqbins_stat");
    if (opt) merge_into(self, new_opt.sheets, new_opt.bins, "train_optbins", "optbins_stat");
    if (woes) {
        for (const WoeRefresh& w : refreshed)
            for (py::handle c : w.cols) w.table[c] = w.values[c];
    }
}

}  // namespace

void register_redo_bins(ClassBuilder& flow) {
    flow.def("redo_bins", watched(&redo_bins),
             "Re-bins the variables of redo_bins_cols ([]: every variable) with the bin settings the flow\n"
             "holds now: equal-frequency bins when redo_type names 'freq', optimal bins when it names\n"
             "'opt'. Writes redo_freqbins_Compare.xlsx / redo_optbins_Compare.xlsx (new statistics beside\n"
             "the old ones, per data set), merges the new bins and statistics into the flow and rewrites\n"
             "the step files of steps 2 / 5, and with 'opt' the WOE columns of the chosen variables\n"
             "(6_woe.pkl). Results the flow does not hold are restored from their step files first; both\n"
             "branches and the WOE columns are computed, and every file, comparison workbooks included,\n"
             "written whole, before anything is merged or replaced; then the step files to rewrite\n"
             "(6_woe.pkl, 5_optbins.pkl, 2_freqbins.pkl) are taken away together, the last step's first,\n"
             "the workbooks moved in, and the step files last: an error before leaves every result and\n"
             "file, comparison workbooks included, as it was. Nothing downstream of the bins (filter,\n"
             "model, points table, report) is recomputed.");
}

}  // namespace quorvex::brevant
