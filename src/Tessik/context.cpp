// The data of an estimator as float64 blocks, checked and built once per fit
// (and once per worker process of a pooled phase): the training columns with
// their constant flags, the target and fit weights, and the measure rows with
// their correlations, target and weights. A running fit keeps its context for
// the estimator, so that the methods it calls find it instead of building it
// again.
#include <algorithm>

#include "Tessik/tessik.hpp"
#include "common/kinds.hpp"

namespace quorvex::tessik {

namespace {

struct Entry {
    py::object owner;
    std::shared_ptr<Context> ctx;
};

// Made once and never destroyed: entries may outlive the interpreter's
// orderly shutdown in a worker process.
std::vector<Entry>& entries() {
    static auto* kept = new std::vector<Entry>();
    return *kept;
}

// A per-row argument `v` of the rows of `data` (a Series or DataFrame): a
// Series must carry exactly data's row labels, anything else is taken by
// position and must be one column as long as data. None passes.
void require_rows(py::handle v, py::handle data, const char* what, const char* data_what) {
    if (v.is_none()) return;
    if (is_series(v) && !py::bool_(v.attr("index").attr("equals")(data.attr("index"))))
        raise(PyExc_ValueError, msgf("3704", what, data_what));
    aligned_rows(v, data, what, data_what);
}

// measure_X cut to the training columns, on the rows of measure_y: by
// position when the two share their row labels (or measure_y has none), by
// label otherwise.
py::object measure_frame(const Context& ctx, py::handle measure_X, py::handle measure_y) {
    stepwise::require_frame(measure_X, "measure_X");
    stepwise::require_columns(measure_X, ctx.names, "measure_X");
    if (measure_y.is_none()) require_length(0, "measure_y", static_cast<py::ssize_t>(py::len(measure_X)), "measure_X");
    py::object index = measure_X.attr("index");
    const bool by_label = is_series(measure_y) && !py::bool_(measure_y.attr("index").attr("equals")(index));
    if (!by_label) {
        aligned_rows(measure_y, measure_X, "measure_y", "measure_X");
        return measure_X.is(ctx.X) ? py::reinterpret_borrow<py::object>(measure_X)
                                   : measure_X.attr("__getitem__")(ctx.names);
    }
    require_unique_row_labels(measure_X, "measure_X", "measure_y");
    py::object wanted = measure_y.attr("index");
    py::object absent = wanted[wanted.attr("isin")(index).attr("__invert__")()];
    if (py::len(absent) > 0) {
        PyErr_SetObject(PyExc_KeyError, msgf("3705", py::list(absent[py::slice(0, 5, 1)])).ptr());
        throw py::error_already_set();
    }
    return measure_X.attr("__getitem__")(ctx.names).attr("loc")[wanted];
}

}  // namespace

std::shared_ptr<Context> make_context(py::handle self) {
    auto ctx = std::make_shared<Context>();
    ctx->kind = kind_of(self);

    py::object X = self.attr("X");
    stepwise::require_frame(X, "X");
    stepwise::require_column_labels(X, "X", "exc_group", self.attr("exc_group"));
    ctx->read(X);
    const auto rows = static_cast<py::ssize_t>(ctx->train.rows);

    py::object y = self.attr("y");
    if (y.is_none()) require_length(0, "y", rows, "X");
    require_rows(y, X, "y", "X");
    ctx->y_fit = checked_target(y, "y", stepwise::target_rules(ctx->kind));
    ctx->y = y;
    py::object w = self.attr("fit_weight");
    require_rows(w, X, "fit_weight", "X");
    ArrayF64 weights(0);
    if (!w.is_none()) weights = checked_weights(w, "fit_weight", stepwise::kFitWeights);
    ctx->w = w.is_none() ? py::object(py::none()) : py::object(weights);
    if (!w.is_none()) ctx->w_fit = weights;
    ctx->constant = stepwise::constant_columns(ctx->train, w.is_none() ? nullptr : weights.data());

    py::object measure_X = self.attr("measure_X"), measure_y = self.attr("measure_y");
    py::object frame = measure_frame(*ctx, measure_X, measure_y);
    ctx->meas = frame.is(X) ? ctx->train : stepwise::frame_block(frame, "measure_X");
    ctx->meas_frame = frame;
    ctx->measure_name = attr_or(measure_y, "name", py::none());
    // The measure target is read only by a scorer.
    ctx->y_meas = stepwise::is_criterion(self.attr("measure")) ? as_f64(measure_y, "measure_y")
                                                                : checked_target(measure_y, "measure_y",
                                                                                 stepwise::target_rules(ctx->kind));
    py::object scorer_args = self.attr("kw_measure_args");
    if (!is_mapping(scorer_args)) raise(PyExc_TypeError, msgf("3302", "kw_measure_args", py::repr(scorer_args)));
    py::object mw = scorer_args.attr("get")("sample_weight");
    if (!mw.is_none()) {
        // The measure rows carry measure_y's row labels when it has any.
        py::object rows_of = is_series(measure_y) ? measure_y : frame;
        require_rows(mw, rows_of, "measure_weight", is_series(measure_y) ? "measure_y" : "measure_X");
        ctx->w_meas = checked_weights(mw, "measure_weight", stepwise::kFitWeights);
    }
    ctx->corr = std::make_unique<core::Correlations>(ctx->meas.data(), ctx->meas.rows, ctx->meas.cols);
    return ctx;
}

std::shared_ptr<Context> context_for(py::handle self) {
    auto& kept = entries();
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        if (it->owner.is(self)) return it->ctx;
    }
    return make_context(self);
}

ContextScope::ContextScope(py::handle owner, std::shared_ptr<Context> ctx) : owner_(owner.ptr()) {
    entries().push_back({py::reinterpret_borrow<py::object>(owner), std::move(ctx)});
}

ContextScope::~ContextScope() {
    auto& kept = entries();
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        if (it->owner.ptr() == owner_) {
            kept.erase(std::next(it).base());
            return;
        }
    }
}

void keep_context(py::handle owner, std::shared_ptr<Context> ctx) {
    entries().push_back({py::reinterpret_borrow<py::object>(owner), std::move(ctx)});
}

}  // namespace quorvex::tessik
