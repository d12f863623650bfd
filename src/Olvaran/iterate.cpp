// start(): the iterations of reject inference. Each builds a synthetic set
// scored by the previous model, runs the binning, filter and model steps on
// it and measures the new model against the best one with Quillon's diff
// (rounded to 4 decimals; smaller is better). The loop stops after two
// iterations in a row without improvement or at rej_iter_num, puts the object
// back into its state at the best iteration and closes the run.
#include <cmath>
#include <limits>
#include <unordered_map>

#include "Olvaran/olvaran.hpp"
#include "common/ctrl_c.hpp"
#include "common/pool.hpp"

namespace quorvex::olvaran {

namespace {

// The iteration of every start() running now, by object.
std::unordered_map<PyObject*, long>& running() {
    static std::unordered_map<PyObject*, long> iterations;
    return iterations;
}

// Marks `self` as iterating for the life of one start() call.
class Running {
  public:
    explicit Running(const py::object& self) : self_(self.ptr()), before_(current_iteration(self)) {}
    ~Running() {
        if (before_ == 0)
            running().erase(self_);
        else
            running()[self_] = before_;
    }
    void set(long ite) { running()[self_] = ite; }

  private:
    PyObject* self_;
    long before_;
};

constexpr const char* kSteps[] = {"_syn_reject_train", "do_freq_bins", "do_fore_filter", "do_mono_suggest",
                                  "do_optim_bins",     "do_woe",       "do_filter",      "do_model"};

void start(py::object self) {
    double d = std::numeric_limits<double>::infinity();
    int c = 1;
    // The settings as the object holds them now (a user may have changed
    // one since it was built), judged as the modelling flow's run judges its own.
    flows::check_held_settings(self);
    // A data name setting must name a data set of its use: otherwise the
    // slices would fail deep inside the first iteration with their note only.
    py::object datas = self.attr("datas");
    flows::require_data_set(kModule, self, datas, "MODEL_DATA", "train_data_name");
    flows::require_data_set(kModule, self, datas, "REJ_DATA", "reject_train_data_name");
    // What every iteration reads, judged before the run writes anything, as
    // the modelling flow judges it for its steps: the process count of the
    // binning pools, the room of the model's search, the variables the model
    // must keep or take.
    cores_or_default(flows::setting(self, "no_cores"), "no_cores");
    flows::check_model_room(self);
    flows::check_named_variables(kModule, self, datas);
    // The report's path is checked now, not after the iterations.
    report_path(self);
    // The earlier run's files are whole no more once the run writes its
    // first file (the first iteration's record workbook): their mark goes
    // then, and with it the earlier run's workbooks and report.
    RemovalAtFirstWrite replaced(run_files(self.attr("work_space"), self.attr("model_name")));
    py::object base_feas = self.attr("base_feas");
    auto raw = [&](const char* use, const char* setting) -> py::object {
        return self.attr("_get_Xyw")(service(use), self.attr(setting), "cols"_a = base_feas)[py::int_(0)];
    };
    py::object train_X = raw("MODEL_DATA", "train_data_name");
    py::object rej_X = raw("REJ_DATA", "reject_train_data_name");
    // The pooled rows, once for the whole run; their labels may repeat, so
    // the measure works on them by position.
    py::object X = service("pd").attr("concat")(py::make_tuple(train_X, rej_X));

    Running run(self);
    py::object snapshot = py::none();
    long ite = 0;
    while (true) {
        ++ite;
        run.set(ite);
        say(msgf("0184", ite));
        for (const char* step : kSteps) self.attr(step)();

        py::object Xl = woe_table(self, X, stats_for(self.attr("last_optbins_stat_train"), X));
        py::object Xr = woe_table(self, X, stats_for(self.attr("rej_optbins_stat_train"), X));
        py::object clf = self.attr("clf");
        py::object measure = service("diff")(self.attr("rej_clf"), clf, Xr, Xl);
        const double tmp_d = py::float_(service("np").attr("around")(measure, 4)).cast<double>();
        say(msgf("0167", ite));

        if (tmp_d < d) {
            d = tmp_d;
            self.attr("rej_clf") = clf;
            self.attr("rej_optbins_stat_train") = synthetic_stats(self);
            snapshot = service("deepcopy")(self.attr("__dict__"));
            c = 1;
        } else if (++c > 2) {
            say(msg("0185"));
            break;
        }
        self.attr("last_clf") = clf;
        self.attr("last_optbins_stat_train") = synthetic_stats(self);
        py::object limit = self.attr("rej_iter_num");
        if (!limit.is_none() && limit.equal(py::int_(ite))) {
            say(msg("0186"));
            break;
        }
    }
    // No iteration gave a measure: there is no best state to go back to.
    if (snapshot.is_none()) raise(PyExc_ValueError, msgf("3600", ite));
    self.attr("__dict__") = snapshot;
    // The closing, in this order: the report reads the card and the synthetic
    // set's statistics before it replaces them; the step files keep what the
    // report put in place.
    for (const char* step : {"do_card", "do_report", "do_dump"}) self.attr(step)();
}

}  // namespace

long current_iteration(const py::object& self) {
    auto found = running().find(self.ptr());
    return found == running().end() ? 0 : found->second;
}

void register_iterations(ClassBuilder& rej) {
    rej.def("start", watched(&start),
            "Runs reject inference: iterations of synthetic set, binning, filter and model steps until two\n"
            "in a row do not improve on the best model (Quillon's diff, rounded to 4 decimals) or\n"
            "rej_iter_num is reached; then the object goes back to its state at the best iteration and\n"
            "closes the run: points table, report and step files. The mark of an earlier run's files,\n"
            "rej_syn_data.pkl, then its workbooks rej_reg_mstep.xlsx, rej_freqbins.xlsx, rej_optbins.xlsx\n"
            "and its report <model_name>_Report[REJECT].xlsx are taken away when the run writes its first\n"
            "file, so a run that fails before leaves the earlier run's files whole, and one stopped later\n"
            "leaves no earlier workbook or report beside its own files.");
}

}  // namespace quorvex::olvaran
