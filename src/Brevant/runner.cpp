// The step runner: start() sets the bounds of the run and calls the steps in
// order; each step gates itself by its number (nothing above end_step,
// restore below start_step, run otherwise) and keeps its results in a step
// file of the work space.
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Brevant/brevant.hpp"
#include "common/ctrl_c.hpp"
#include "common/kinds.hpp"
#include "common/pool.hpp"
#include "flows/flows.hpp"

namespace quorvex::brevant {

using flows::setting;

namespace {

// What a run computing a step replaces beside the step's own step file.
enum class Beside {
    nothing,
    workbook,   // the workbook named by the step number and `workbook`
    report,     // step 10: the model report
    reject_run  // step 11, which has no step file: the reject-inference run's files
};

// What a step that computes reads beyond the settings every run judges,
// judged by start() for the steps of its window before any step file goes:
// the process count where the step opens a pool, the room of the model's
// search, and the settings that name columns of the data and the target
// column (judged once the data sets are in hand).
enum Reads : unsigned {
    kPool = 1u << 0,                // opens a pool of no_cores processes when no_cores is not 1
    kPoolWhenSuggests = 1u << 1,    // the same while mono_suggest is on
    kModelRoom = 1u << 2,           // fea_cnt
    kModelVariables = 1u << 3,      // user_save and user_set: variables of the training set
    kFitColumns = 1u << 4,          // the training and validation sets with their weight columns
    kRejectSets = 1u << 5,          // the reject run's training sets
    kTarget = 1u << 6,              // the training set's target column y
    kTargetWhenSuggests = 1u << 7,  // the same while mono_suggest is on
};

// The steps start() calls, in order, with their number's constant, the
// suffix of their step file, the files a run computing them replaces beside
// it, and what they read. A workbook a step writes only while its feature is
// on (step 4's) is replaced all the same: a run with the feature off leaves
// no earlier one beside its own files.
struct Step {
    const char* method;
    const char* constant;
    const char* suffix;
    Beside beside;
    const char* workbook;
    unsigned reads;
};
constexpr Step kSteps[] = {
    {"do_load_datas", "LOAD_DATAS_STEP", "_datas.pkl", Beside::nothing, nullptr, 0},
    {"do_freq_bins", "FREQ_BINS_STEP", "_freqbins.pkl", Beside::workbook, "_freqbins.xlsx", kPool | kTarget},
    {"do_fore_filter", "FORE_FILTER_STEP", "_fore_filter.pkl", Beside::nothing, nullptr, 0},
    {"do_mono_suggest", "MONO_SUGGEST_STEP", "_mono_suggest.pkl", Beside::workbook, "_mono_suggest.xlsx",
     kPoolWhenSuggests | kTargetWhenSuggests},
    {"do_optim_bins", "OPT_BINS_STEP", "_optbins.pkl", Beside::workbook, "_optbins.xlsx", kPool | kTarget},
    {"do_woe", "WOE_STEP", "_woe.pkl", Beside::nothing, nullptr, kPool},
    {"do_filter", "FILTER_STEP", "_filter.pkl", Beside::nothing, nullptr, kModelVariables},
    {"do_model", "MODEL_STEP", "_model.pkl", Beside::workbook, "_reg_mstep.xlsx",
     kModelRoom | kModelVariables | kFitColumns | kTarget},
    {"do_card", "CARD_STEP", "_card.pkl", Beside::nothing, nullptr, 0},
    {"do_report", "REPORT_STEP", "_preds.pkl", Beside::report, nullptr, kTarget},
    {"do_reject", "REJECT_STEP", nullptr, Beside::reject_run, nullptr,
     kPool | kModelRoom | kModelVariables | kRejectSets},
};

const Step& step_of(const char* constant) {
    for (const Step& step : kSteps)
        if (std::strcmp(step.constant, constant) == 0) return step;
    throw std::logic_error(std::string("no step ") + constant);
}

// The files a run computing `step` replaces: its step file first (its mark:
// gone first, so that a run stopped while they go never leaves it beside
// none of its workbooks), then every workbook the step writes. For step 11
// those of the reject-inference run it builds, whose work space and model
// name are those of the settings the flow was built with, as Olvaran names
// them: the mark of its files first, then its workbooks and report (none
// when the settings name no model, as the reject run then writes none).
std::vector<py::object> replaced_files(const py::object& self, const Step& step) {
    if (step.beside == Beside::reject_run) {
        py::object insts = self.attr("insts");
        py::object files = py::module_::import("quorvex.Olvaran")
                               .attr("_run_files")(insts[py::str("work_space")],
                                                   insts.attr("get")("model_name", py::none()));
        std::vector<py::object> out;
        for (py::handle file : files) out.push_back(py::reinterpret_borrow<py::object>(file));
        return out;
    }
    py::object number = service(step.constant);
    std::vector<py::object> out{step_path(self, number, step.suffix)};
    if (step.beside == Beside::workbook) out.push_back(step_path(self, number, step.workbook));
    if (step.beside == Beside::report) out.push_back(report_path(self));
    return out;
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

// Whether the bounds make a step compute.
bool computes(const py::object& start_step, const py::object& end_step, const char* constant) {
    py::object number = service(constant);
    return !(end_step < number) && !(start_step > number);
}

// What the computing steps of the window from `first` to `last` read.
unsigned window_reads(const py::object& self, const py::object& first, const py::object& last) {
    unsigned reads = 0;
    for (const Step& step : kSteps)
        if (computes(first, last, step.constant)) reads |= step.reads;
    // (An absent switch fails where its step reads it.)
    if ((reads & (kPoolWhenSuggests | kTargetWhenSuggests)) && has_attr(self, "mono_suggest") &&
        setting(self, "mono_suggest").equal(py::bool_(true))) {
        if (reads & kPoolWhenSuggests) reads |= kPool;
        if (reads & kTargetWhenSuggests) reads |= kTarget;
    }
    return reads;
}

// The flows whose start() is to judge the data sets once they are in hand
// (read or restored by step 1), before any later step.
std::unordered_set<PyObject*>& awaiting_data() {
    static std::unordered_set<PyObject*> flows;
    return flows;
}

// A flow in a start() that computes a step, from the moment its settings are
// judged to the end of the call.
class AwaitingData {
  public:
    explicit AwaitingData(const py::object& self) : self_(self.ptr()) { awaiting_data().insert(self_); }
    ~AwaitingData() { awaiting_data().erase(self_); }
    AwaitingData(const AwaitingData&) = delete;
    AwaitingData& operator=(const AwaitingData&) = delete;

  private:
    PyObject* self_;
};

void start(py::object self, py::object start_step, py::object end_step, py::object load_step) {
    check_bound("start_step", start_step, false);
    check_bound("end_step", end_step, false);
    check_bound("load_step", load_step, true);
    if (!load_step.is_none() && load_step.equal(py::int_(-1))) load_step = py::none();
    if (!load_step.is_none()) {
        start_step = load_step + py::float_(0.5);
        end_step = load_step + py::float_(0.5);
    }
    auto runs = [&](const char* constant) { return computes(start_step, end_step, constant); };
    // The settings as the flow holds them now (a user may have changed one
    // since it was built), judged before any file is taken away; then what
    // the steps of the window read beyond them: the process count where a
    // step opens a pool, the room of the model's search.
    flows::check_held_settings(self);
    const unsigned reads = window_reads(self, start_step, end_step);
    if (reads & kPool) cores_or_default(setting(self, "no_cores"), "no_cores");
    if (reads & kModelRoom) flows::check_model_room(self);
    // A run that writes a report (step 10's, or the reject report of step 11)
    // checks the report's path before step 1.
    if (runs("REPORT_STEP") || runs("REJECT_STEP")) report_path(self);
    // The files of the steps this run computes: the step file of its first
    // step (for step 11 the mark of the reject run's files), then the steps'
    // files the last step's first, each step's step file before its
    // workbooks.
    std::vector<py::object> replaced;
    const Step* first_step = nullptr;
    for (const Step& step : kSteps)
        if (runs(step.constant)) {
            first_step = &step;
            break;
        }
    if (first_step) {
        std::vector<py::object> own = replaced_files(self, *first_step);
        replaced.push_back(own.front());
        for (auto step = std::rbegin(kSteps); step != std::rend(kSteps); ++step) {
            if (&*step == first_step) {
                replaced.insert(replaced.end(), std::next(own.begin()), own.end());
                break;
            }
            if (!runs(step->constant)) continue;
            for (py::object& file : replaced_files(self, *step)) replaced.push_back(std::move(file));
        }
    }
    self.attr("start_step") = start_step;
    self.attr("end_step") = end_step;
    // Taken away at the run's first write, once its first file (step file or
    // workbook) is whole and before it takes its name: whatever stops the
    // run before that leaves every file as it was, and a run stopped later
    // (killed, interrupted or failed) leaves the new run's first steps,
    // never an earlier run's step file or workbook beside them. The first
    // step's step file goes first: a run killed while the files go leaves
    // the step files of the steps before its window and of none it was to
    // compute beside them, so that the first step file missing is its first
    // step's and a run resumed there computes every step this one was to.
    // The others go the last step's first, and a workbook left without its
    // step file is one that a run resumed at that step takes away.
    const bool computes_a_step = !replaced.empty();
    RemovalAtFirstWrite removal(std::move(replaced));
    // A run that computes a step judges the data sets it will read.
    std::optional<AwaitingData> awaiting;
    if (computes_a_step) awaiting.emplace(self);
    const bool restores_data = !(end_step < service("LOAD_DATAS_STEP")) && start_step > service("LOAD_DATAS_STEP");
    bool first = true;
    for (const Step& step : kSteps) {
        self.attr(step.method)();
        // Step 1 computing judges the data sets itself once it has read
        // them; restored, they are judged here.
        if (first && restores_data) judge_window_data(self, true);
        first = false;
    }
}

}  // namespace

void judge_window_data(const py::object& flow, bool restored) {
    if (!awaiting_data().erase(flow.ptr())) return;
    const unsigned reads = window_reads(flow, flow.attr("start_step"), flow.attr("end_step"));
    // (A step 1 of a subclass may hold no data sets: nothing to judge then.)
    py::object datas = attr_or(flow, "datas", py::none());
    if (datas.is_none()) return;
    // (Data sets just read were judged so as they were read.)
    if (restored) flows::check_sample_weights(flow, datas);
    // Every step that reads the target finds its column in the training set.
    if (restored && (reads & kTarget)) flows::check_training_target("quorvex.Brevant", flow, datas);
    if (reads & kModelVariables) flows::check_named_variables("quorvex.Brevant", flow, datas);
    if (reads & kFitColumns) flows::check_fit_data("quorvex.Brevant", flow, datas);
    if (reads & kRejectSets) {
        // As the reject run names its data uses.
        flows::require_data_set("quorvex.Olvaran", flow, datas, "MODEL_DATA", "train_data_name");
        flows::require_data_set("quorvex.Olvaran", flow, datas, "REJ_DATA", "reject_train_data_name");
    }
}

Gate step_gate(const py::object& flow, const char* constant, const char* restore_key, const char* run_key) {
    py::object number = service(constant);
    if (py::object(flow.attr("end_step")) < number) return {Mode::skip, number, nullptr};
    if (py::object(flow.attr("start_step")) > number) {
        say(msgf(restore_key, number));
        return {Mode::restore, number, nullptr};
    }
    say(msgf(run_key, number));
    return {Mode::run, number, std::make_unique<RemovalAtFirstWrite>(replaced_files(flow, step_of(constant)))};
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
    flow.def("start", watched(&start), "start_step"_a = 1, "end_step"_a = 10, "load_step"_a = py::none(),
             "Runs the steps 1 to 11 in order: each step numbered from start_step to end_step computes its\n"
             "results and writes its step file and workbooks, each step below start_step restores its\n"
             "results from its step file, and steps above end_step do nothing, so reject inference (step\n"
             "11) runs only when end_step reaches 11. load_step=k restores steps 1 to k and computes\n"
             "nothing (None or -1: no load step). The bounds are numbers, whole or fractional (a TypeError\n"
             "otherwise, before any step); the settings the flow holds are judged as the steps judge them.\n"
             "Returns None. The settings the steps of the window read, and once the data sets are in hand\n"
             "what names their columns and data sets, are judged before any step computes. The step files\n"
             "and workbooks of the steps to compute (2_freqbins.xlsx, 4_mono_suggest.xlsx, also with\n"
             "mono_suggest off, 5_optbins.xlsx, 8_reg_mstep.xlsx, <model_name>_Report.xlsx; for step 11 the\n"
             "reject run's mark rej_syn_data.pkl, workbooks and report) are taken away at the run's first\n"
             "write, once its first file is whole and before it takes its name, the first step's step file\n"
             "first: a run that fails before that moment leaves every file as it was, and a run stopped\n"
             "later leaves the new run's first steps, never an earlier step file or workbook beside them,\n"
             "so that a run started again at the first step whose step file is missing computes every step\n"
             "the stopped one was to. Only the run's own writes (on its thread, through any module) take\n"
             "its files away, never another thread's. An error stops the run at its\n"
             "step, the earlier steps' results and files staying; a step file to restore that is missing\n"
             "is the file error.");
}

}  // namespace quorvex::brevant
