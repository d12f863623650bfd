/*
 * Cuts a flow's data sets into the slices its steps take. get_xyw either hands one data set to
 * slice_one or loops over every data set of a use, gathering the five parts into mappings by data
 * name. slice_one reads the raw table (and the WOE table when is_woe is set), trims its columns,
 * and lines the target and weights up with X's rows. Module services, such as the synthetic set's
 * name and default weight columns, are looked up on each call.
 */
#include "flows/slices.hpp"

#include "flows/services.hpp"
#include "flows/step_files.hpp"

namespace quorvex::flows {

std::vector<std::pair<py::object, py::object>> items_of(const py::object& mapping) {
    std::vector<std::pair<py::object, py::object>> out;
    // Each item is indexed by position, and pairs come out in the mapping's own iteration order.
    for (py::handle item : mapping.attr("items")())
        out.emplace_back(py::reinterpret_borrow<py::object>(item[py::int_(0)]),
                         py::reinterpret_borrow<py::object>(item[py::int_(1)]));
    return out;
}

py::object without_columns(const py::object& table, const py::object& names) {
    // A boolean column mask keeps the remaining columns in their order, and isin ignores names the
    // table lacks: dropping ['y', 'z'] from columns [a, y] leaves [a].
    py::object keep = table.attr("columns").attr("isin")(py::list(names)).attr("__invert__")();
    return table.attr("loc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), keep)];
}

namespace {

// Selection settings shared by every data set of one get_xyw call, bundled so slice_one takes them
// together.
struct SliceArgs {
    py::object cols, ex_cols, varType, is_woe;
    bool line_up;
};

// An empty list counts as not given, so cols=[] keeps every column rather than none.
bool given(const py::object& names) { return !names.is_none() && py::len(names) > 0; }

// The table's column `col`, or None when col is None or the table lacks it.
py::object column_or_none(const py::object& table, const py::object& col) {
    if (col.is_none() || !table.attr("columns").contains(col)) return py::none();
    return table[col];
}

py::list keys_of(const py::object& mapping) { return py::list(mapping.attr("keys")()); }

// Narrows X by the flow's variable lists, whose keys are column names. A varType that is not text,
// or text other than the four names, leaves X unchanged. "cate" puts ordered columns before
// unordered ones, and "numberic" keeps every other column.
py::object by_type(const py::object& flow, py::object X, const py::object& varType) {
    if (!py::isinstance<py::str>(varType)) return X;
    const std::string type = py::str(varType);
    if (type == "cate") return X[keys_of(flow.attr("order_cate_vars")) + keys_of(flow.attr("unorder_cate_vars"))];
    if (type == "cate_order") return X[keys_of(flow.attr("order_cate_vars"))];
    if (type == "cate_unorder") return X[keys_of(flow.attr("unorder_cate_vars"))];
    if (type == "numberic")
        return without_columns(without_columns(X, keys_of(flow.attr("order_cate_vars"))),
                               keys_of(flow.attr("unorder_cate_vars")));
    return X;
}

// X, y and the three weights of one data set.
py::tuple slice_one(const char* module, const py::object& flow, const py::object& use, const py::object& data_name,
                    const SliceArgs& a) {
    return noted(
        [&] {
            // The raw table is read even when is_woe is set, since the target and the weights come
            // from it.
            py::object table = flow.attr("datas")[use][data_name];
            // Targets and weights are lined up with X by row label.
            if (!py::bool_(table.attr("index").attr("is_unique")))
                raise(PyExc_ValueError, msgf("3392", py::repr(data_name)));
            py::object y = column_or_none(table, flow.attr("y"));
            py::object weights[3];
            const char* roles[3] = {"sample_weight_col", "fit_weight_col", "measure_weight_col"};
            for (int k = 0; k < 3; ++k) weights[k] = column_or_none(table, flow.attr(roles[k]));
            // Only the synthetic set falls back to default weight columns, for any role whose
            // column is unset or absent from its table.
            if (data_name.equal(service(module, "SYN_DATA_NAME"))) {
                const char* fallbacks[3] = {"SYN_SAMPLE_WEIGHT_COL_DEFAULT", "SYN_FIT_WEIGHT_COL_DEFAULT",
                                            "SYN_MEASURE_WEIGHT_COL_DEFAULT"};
                for (int k = 0; k < 3; ++k)
                    if (weights[k].is_none()) weights[k] = table[service(module, fallbacks[k])];
            }
            py::object source = py::bool_(a.is_woe) ? flow.attr("woes")[use][data_name] : table;
            py::object X = without_columns(source, flow.attr("not_X_cols"));
            if (given(a.cols)) X = X[py::list(a.cols)];
            if (given(a.ex_cols)) X = without_columns(X, a.ex_cols);
            X = by_type(flow, X, a.varType);

            py::object index = X.attr("index");
            // A series is re-taken at X's row labels only when they differ. When X comes from the
            // WOE table with rows in another order, y and the weights then follow X row for row.
            // The unique-label check above makes this one row per label.
            auto lined_up = [&](py::object s) {
                if (!a.line_up || s.is_none() || py::bool_(s.attr("index").attr("equals")(index))) return s;
                return py::object(s.attr("loc")[index]);
            };
            return py::make_tuple(X, lined_up(y), lined_up(weights[0]), lined_up(weights[1]), lined_up(weights[2]));
        },
        [&] { return msgf("1006", data_name); });
}

}  // namespace

py::tuple get_xyw(const char* module, const py::object& flow, const py::object& data_use,
                  const py::object& data_name, const py::object& cols, const py::object& ex_cols,
                  const py::object& varType, const py::object& is_woe, bool line_up) {
    SliceArgs a{cols, ex_cols, varType, is_woe, line_up};
    if (!data_name.is_none()) return slice_one(module, flow, data_use, data_name, a);

    py::object tables = flow.attr("datas")[data_use];
    py::dict X_dats, y_dats;
    // A weight mapping stays None until the first data set with that weight. With a fit weight
    // only in 'test', fit_weight is {'test': w} and sample_weight stays None.
    py::object weights[3] = {py::none(), py::none(), py::none()};
    // Iterating the mapping gives its data names in its own order.
    for (py::handle n : tables) {
        py::object data = py::reinterpret_borrow<py::object>(n);
        py::tuple one = slice_one(module, flow, data_use, data, a);
        X_dats[data] = one[0];
        y_dats[data] = one[1];
        for (int k = 0; k < 3; ++k) {
            py::object w = one[k + 2];
            if (w.is_none()) continue;
            if (weights[k].is_none()) weights[k] = py::dict();
            weights[k][data] = w;
        }
    }
    return py::make_tuple(X_dats, y_dats, weights[0], weights[1], weights[2]);
}

py::object weights_by_set(const py::object& weights, const py::object& X_dats) {
    if (weights.is_none()) return weights;
    py::dict every;
    // Each data set of X_dats becomes a key: weights {'train': w} over sets train and test gives
    // {'train': w, 'test': None}. Keys of weights that X_dats lacks are dropped.
    for (py::handle data : X_dats) every[data] = weights.attr("get")(data);
    return every;
}

std::vector<py::object> first_three(const py::object& slice) {
    // This goes through unpacked, so a slice of other than five items raises Python's unpacking
    // ValueError.
    std::vector<py::object> five = unpacked(slice, 5);
    return {five[0], five[1], five[2]};
}

}  // namespace quorvex::flows
