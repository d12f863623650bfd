// _x1OptBin: the optimal bins of one variable given as one column or as the
// same column in several data sets. It picks the training column, codes a
// categorical variable, asks for a shape suggestion when the shape is
// automatic, runs the search of _x1Bin and turns bins over codes back into
// category sets. The services are the module's bound names, looked up at
// call time, so a replacement on the module takes effect.
#include "Bins/bins.hpp"
#include "Bins/optbin_drivers.hpp"
#include "common/bin_match.hpp"
#include "common/labels.hpp"
#include "common/target.hpp"

namespace quorvex::bins {

py::object data_set(const py::object& dats, const py::object& key, const char* what) {
    try {
        return dats[key];
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_KeyError) || dats.contains(key)) throw;
        PyErr_SetObject(PyExc_KeyError, msgf("3200", what, py::repr(key), py::repr(py::list(dats))).ptr());
        throw py::error_already_set();
    }
}

namespace {

bool is_dict(py::handle h) { return py::isinstance<py::dict>(h); }

py::object x1_opt_bin(py::object x_dats, py::object y_dats, py::object y_label, py::object weight_dats,
                      py::object train_name, py::object mono, py::object sgst_mono, py::object distr_min,
                      py::object rate_gain_min, py::object bin_cnt_max, py::object spec_value,
                      py::object spec_distr_min, py::object default_spec_distr_min, py::object spec_comb_policy,
                      py::object default_spec_comb_policy, py::object is_cate, py::object is_order,
                      py::object no_wild_treat, py::object order_list, py::object unorder_combine_thv,
                      py::object cust_bin, py::object optBin_prcs, py::object Q_info) {
    const bool automatic = mono.equal(py::str("A"));
    const bool several = is_dict(x_dats);

    // 1. The shape can only be suggested from a named training set; a
    // mapping of data sets needs the name in any case.
    if (automatic && sgst_mono.is_none() && train_name.is_none()) raise(PyExc_ValueError, msg("1040"));
    if (several && train_name.is_none()) raise(PyExc_ValueError, msg("1041"));
    require_training_target(y_dats, train_name, several, "y_dats");
    if (several != is_dict(y_dats)) {
        auto type_name = [](const py::object& o) -> py::object { return py::type::of(o).attr("__name__"); };
        raise(PyExc_ValueError, msgf("3202", type_name(x_dats), type_name(y_dats)));
    }
    labels::require_spec_list(spec_value, "spec_value");
    require_spec_shares(spec_distr_min, "spec_distr_min");
    require_spec_shares(default_spec_distr_min, "default_spec_distr_min");
    if (!cust_bin.is_none()) labels::require_user_bins(cust_bin, "cust_bin");

    // 2. The training column, target and weights: a weight mapping names the
    // training set (None there counts each row once).
    py::object x = several ? data_set(x_dats, train_name, "x_dats") : x_dats;
    py::object y = several ? data_set(y_dats, train_name, "y_dats") : y_dats;
    py::object weight = is_dict(weight_dats) ? training_weights(weight_dats, train_name, "weight_dats") : weight_dats;
    // The suggestion takes weights by data set: one column given for all is
    // the training set's.
    py::object weights_by_set = weight_dats;
    if (!weight.is_none() && (!several || !is_dict(weight_dats))) {
        py::dict one;
        one[train_name] = weight;
        weights_by_set = one;
    }
    // A row without a weight takes no part in the binning.
    WeightedRows weighed = rows_holding_weight(x, y, weight);
    x = weighed.x;
    y = weighed.y;
    weight = weighed.weight;
    // The bins are judged by events (1) and non-events (0), once y_label has
    // coded the target; any other value, and a row that holds a weight but
    // no target, is refused before the search, naming the training set.
    if (!y.is_none()) {
        py::object given = is_series(y) ? y : pandas().attr("Series")(y);
        const std::string what = several ? "y_dats[" + py::repr(train_name).cast<std::string>() + "]" : "y";
        require_target(quorvex::recode_target(given, y_label, service("trans_y")), given, what, kEveryRowTarget);
    }

    // User bins are judged as they are given, before any work.
    if (!cust_bin.is_none()) matching::require_sound_bins(cust_bin, py::repr(attr_or(x, "name", py::none())));

    // 3. A categorical variable is binned over its codes.
    const bool categorical = equals_true(is_cate);
    py::object encoder;
    if (categorical) {
        Coded coded = code_categories(x, is_order, spec_value, no_wild_treat, order_list, y, y_label, weight,
                                      unorder_combine_thv);
        x = coded.codes;
        encoder = coded.encoder;
    }

    // 4. The suggestion is judged over every data set on the raw values; a
    // single column is the one data set, under the training set's name.
    if (automatic && sgst_mono.is_none()) {
        auto as_set = [&](const py::object& given) -> py::object {
            if (several || given.is_none()) return given;
            py::dict one;
            one[train_name] = given;
            return one;
        };
        sgst_mono = service("_x1MonoSuggest")(as_set(x_dats), as_set(y_dats), weights_by_set, train_name,
                                              spec_value, is_cate, is_order, no_wild_treat, order_list, y_label);
        // No suggestion at all: the events are spread alike over the values
        // (the deciding slope is exactly 0), so no shape rule applies.
        if (sgst_mono.is_none()) mono = py::str("N");
    }

    // 5. The search.
    py::object state = service("_x1Bin")(x, y, y_label, weight, mono, sgst_mono, distr_min, rate_gain_min, bin_cnt_max,
                                         spec_value, spec_distr_min, default_spec_distr_min, spec_comb_policy,
                                         default_spec_comb_policy, cust_bin, optBin_prcs);
    py::object bins = state.attr("bins");

    // 6. Bins over codes become category sets; user bins stand as given.
    py::object result = bins;
    if (categorical && cust_bin.is_none()) {
        py::object to_cate = service("numInterval_to_cateBin");
        py::list sets;
        for (py::handle b : bins) sets.append(to_cate(encoder, b));
        result = sets;
    }

    // 7. One finished variable for the progress thread of a pool.
    if (!Q_info.is_none()) Q_info.attr("put")(x.attr("name"));
    return result;
}

}  // namespace

void register_x1_optbin(py::module_& m) {
    // Shared defaults, made once.
    py::list no_groups;
    py::dict no_policies;
    m.def("_x1OptBin", &x1_opt_bin, "x_dats"_a, "y_dats"_a, "y_label"_a = py::none(), "weight_dats"_a = py::none(),
          "train_name"_a = py::none(), "mono"_a = "N", "sgst_mono"_a = py::none(), "distr_min"_a = 0.02,
          "rate_gain_min"_a = 0.001, "bin_cnt_max"_a = py::none(), "spec_value"_a = no_groups,
          "spec_distr_min"_a = py::none(), "default_spec_distr_min"_a = py::none(),
          "spec_comb_policy"_a = no_policies, "default_spec_comb_policy"_a = "N", "is_cate"_a = false,
          "is_order"_a = false, "no_wild_treat"_a = "M", "order_list"_a = py::none(),
          "unorder_combine_thv"_a = py::none(), "cust_bin"_a = py::none(), "optBin_prcs"_a = 2,
          "Q_info"_a = py::none(),
          "Optimal bins of one variable: a Series, or a mapping data name -> Series with the\n"
          "training set named by train_name. Categorical variables get category-set bins.");
}

}  // namespace quorvex::bins
