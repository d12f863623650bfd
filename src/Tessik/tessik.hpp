// Shared pieces of the Tessik module: the names it binds at load, the data of
// an estimator held as float64 blocks (built once per fit, and once per worker
// process of a pooled phase), the settings the candidate check reads, and the
// phases that run the candidate workers in process or on a pool.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/toolkit.hpp"
#include "core/correlation.hpp"
#include "core/xgroup.hpp"
#include "stepwise/stepwise.hpp"

namespace quorvex::tessik {

// ---------------------------------------------------------------- module

// A module-level name of Tessik (a bound service: "GLM", "SCORERS", "Pool",
// ...), looked up at call time, so that a replacement made on the module is
// obeyed.
inline constexpr ServicesOf service{"quorvex.Tessik"};
void bind_names(py::module_& m);

void register_estimators(py::module_& m);  // Regression, LogisticReg, LinearReg, _clf_cols
void register_pool(py::module_& m);        // _pool_init, _pool_run and the pool frame's _pool_task

// The methods, registered on their classes by register_estimators.
void def_fitting(ClassBuilder& logistic, ClassBuilder& linear);
void def_check(ClassBuilder& base);
void def_workers(ClassBuilder& base);
void def_fit(ClassBuilder& base);

using stepwise::Kind;
// Linear for a LinearReg (or a subclass), logistic otherwise.
Kind kind_of(py::handle self);

// The worker count a setting of n_core gives on this machine: None one fewer
// than the processors (at least 1), 1 or more the value itself, a share
// between 0 and 1 that share of the processors rounded up, a negative value
// the processors plus its magnitude. ValueError for anything that gives no
// whole number of at least 1.
py::int_ resolve_n_core(py::handle n_core);

// ---------------------------------------------------------------- data

// The data an estimator's methods work on: the training columns of X with the
// target and fit weights, and the measure rows (measure_X cut to X's columns,
// on the rows of measure_y) with their correlations, target and weights.
struct Context : stepwise::TrainingFrame {
    Kind kind = Kind::Logistic;
    std::vector<char> constant;  // no spread on the rows the fit uses
    py::object y, w;             // the target and the fit weights (None) as the model takes them
    ArrayF64 y_fit{0};           // the target as numbers
    std::optional<ArrayF64> w_fit;

    stepwise::FrameBlock meas;  // X's columns, on the measure rows
    py::object meas_frame;      // the same as a DataFrame
    std::unique_ptr<core::Correlations> corr;
    ArrayF64 y_meas{0};
    py::object measure_name;  // the name of the measure target (None for an unnamed one)
    std::optional<ArrayF64> w_meas;

    // The kernel's fit of the current model of a search (its columns, its
    // parameters with the constant first; none when the kernel could not fit
    // it), from which the candidates of a phase start.
    struct Start {
        std::vector<std::size_t> cols;
        std::vector<double> params;
    };
    std::optional<Start> start;
};

// The context of an estimator: the one a running fit (or the worker process's
// initializer) made for this very object, else a new one made now. Making it
// checks the data (the frames, the rows of every per-row argument) with
// errors that say what was wrong.
std::shared_ptr<Context> context_for(py::handle self);
std::shared_ptr<Context> make_context(py::handle self);

// Makes context_for(owner) return `ctx` while alive.
class ContextScope {
  public:
    ContextScope(py::handle owner, std::shared_ptr<Context> ctx);
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

  private:
    PyObject* owner_;
};
// The same for the rest of the process (a worker's estimator).
void keep_context(py::handle owner, std::shared_ptr<Context> ctx);

// ---------------------------------------------------------------- settings

// The settings of the candidate check, read from the estimator when a check
// runs. A limit of None switches its rule off.
struct Rules {
    Kind kind = Kind::Logistic;
    py::object measure;
    bool criterion = false;  // "aic" or "bic"
    py::object measure_frac;
    py::dict scorer_args;    // kw_measure_args without "sample_weight"
    bool signs = false;      // coef_sign names at least one "+" or "-"
    py::set positive, negative;
    py::object sign_exempt, pvalue_exempt, vif_exempt;
    std::optional<double> pvalue_max, vif_max, corr_max;
    py::list forced;  // user_save_cols (None: none)
    std::optional<core::GroupFormat> groups;
};
Rules read_rules(py::handle self);

// The exclusive-group format of exc_group (None: none); ValueError for a text
// that is not "g" at exactly one end of a separator.
std::optional<core::GroupFormat> group_format(py::handle exc_group);

// A new list of the names in the list setting `attr` (None: none).
py::list names_of(py::handle self, const char* attr);

// The settings a fit relies on, checked before any work.
void check_settings(py::handle self);

// ---------------------------------------------------------------- the check

// What the candidate check reads of a fitted model: its parameters ("const"
// and the variables; the p-values read when the p-value rule is on) and, for
// the measures "aic" and "bic", that criterion.
struct Figures {
    stepwise::Params params;
    double criterion = 0.0;
    // The model's own predictions on the measure rows (its predict), for a
    // model that is not the kernel's; nullopt: made from the parameters.
    std::optional<std::vector<double>> predictions;
};

// The ten values of the candidate check (see _check) of a model with these
// figures on the variables in_vars, the columns `cols` of X.
py::tuple check_figures(const Rules& r, Context& ctx, const Figures& f, py::handle in_vars,
                        const std::vector<std::size_t>& cols, double current_perf);

// ---------------------------------------------------------------- candidate fits

// Keeps the module's own methods and model services, as loading defined and
// bound them, for kernel_in_place.
void keep_originals(py::module_& m);

// Whether the candidate models may be fitted by the fitting kernel instead of
// _regression and judged without _check: the estimator's _regression, _check,
// _add_var, _rm_var and _del_reason are the module's own (none set on the
// estimator itself, none overridden by its class), so are the model
// services the fits call (GLM, Binomial, logit, or statsmodels' OLS and
// WLS), the logistic model takes no further arguments, and the measure is
// "aic", "bic" or a built-in scorer of SCORERS that has not been replaced.
bool kernel_in_place(py::handle self);

// The ten values of the candidate check of the model on the variables
// `candidate`, fitted by the kernel from the fit of the model on `current`
// (the search's current model) with the other coefficients at 0; nullopt
// when the kernel cannot give the library's fit (a singular design, no
// finite optimum, missing values), for the library to fit it.
std::optional<py::tuple> kernel_check(py::handle self, Context& ctx, const py::list& candidate, py::handle current,
                                      double current_perf);

// The module's VIF when user code replaced the one it bound at load; None
// while it is that one, whose factors the check computes itself.
py::object replaced_vif();

// Fits the current model of a search by the kernel, for the candidates of
// the next phase to start from (kernel_check fits it itself when it is not
// there).
void prepare_start(Context& ctx, py::handle current);

// ---------------------------------------------------------------- phases

// One phase of a search: `method` ("_add_var", "_rm_var" or "_del_reason") of
// the estimator once per candidate, each with (candidate, (in_vars,
// current_perf)); in process in candidate order when n_core is 1, on a pool
// of n_core worker processes otherwise, whose workers inherit the estimator
// and the tasks when multiprocessing's own pool forks them, or get the
// estimator once through the pool's initializer. The results come back in
// candidate order. A worker process
// that dies ends the phase with an error whose note is msgf(note_key, note_value)
// (note_value None: the text of note_key as it stands).
py::list run_phase(py::handle self, const char* method, const py::list& candidates, const py::list& in_vars,
                   double current_perf, const char* note_key, py::handle note_value);

}  // namespace quorvex::tessik
