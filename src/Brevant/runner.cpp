// The step runner: start() sets the bounds of the run and calls the steps in
// order; each step gates itself by its number (nothing above end_step,
// restore below start_step, run otherwise) and keeps its results in a step
// file of the work space.
#include "Brevant/brevant.hpp"
#include "common/kinds.hpp"
#include "flows/flows.hpp"

namespace quorvex::brevant {

namespace {

// The step methods start() calls, in order.
constexpr const char* kSteps[] = {"do_load_datas", "do_freq_bins", "do_fore_filter", "do_mono_suggest",
                                   "do_optim_bins", "do_woe",       "do_filter",      "do_model",
                                   "do_card",       "do_report",    "do_reject"};

// A bound of the run: a real number (never a bool), whole or fractional;
// load_step may be None as well. Judged before any step, as the gates would
// otherwise compare a text with the step numbers after the steps before.
void check_bound(const char* name, const py::object& bound, bool none_allowed) {
    if (none_allowed && bound.is_none()) return;
    if (PyBool_Check(bound.ptr()) || !is_real_number(bound))
        raise(PyExc_TypeError, msgf("4051", name, msg(none_allowed ? "4834" : "4833"), py::repr(bound)));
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
    // A run that writes a report (step 10's, or the reject report of step 11)
    // checks the report's path before step 1.
    auto runs = [&](const char* constant) {
        py::object number = service(constant);
        return !(end_step < number) && !(start_step > number);
    };
    if (runs("REPORT_STEP") || runs("REJECT_STEP")) report_path(self);
    self.attr("start_step") = start_step;
    self.attr("end_step") = end_step;
    for (const char* step : kSteps) self.attr(step)();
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
             "otherwise, before any step). Returns None. An error stops the run at its step, the\n"
             "earlier steps' results and files staying; a step file to restore that is missing is the\n"
             "file error.");
}

}  // namespace quorvex::brevant
