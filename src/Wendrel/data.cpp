// The data of one fit as float64 blocks: the training frame with its
// correlations and constant columns, the target and weights on its rows, and
// the validation frame cut to the training columns with its target and
// weights paired to its rows once.
#include "Wendrel/wendrel.hpp"
#include "common/target.hpp"

namespace quorvex::wendrel {

namespace {

// The name of a Series (None for anything else), for a message.
py::object column_name(py::handle v) { return is_series(v) ? py::object(v.attr("name")) : py::object(py::none()); }

// Returns y unchanged unless recoding is asked for on a logistic estimator. In that case the
// target is mapped through y_label by coded_target.
py::object coded(py::handle self, py::handle y, bool recode) {
    if (!recode || kind_of(self) != Kind::Logistic) return py::reinterpret_borrow<py::object>(y);
    return coded_target(y, self.attr("y_label"));
}

}  // namespace

// The correlations are built over the block just read, so they must be rebuilt whenever the
// columns are read again.
void set_columns(Data& d, py::handle X) {
    d.read(X);
    d.corr = std::make_unique<core::Correlations>(d.train.data(), d.train.rows, d.train.cols);
}

py::object training_target(py::handle y, py::handle X) {
    // With y None, require_length is given a length of 0 against the row count of X before the
    // rows are paired.
    if (y.is_none()) require_length(0, "y", static_cast<py::ssize_t>(py::len(X)), "X");
    return aligned_rows(y, X, "y", "X", kRowPairing);
}

void check_target(py::handle coded, py::handle given, Kind kind, const char* what) {
    require_target(as_f64(coded, what), given, what, stepwise::target_rules(kind));
}

void set_training(Data& d, py::handle self, py::handle X, py::handle y, py::handle sample_weight,
                  py::handle fit_args) {
    // kind is set first because coded and check_target depend on it. The uncoded target is kept in
    // y_given beside the coded y.
    d.kind = kind_of(self);
    set_columns(d, X);

    py::object target = training_target(y, X);
    d.y_given = target;
    d.y = coded(self, target, true);
    check_target(d.y, target, d.kind, "y");
    d.w = aligned_rows(sample_weight, X, "sample_weight", "X", kRowPairing);
    // An empty array stands in until weights exist, and its data pointer is passed only when d.w
    // is not None.
    ArrayF64 weights(0);
    if (!d.w.is_none()) weights = checked_weights(d.w, "sample_weight", stepwise::kFitWeights);
    // Constant columns are judged with the weights when given and unweighted otherwise.
    d.constant = stepwise::constant_columns(d.train, d.w.is_none() ? nullptr : weights.data());
    d.fit_args = py::reinterpret_borrow<py::object>(fit_args);
}

void check_training(const stepwise::TrainingFrame& t, Kind kind, py::handle coded, py::handle given,
                    const double* w, py::handle weights, const std::vector<std::size_t>& model_cols,
                    const char* setting) {
    // The finiteness test covers every training column, while require_regular looks only at
    // model_cols.
    std::vector<std::size_t> all(t.train.cols);
    for (std::size_t j = 0; j < all.size(); ++j) all[j] = j;
    const py::str weights_name = row_argument(weights, "sample_weight");
    stepwise::require_two_rows(t.train.rows, t.train.index, w, "X", weights_name);
    stepwise::require_finite(t.train, all, "X");
    // Only the logistic kind must see both classes in the coded target.
    if (kind == Kind::Logistic)
        require_both_classes(as_f64(coded, "y"), given, "y", w, weights_name, DataRole::training);
    stepwise::require_regular(t, model_cols, w, setting);
}

void set_validation(Data& d, py::handle self, py::handle X_val, py::handle y_val, py::handle sample_weight_val,
                    py::handle val_args, bool recode) {
    stepwise::require_frame(X_val, "X_val");
    stepwise::require_columns(X_val, d.names, "X_val");
    // X_val is cut to the training names in training order, so the validation block lines up
    // column for column with the training block.
    py::object cut = X_val.attr("__getitem__")(d.names);
    d.val = stepwise::frame_block(cut, "X_val");
    if (y_val.is_none()) raise(PyExc_ValueError, msg("3288"));
    py::object given = aligned_rows(y_val, cut, "y_val", "X_val", kRowPairing);
    d.y_val_given = given;
    py::object target = coded(self, given, recode);
    // Without recoding, the validation target is neither coded nor checked, and its weights are
    // converted rather than checked.
    if (recode) check_target(target, given, d.kind, "y_val");
    d.y_val = as_f64(target, "y_val");
    d.y_val_name = column_name(y_val);
    py::object weights = aligned_rows(sample_weight_val, cut, "sample_weight_val", "X_val", kRowPairing);
    // Clears earlier validation weights, so a call without sample_weight_val does not inherit
    // them.
    d.w_val.reset();
    d.w_val_name = row_argument(weights, "sample_weight_val");
    if (!weights.is_none())
        d.w_val = recode ? checked_weights(weights, "sample_weight_val", stepwise::kFitWeights)
                         : as_f64(weights, "sample_weight_val");
    d.val_args = py::reinterpret_borrow<py::object>(val_args);
}

}  // namespace quorvex::wendrel
