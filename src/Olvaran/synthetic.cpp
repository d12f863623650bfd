// _syn_reject_train: the synthetic training set of one iteration. The
// accepted rows of the training set as they are, then every rejected row
// twice: once with the non-event label and its weights times 1 - p, once with
// the event label and its weights times p, p being the previous model's event
// probability of the row under the previous bins. The rows are numbered 0 to
// N - 1 in that order, then shuffled by numpy's generator.
#include <array>

#include "Olvaran/olvaran.hpp"

namespace quorvex::olvaran {

namespace {

constexpr const char* kRoleDefaults[3] = {"SYN_SAMPLE_WEIGHT_COL_DEFAULT", "SYN_FIT_WEIGHT_COL_DEFAULT",
                                          "SYN_MEASURE_WEIGHT_COL_DEFAULT"};

struct Part {
    py::object X, y;
    std::array<py::object, 3> w;  // sample, fit, measure
};

// The table of one iteration: accepted rows, non-event copies, event copies,
// joined side by side (a weight column whose name is taken is not added
// again), then shuffled.
py::object synthetic_table(const py::object& clf, const Part& train, const Part& rej, const py::object& rej_woe,
                           py::object y_label) {
    py::object pd = pandas();
    if (y_label.is_none()) {
        py::dict d;
        d["event"] = 1;
        d["unevent"] = 0;
        y_label = d;
    }
    py::object event = y_label["event"], unevent = y_label["unevent"];

    py::object order = rej.X.attr("index");
    py::object rows = py::bool_(rej_woe.attr("index").attr("equals")(order)) ? rej_woe : rej_woe.attr("loc")[order];
    py::object p_series = service("predict_proba")(clf.attr("estimator_"), rows);
    ArrayF64 p = as_f64(p_series, "the event probabilities of the rejected rows");
    const py::ssize_t A = py::len(train.X), R = py::len(rej.X);
    require_length(p.size(), "the event probabilities", R, "the rejected set");
    const py::ssize_t N = A + 2 * R;

    py::object range_R = pd.attr("RangeIndex")(R);
    py::object variables = pd.attr("concat")(py::make_tuple(train.X, rej.X, rej.X), "ignore_index"_a = true);
    py::object y_name = train.y.attr("name");
    py::object target = pd.attr("concat")(
        py::make_tuple(train.y, pd.attr("Series")(unevent, "index"_a = range_R),
                       pd.attr("Series")(event, "index"_a = range_R)),
        "ignore_index"_a = true);
    target.attr("name") = y_name;

    py::list parts;
    parts.append(variables);
    parts.append(target);
    py::list taken(variables.attr("columns").attr("tolist")());
    taken.append(y_name);
    for (int k = 0; k < 3; ++k) {
        py::object column = train.w[k].attr("name");
        if (taken.contains(column)) continue;
        taken.append(column);
        ArrayF64 accepted = as_f64(train.w[k], "the training set's weight");
        ArrayF64 rejected = as_f64(rej.w[k], "the rejected set's weight");
        py::array_t<double> out(N);
        {
            const double *a = accepted.data(), *r = rejected.data(), *pp = p.data();
            double* o = out.mutable_data();
            py::gil_scoped_release release;
            for (py::ssize_t i = 0; i < A; ++i) o[i] = a[i];
            for (py::ssize_t i = 0; i < R; ++i) {
                o[A + i] = r[i] * (1.0 - pp[i]);
                o[A + R + i] = r[i] * pp[i];
            }
        }
        parts.append(pd.attr("Series")(out, "name"_a = column, "copy"_a = false));
    }
    py::object joined = pd.attr("concat")(parts, "axis"_a = 1);
    return joined.attr("take")(service("np").attr("random").attr("permutation")(N));
}

void syn_reject_train(py::object self) {
    py::object base_feas = self.attr("base_feas");
    auto slice = [&](const char* use, const char* setting) {
        py::tuple five = self.attr("_get_Xyw")(service(use), self.attr(setting), "cols"_a = base_feas);
        return Part{five[0], five[1], {five[2], five[3], five[4]}};
    };
    Part train = slice("MODEL_DATA", "train_data_name");
    if (train.y.is_none())
        raise(PyExc_ValueError, msgf("3602", py::repr(self.attr("train_data_name")), py::repr(self.attr("y"))));
    for (int k = 0; k < 3; ++k)
        if (train.w[k].is_none()) train.w[k] = unit_weights(train.y.attr("index"), service(kRoleDefaults[k]));
    Part rej = slice("REJ_DATA", "reject_train_data_name");
    // Each role has one column name for all its rows: the training set's.
    for (int k = 0; k < 3; ++k) {
        py::object column = train.w[k].attr("name");
        rej.w[k] = rej.w[k].is_none() ? unit_weights(rej.X.attr("index"), column) : rej.w[k].attr("rename")(column);
    }
    py::object rej_woe = woe_table(self, rej.X, stats_for(self.attr("last_optbins_stat_train"), rej.X));
    py::object table = synthetic_table(self.attr("last_clf"), train, rej, rej_woe, flows::setting(self, "y_label"));
    self.attr("datas")[service("REJ_DATA")][service("SYN_DATA_NAME")] = table;
}

}  // namespace

void register_synthetic(ClassBuilder& rej) {
    rej.def("_syn_reject_train", &syn_reject_train,
            "Builds this iteration's synthetic training set into datas['rejData']['__synData']: the\n"
            "accepted training rows, then every rejected row as a non-event with its weights times 1 - p\n"
            "and as an event with its weights times p (p: the previous model's event probability of the\n"
            "row), in a new random order.");
}

}  // namespace quorvex::olvaran
