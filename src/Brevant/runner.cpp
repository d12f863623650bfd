// The step runner: start() sets the bounds of the run and calls the steps in
// order; each step gates itself by its number (nothing above end_step,
// restore below start_step, run otherwise) and keeps its results in a step
// file of the work space.
#include <cmath>
#include <vector>

#include "Brevant/brevant.hpp"
#include "common/kinds.hpp"
#include "common/pool.hpp"
#include "flows/flows.hpp"

namespace quorvex::brevant {

namespace {

// Where a step's step file is taken away when the run computes the step.
enum class Away {
    at_start,    // before the first step
    by_step,     // by the step itself, once its data are read (step 1)
    reject_mark  // step 11: the mark of the reject-inference run's files
};

// The steps start() calls, in order, with their number's constant and the
// suffix of their step file.
struct Step {
    const char* method;
    const char* constant;
    const char* suffix;
    Away away;
};
constexpr Step kSteps[] = {
    {"do_load_datas", "LOAD_DATAS_STEP", "_datas.pkl", Away::by_step},
    {"do_freq_bins", "FREQ_BINS_STEP", "_freqbins.pkl", Away::at_start},
    {"do_fore_filter", "FORE_FILTER_STEP", "_fore_filter.pkl", Away::at_start},
    {"do_mono_suggest", "MONO_SUGGEST_STEP", "_mono_suggest.pkl", Away::at_start},
    {"do_optim_bins", "OPT_BINS_STEP", "_optbins.pkl", Away::at_start},
    {"do_woe", "WOE_STEP", "_woe.pkl", Away::at_start},
    {"do_filter", "FILTER_STEP", "_filter.pkl", Away::at_start},
    {"do_model", "MODEL_STEP", "_model.pkl", Away::at_start},
    {"do_card", "CARD_STEP", "_card.pkl", Away::at_start},
    {"do_report", "REPORT_STEP", "_preds.pkl", Away::at_start},
    {"do_reject", "REJECT_STEP", flows::kRejectRunMark, Away::reject_mark},
};

// The mark of the reject-inference run that step 11 builds: its work space
// is the one of the settings the flow was built with, its files' prefix
// Olvaran's.
py::str reject_run_mark(const py::object& self) {
    py::object prefix = py::module_::import("quorvex.Olvaran").attr("step");
    py::object work_space = self.attr("insts")[py::str("work_space")];
    return py::str(py::str(work_space) + py::str("/") + py::str(prefix) + py::str(flows::kRejectRunMark));
}

// A bound of the run: a real number (never a bool), whole or fractional;
// load_step may be None as well. Judged before any step, as the gates would
// otherwise compare a text with the step numbers after the steps before; NaN,
// which no step number is above or below, would compute every step.
void check_bound(const char* name, const py::object& bound, bool none_allowed) {
    if (none_allowed && bound.is_none()) return;
    if (PyBool_Check(bound.ptr()) || !is_real_number(bound))
        raise(PyExc_TypeError, msgf("4051", name, msg(none_allowed ? "4834" : "4833"), py::repr(bound)));
    if (std::isnan(double_of(bound)))
        raise(PyExc_ValueError, msgf("4051", name, msg(none_allowed ? "4834" : "4833"), py::repr(bound)));
}

void start(py::object self, py::object start_step, py::object end_step, py::object load_step) {
    check_bound("start_step", start_step, false);
    check_bound("end_step", end_step, false);
    check_bound("load_step", load_step, true);
    if (!load_step.is_none() && load_step.equal(py::int_(-1))) load_step = py::none();
    if (!load_step.is_none()) {
        start_step = load_step + py::float_(0.5);
        end_step = load_step + py::float_(0.5);
    }
    auto runs = [&](const char* constant) {
        py::object number = service(constant);
        return !(end_step < number) && !(start_step > number);
    };
    // The settings as the flow holds them now (a user may have changed one
    // since it was built), judged before any file is taken away; the process
    // count too where a step of the run bins.
    flows::check_held_settings(self);
    if (runs("FREQ_BINS_STEP") || runs("OPT_BINS_STEP") || runs("WOE_STEP") || runs("REJECT_STEP"))
        cores_or_default(flows::setting(self, "no_cores"), "no_cores");
    // A run that writes a report (step 10's, or the reject report of step 11)
    // checks the report's path before step 1.
    if (runs("REPORT_STEP") || runs("REJECT_STEP")) report_path(self);
    // The step files of the steps this run computes, judged before anything
    // is taken away.
    std::vector<py::object> marks;
    for (const Step& step : kSteps) {
        if (step.away == Away::by_step || !runs(step.constant)) continue;
        marks.push_back(step.away == Away::reject_mark ? reject_run_mark(self)
                                                       : step_path(self, service(step.constant), step.suffix));
    }
    self.attr("start_step") = start_step;
    self.attr("end_step") = end_step;
    // Taken away before the first step computes: a run stopped part-way
    // (killed, interrupted or failed) leaves each step it was to compute
    // either done anew or without its step file, never the earlier run's
    // file beside the new ones. The last step's first, so that the step
    // files left are always those of the first steps. Workbooks stay until
    // each is replaced.
    flows::drop_step_marks({marks.rbegin(), marks.rend()});
    for (const Step& step : kSteps) self.attr(step.method)();
}

}  // namespace

Gate step_gate(const py::object& flow, const char* constant, const char* restore_key, const char* run_key) {
    py::object number = service(constant);
    if (py::object(flow.attr("end_step")) < number) return {Mode::skip, number};
    if (py::object(flow.attr("start_step")) > number) {
        say(msgf(restore_key, number));
        return {Mode::restore, number};
    }
    say(msgf(run_key, number));
    return {Mode::run, number};
}

py::str step_path(const py::object& flow, const py::object& number, const char* suffix) {
    py::object whole = py::module_::import("builtins").attr("int")(number);
    return py::str(py::str(flow.attr("work_space")) + py::str("/") + py::str(whole) + py::str(suffix));
}

py::object restore_step(const py::object& flow, const py::object& number, const char* suffix, flows::Kept kept) {
    py::object redo = msgf("4047", py::module_::import("builtins").attr("int")(number));
    return flows::restore_step_file("quorvex.Brevant", step_path(flow, number, suffix), kept, redo);
}

void write_step_file(const py::str& path, const py::object& value) {
    flows::write_step_file("quorvex.Brevant", path, value);
}

void register_runner(ClassBuilder& flow) {
    flow.def("start", &start, "start_step"_a = 1, "end_step"_a = 10, "load_step"_a = py::none(),
             "Runs the steps 1 to 11 in order: each step numbered from start_step to end_step computes its\n"
             "results and writes its step file and workbooks, each step below start_step restores its\n"
             "results from its step file, and steps above end_step do nothing, so reject inference (step\n"
             "11) runs only when end_step reaches 11. load_step=k restores steps 1 to k and computes\n"
             "nothing (None or -1: no load step). The bounds are numbers, whole or fractional (a TypeError\n"
             "otherwise, before any step); the settings the flow holds are judged as the steps judge them.\n"
             "Returns None. Before the first step, the step files of the steps to compute are taken away\n"
             "(1_datas.pkl once the data are read; for step 11 the reject run's mark rej_syn_data.pkl),\n"
             "so a run stopped part-way leaves no earlier step file that it was to replace. An error stops\n"
             "the run at its step, the earlier steps' results and files staying; a step file to restore\n"
             "that is missing is the file error.");
}

}  // namespace quorvex::brevant
