// Shared pieces of the Wendrel module: the names it binds at load, the data
// of one fit held as float64 blocks, the settings the checks read, the
// candidate evaluation that the search and the public methods share, and the
// search on the fitting kernel that fit takes while the estimator's own
// methods and the module's own services are in place.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/toolkit.hpp"
#include "core/correlation.hpp"
#include "stepwise/stepwise.hpp"

namespace quorvex::wendrel {

// ---------------------------------------------------------------- module

// A module-level name of Wendrel (a bound service, "np", "sm", ...), looked
// up at call time, so that a replacement made on the module is obeyed.
inline constexpr ServicesOf service{"quorvex.Wendrel"};
void bind_names(py::module_& m);

void register_estimators(py::module_& m);  // _Regression, LogisticReg, LinearReg, _estimator_cols
void register_model_cols(py::module_& m);  // _model_cols

// The methods, registered on their classes by register_estimators.
void def_fitting(ClassBuilder& base, ClassBuilder& logistic, ClassBuilder& linear);
void def_measure(ClassBuilder& base);
void def_checks(ClassBuilder& base);
void def_forced(ClassBuilder& base);
void def_steps(ClassBuilder& base);
void def_fixed(ClassBuilder& base);
void def_reasons(ClassBuilder& base);
void def_search(ClassBuilder& base);
void def_predict(ClassBuilder& logistic, ClassBuilder& linear);

using stepwise::Kind;
Kind kind_of(py::handle self);

// ---------------------------------------------------------------- own methods and services

// Keeps what the search on the kernel and the checks stand in for: the
// methods the classes define and the services the module binds (called once
// the classes are built).
void keep_originals(const ClassBuilder& base, const ClassBuilder& logistic, const ClassBuilder& linear);

// Whether fit may run its candidates on the fitting kernel: every method the
// search calls is the class's own (none overridden by a subclass or on the
// instance), the module's model services and the measure's scorer are the
// ones it bound at load, no fit_args reach the statistics library, and the
// measure is "aic", "bic" or a built-in scorer the kernel computes (without
// val_args). Otherwise fit makes the plain calls, method by method.
bool kernel_allowed(py::handle self, Kind kind, py::handle fit_args, py::handle val_args);

// The module's VIF when user code replaced the one it bound at load; None
// while it is that one, whose factors the kernel computes.
py::object replaced_vif();

// The built-in scorer of `measure` while it is the one bound at load: "roc_auc"
// (and Index.AUC unreplaced) or "r2"; empty otherwise.
std::string builtin_scorer(py::handle measure);

// ---------------------------------------------------------------- data

// The data of one fit, or of one direct call of a method: the training block
// with its correlations, the target and weights on the training rows, and
// the validation block whose columns follow the training columns.
struct Data : stepwise::TrainingFrame {
    Kind kind = Kind::Logistic;
    std::unique_ptr<core::Correlations> corr;
    std::vector<char> constant;  // no spread on the rows the fit uses
    py::object y = py::none();        // Series on X's rows (coded 0/1 for a logistic fit)
    py::object y_given = py::none();  // the same before coding, as the caller holds it
    py::object w = py::none();        // Series on X's rows, or None
    py::object fit_args;

    stepwise::FrameBlock val;  // columns in the training order
    ArrayF64 y_val{0};
    py::object y_val_given = py::none();  // y_val on X_val's rows, before coding
    std::optional<ArrayF64> w_val;
    py::object w_val_name = py::none();  // the argument the validation weights come from
    py::object y_val_name = py::none();  // the name of the Series y_val (None for an array)
    py::object val_args;
};

// The columns of X (a DataFrame of unique column labels) as the training block.
void set_columns(Data& d, py::handle X);

// The training part of Data from X (a DataFrame), y and sample_weight
// (aligned with X's rows; y coded as the model fit codes it).
void set_training(Data& d, py::handle self, py::handle X, py::handle y, py::handle sample_weight,
                  py::handle fit_args);

// The validation part: X_val cut to the training columns, y_val and the
// weights taken at X_val's rows (by position when the row labels are equal,
// else by label); y_val coded when `recode`.
void set_validation(Data& d, py::handle self, py::handle X_val, py::handle y_val, py::handle sample_weight_val,
                    py::handle val_args, bool recode);

// How a per-row argument (v: a Series, array or list) is paired with the
// rows of its frame: as a Series on the frame's rows, by position when v is
// not a Series or has the frame's row labels, by label otherwise (the
// frame's labels then must not repeat).
inline constexpr RowPairing kRowPairing{.unique_data_labels = true, .as_series = true};

// The training target y aligned with X's rows (kRowPairing); None for rows of
// X is a length error.
py::object training_target(py::handle y, py::handle X);

// y coded 0/1 with y_label (Tool's trans_y once per distinct value): a
// Series on y's rows when y is one, an array otherwise.
py::object coded_target(py::handle y, py::handle y_label);

// The checks of the training data before any fit, each a ValueError naming
// the input: two rows at least carry weight (w null: every row; `weights`
// the argument they come from), every column of the frame `t` holds finite
// numbers, a logistic target `coded` (`given` before coding) holds both
// classes on those rows, and the model of the columns `model_cols` (the
// variables of the setting `setting`) is not singular.
void check_training(const stepwise::TrainingFrame& t, Kind kind, py::handle coded, py::handle given,
                    const double* w, py::handle weights, const std::vector<std::size_t>& model_cols,
                    const char* setting);

// ValueError before a fit when the target `coded` (of the argument `given`,
// the target as aligned, before coding) is not what a model of `kind` reads
// in every row (stepwise::target_rules).
void check_target(py::handle coded, py::handle given, Kind kind, const char* what);

// ---------------------------------------------------------------- fitting

// The model of `kind` on a design frame that already holds "const": Logit (or
// GLM Binomial with freq_weights when weighted), OLS or WLS; errors get the
// note "1111"/"1112" naming `columns`.
py::object fit_design(Kind kind, py::handle design, py::handle y, py::handle w, py::handle fit_args,
                      py::handle columns, py::handle start = py::none());

// The model on columns `cols` of the data, plain; a logistic one from
// `start` as fit_design takes it.
py::object fit_columns(Data& d, const std::vector<std::size_t>& cols, py::handle start = py::none());

// Whether the statistics library's fit reached its optimum: False where
// its iterations ran out (a logistic fit's mle_retvals, a GLM's converged).
bool library_converged(py::handle model);

// The model on columns `cols` as the plain calls fit it; where that logistic
// fit's iterations ran out (a column in small units stalls the library's
// Newton steps) and the kernel's optimum `optimum` (constant first) is at
// hand, fitted again from it.
py::object settled_fit(Data& d, const std::vector<std::size_t>& cols, const std::vector<double>& optimum);

// _fit on a frame: z-scores when standardized, the constant, the model;
// y recoded first when `recode`; from `start` as fit_design takes it.
py::object fit_frame(py::handle self, Kind kind, py::handle X, py::handle y, py::handle sample_weight,
                     py::handle fit_args, bool standardized, bool recode, py::handle start = py::none());

// Whether the columns `cols` of the training block and the constant are
// linearly dependent on the rows that carry weight (a singular fit).
bool singular_columns(const Data& d, const std::vector<std::size_t>& cols);

// ---------------------------------------------------------------- checks

// The settings the checks and the measure read, taken from the estimator.
struct Rules {
    Kind kind = Kind::Logistic;
    py::object measure, measure_frac;
    bool signs = false;  // coef_sign names at least one variable
    py::object coef_pos, coef_neg, sign_exempt;
    std::optional<double> pvalue_max;
    py::object pvalue_exempt;
    bool groups = false;  // X_group_format set and cnt_in_group not empty
    py::object cnt_in_group, gsplit, gindex;
    py::dict group_of;  // variable -> its group, filled as names are parsed
    std::optional<double> vif_max;
    py::object vif_exempt;
    py::object vif_service = py::none();  // a replaced VIF, called instead of the kernel's
    std::optional<double> corr_max;
    py::list forced;  // user_save_cols (None: none)
};
// The parts of the settings to read (a part is read only when asked for, so
// a check never needs the attributes of another).
enum RulePart : unsigned {
    kMeasure = 1,
    kSign = 2,
    kPvalue = 4,
    kGroup = 8,
    kVif = 16,
    kCorr = 32,
    kAllRules = 63,
};
Rules read_rules(py::handle self, unsigned parts);

// The group of a variable (Tool's parse_x_group, once per name).
py::object group_of(Rules& r, py::handle col);

// One check record: each outcome is set once its check has run.
struct CheckRecord {
    std::optional<bool> sign, pvalue, group, perf, vif, corr;
    double perf_value = 0.0;
    py::object vif_value = py::none(), corr_value = py::none();
    bool admissible() const;
    py::dict to_dict() const;
};

bool check_sign(Rules& r, const stepwise::Params& p);
bool check_pvalue(Rules& r, const stepwise::Params& p);
bool check_group(Rules& r, const stepwise::Params& p);
std::pair<bool, py::object> check_vif(Rules& r, Data& d, const std::vector<std::size_t>& cols);
std::pair<bool, py::object> check_corr(Rules& r, Data& d, const std::vector<std::size_t>& cols);

// The measure of a fitted model on the validation columns `cols` (in the
// order of the model's parameters).
double measure(Rules& r, Data& d, py::handle estimator, const std::vector<std::size_t>& cols);

// The measure of a fitted model on a validation frame holding its variables.
double direct_measure(py::handle self, Rules& r, py::handle estimator, py::handle X_val, py::handle y_val,
                      py::handle sample_weight_val, py::handle val_args);

// The six checks in their order, stopping at the first failure unless
// check_all.
CheckRecord run_checks(Rules& r, Data& d, py::handle estimator, const std::vector<std::size_t>& cols,
                       double curr_perf, bool check_all);

// ---------------------------------------------------------------- forced variables

// Sign defaults and lists (coef_pos, coef_neg) for the candidate names.
void prepare_signs(py::handle self, py::handle cols);
// Default quotas for the groups found among the candidate names.
void prepare_groups(py::handle self, py::handle cols);

// The forced-variable preparation on the forced columns of the data: the
// three exemption lists, raised quotas; returns (start list, start measure)
// and sets `model` to the forced variables' model (None without them).
py::tuple save_cols_conflict(py::handle self, Rules& r, Data& d, const std::vector<std::size_t>& forced,
                             py::object& model);

// ---------------------------------------------------------------- steps and reasons

// A candidate's result: the column and the measure of its model.
struct Step {
    std::optional<std::size_t> col;
    double perf = 0.0;
};

// The measure of the model on `cols` when it is admissible, nullopt
// otherwise, by the statistics library's fit. A column of no spread (checked
// on the entering column `fresh`) is never admissible and is not fitted, nor
// is a set of columns that a singular fit would take.
std::optional<double> judge(Rules& r, Data& d, const std::vector<std::size_t>& cols, double curr_perf,
                            std::optional<std::size_t> fresh);

// The reasons why the column `col` stays out of the model on `in`, by the
// statistics library's fit: the reason of a column without spread, of a
// singular fit, or one per failed check.
py::list one_reasons(py::handle self, Rules& r, Data& d, double curr_perf, std::size_t col,
                     const std::vector<std::size_t>& in);

// The texts of the failed checks of a full check record (measure, p-value,
// sign, group, VIF, correlation), or the text that every check passes.
py::list reason_texts(py::handle self, const Rules& r, const CheckRecord& rec, double curr_perf);

// ---------------------------------------------------------------- the search on the fitting kernel

// The stepwise search's candidate work on core::glm_fit: every candidate of
// a step fitted on threads (from the current model's coefficients, the new
// one at 0), its sign, p-value and group checks and its measure computed
// without the interpreter, then the VIF and correlation checks in candidate
// order. A candidate the kernel cannot fit to an optimum (a missing value,
// no convergence) is judged by the statistics library in its turn, so its
// result and its error are those of the plain calls. For "aic" and "bic" the
// measure a step keeps, and the one a reason shows, is the statistics
// library's, so that the texts carry its digits.
class KernelSearch {
  public:
    // Empty when a setting is one the kernel's checks do not read (a quota
    // that is not a number).
    static std::unique_ptr<KernelSearch> make(Rules& r, Data& d);
    ~KernelSearch();

    // The coefficients of the current model (constant first, then `in`'s);
    // empty for the model of the constant alone.
    void set_current(py::handle model);

    // The coefficients of the current model as set_current or the last step
    // left them; empty when a step's winner was the statistics library's.
    const std::vector<double>& current() const;

    Step add(double curr_perf, const std::vector<std::size_t>& in, const std::vector<std::size_t>& out);
    Step remove(double curr_perf, const std::vector<std::size_t>& in);
    // Every column outside `in` -> its reasons, in column order.
    py::dict reasons(py::handle self, double curr_perf, const std::vector<std::size_t>& in);

  private:
    struct State;
    explicit KernelSearch(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

// ---------------------------------------------------------------- fixed path, search, report

// The six results of the fixed-variable model, by the plain calls.
py::tuple set_cols(py::handle self, py::handle X, py::handle y, py::handle sample_weight, py::handle fit_args,
                   py::handle out_vars);

}  // namespace quorvex::wendrel
