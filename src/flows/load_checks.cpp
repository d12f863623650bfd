#include "flows/load_checks.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

#include "common/target.hpp"
#include "flows/instructions.hpp"
#include "flows/services.hpp"
#include "flows/slices.hpp"

namespace quorvex::flows {

namespace {

// A loaded data set as the messages name it.
struct Where {
    py::object data, use, folder;
};

bool has_column(const py::object& table, const py::object& col) {
    return !col.is_none() && py::bool_(table.attr("columns").attr("__contains__")(col));
}

// The target's values are the two of y_label; a missing one is refused when
// `complete`.
void check_target(const py::object& flow, const py::object& table, const Where& w, bool complete) {
    py::object col = flow.attr("y");
    if (!has_column(table, col)) return;
    py::object y = table[col];
    py::object y_label = setting(flow, "y_label");
    py::object event = py::int_(1), unevent = py::int_(0);
    if (!y_label.is_none()) {
        event = y_label[py::str("event")];
        unevent = y_label[py::str("unevent")];
    }
    auto wrong = [&](const py::object& shown) {
        raise(PyExc_ValueError, msgf("4022", py::repr(col), py::repr(w.data), w.use, py::repr(w.folder), shown,
                                     py::repr(event), py::repr(unevent)));
    };
    auto missing = [&](std::size_t at) {
        raise(PyExc_ValueError, msgf("4023", py::repr(col), py::repr(w.data), w.use, py::repr(w.folder), at));
    };
    if (numpy_kind_in(y.attr("dtype"), "biuf") && default_y_label(y_label)) {
        ArrayF64 values = as_f64(y);
        const double* v = values.data();
        const auto n = static_cast<std::size_t>(values.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (std::isnan(v[i])) {
                if (complete) missing(i);
            } else if (v[i] != 0.0 && v[i] != 1.0) {
                // The value as Python writes it in the column's own type (2, 0.5).
                wrong(py::repr(y.attr("iloc")[py::int_(i)].attr("item")()));
            }
        }
        return;
    }
    // Each distinct value is compared once, as trans_y compares it.
    py::tuple made = pandas().attr("factorize")(y, "use_na_sentinel"_a = true);
    for (py::handle value : made[1])
        if (!value.equal(event) && !value.equal(unevent)) wrong(py::repr(value));
    if (!complete) return;
    ArrayI64 codes = as_i64(made[0]);
    for (py::ssize_t i = 0; i < codes.size(); ++i)
        if (codes.data()[i] < 0) missing(static_cast<std::size_t>(i));
}

// Each weight column the data set has, by the rule of every call that counts
// with weights (kCountWeights): numbers of 0 or more, none infinite; a
// missing weight is allowed.
void check_weights(const py::object& flow, const py::object& table, const Where& w) {
    py::list seen;
    for (const char* role : {"sample_weight_col", "fit_weight_col", "measure_weight_col"}) {
        py::object col = flow.attr(role);
        if (!has_column(table, col) || seen.contains(col)) continue;
        seen.append(col);
        const std::string what = msgf("4026", py::repr(col), role, py::repr(w.data), w.use, py::repr(w.folder));
        // The column's values alone: `what` names the column, and a row is
        // named by its position in the file.
        checked_weights(table[col].attr("to_numpy")(), what, kCountWeights);
    }
}

// The data set has the column a setting names.
void require_column(const py::object& table, const py::object& col, const char* setting, const Where& w,
                    const char* role) {
    if (!has_column(table, col))
        raise(PyExc_ValueError,
              msgf("4025", py::repr(w.data), w.use, py::repr(w.folder), py::repr(col), setting, role));
}

// Both classes of the target in a modelling data set: rows of each, and
// weight above 0 on each in every weight column of `weights` (settings) the
// set has. A set of one class, or of one row, would fail inside the binning
// or the fit, without naming it.
void require_both_classes(const py::object& flow, const py::object& table, const Where& w, const char* role,
                          std::initializer_list<const char*> weights) {
    py::object col = flow.attr("y");
    if (!has_column(table, col)) return;
    py::object y_label = setting(flow, "y_label");
    const bool labelled = !y_label.is_none();
    const std::pair<const char*, py::object> classes[] = {
        {"event", labelled ? py::object(y_label[py::str("event")]) : py::object(py::int_(1))},
        {"non-event", labelled ? py::object(y_label[py::str("unevent")]) : py::object(py::int_(0))}};
    py::object y = table[col];
    for (const auto& [word, value] : classes) {
        // (A nullable column compares a missing value as missing: no row of the class.)
        py::array_t<bool> rows =
            numpy().attr("asarray")(y.attr("eq")(value).attr("fillna")(false), "dtype"_a = "bool");
        const bool* in = rows.data();
        const auto n = static_cast<std::size_t>(rows.size());
        if (std::find(in, in + n, true) == in + n)
            raise(PyExc_ValueError, msgf("4054", role, py::repr(w.data), w.use, py::repr(w.folder), n, word,
                                         py::repr(col), py::repr(value)));
        py::list seen;
        for (const char* setting_name : weights) {
            py::object weight_col = flow.attr(setting_name);
            if (!has_column(table, weight_col) || seen.contains(weight_col)) continue;
            seen.append(weight_col);
            ArrayF64 wv = as_f64(table[weight_col]);
            double sum = 0.0;
            for (std::size_t i = 0; i < n; ++i)
                if (in[i] && !std::isnan(wv.data()[i])) sum += wv.data()[i];
            if (!(sum > 0.0))
                raise(PyExc_ValueError, msgf("4055", role, py::repr(w.data), w.use, py::repr(w.folder), word,
                                             py::repr(col), py::repr(value), py::repr(weight_col), setting_name));
        }
    }
}

py::object folder_of(const py::object& flow, const py::object& use) {
    py::object folders = attr_or(flow, "use_data_file_path", py::none());
    return folders.is_none() ? py::object(py::none()) : py::object(folders.attr("get")(use));
}

// The checks of the data sets of one data use as they are loaded (step 1,
// dat_update, the reject flow's loading), as load_use says.
void check_loaded_use(const char* module, const py::object& flow, const py::object& use, const py::object& folder,
                      const py::object& tables) {
    const bool model_use = use.equal(service(module, "MODEL_DATA"));
    py::object measure_name = attr_or(flow, "measure_data_name", py::none());
    for (const auto& [data, table] : items_of(tables)) {
        Where w{data, use, folder};
        if (py::len(table) == 0) raise(PyExc_ValueError, msgf("4021", py::repr(data), use, py::repr(folder)));
        check_target(flow, table, w, model_use || (!measure_name.is_none() && data.equal(measure_name)));
        check_weights(flow, table, w);
    }
}

}  // namespace

py::object load_use(const char* module, const py::object& flow, const py::object& use, const py::object& folder) {
    py::object tables =
        noted([&] { return service(module, "load_all_files")(folder); }, [&] { return msgf("1004", use, folder); });
    check_loaded_use(module, flow, use, folder, tables);
    return tables;
}

namespace {

// The training set of `datas`, with its target column; an UnknownNameError
// when `datas` holds no such set.
py::object training_table(const char* module, const py::object& flow, const py::object& datas) {
    py::object model = service(module, "MODEL_DATA");
    py::object tables = datas.attr("get")(model);
    py::object train_name = flow.attr("train_data_name");
    if (tables.is_none() || !tables.contains(train_name)) {
        py::list names = tables.is_none() ? py::list() : py::list(tables.attr("keys")());
        raise_unknown_name(
            msgf("4024", model, py::repr(folder_of(flow, model)), py::repr(train_name), py::repr(names)));
    }
    py::object train = tables[train_name];
    Where tw{train_name, model, folder_of(flow, model)};
    require_column(train, flow.attr("y"), "y", tw, "training");
    return train;
}

// The fit weight column of the training set, and the validation set
// (measure_data_name, else the training set) with its target and measure
// weight columns; both with rows of both classes.
void check_model_sets(const char* module, const py::object& flow, const py::object& datas, const py::object& train) {
    py::object model = service(module, "MODEL_DATA");
    Where tw{flow.attr("train_data_name"), model, folder_of(flow, model)};
    py::object fit_col = flow.attr("fit_weight_col"), measure_col = flow.attr("measure_weight_col");
    if (!fit_col.is_none()) require_column(train, fit_col, "fit_weight_col", tw, "training");
    require_both_classes(flow, train, tw, "training", {"sample_weight_col", "fit_weight_col"});
    py::object measure_name = attr_or(flow, "measure_data_name", py::none());
    if (measure_name.is_none()) {
        if (!measure_col.is_none()) require_column(train, measure_col, "measure_weight_col", tw, "validation");
        require_both_classes(flow, train, tw, "validation", {"measure_weight_col"});
        return;
    }
    bool found = false;
    for (const auto& [use, sets] : items_of(datas)) {
        if (!sets.contains(measure_name)) continue;
        found = true;
        py::object table = sets[measure_name];
        Where w{measure_name, use, folder_of(flow, use)};
        require_column(table, flow.attr("y"), "y", w, "validation");
        if (!measure_col.is_none()) require_column(table, measure_col, "measure_weight_col", w, "validation");
        require_both_classes(flow, table, w, "validation", {"measure_weight_col"});
    }
    if (!found) raise_unknown_name(msgf("1030", py::repr(measure_name)));
}

}  // namespace

void check_loaded_datas(const char* module, const py::object& flow, const py::object& datas, bool validation) {
    py::object train = training_table(module, flow, datas);
    check_sample_weights(flow, datas);
    check_cut_by(flow, datas);
    if (validation) check_model_sets(module, flow, datas, train);
}

void check_fit_data(const char* module, const py::object& flow, const py::object& datas) {
    check_model_sets(module, flow, datas, training_table(module, flow, datas));
}

void check_training_target(const char* module, const py::object& flow, const py::object& datas) {
    training_table(module, flow, datas);
}

void check_sample_weights(const py::object& flow, const py::object& datas) {
    py::object col = flow.attr("sample_weight_col");
    if (col.is_none()) return;
    py::list sets;
    bool held = false;
    for (const auto& [use, tables] : items_of(datas)) {
        for (const auto& [data, table] : items_of(tables)) {
            sets.append(py::str(py::str(data) + py::str("(") + py::str(use) + py::str(")")));
            if (!has_column(table, col)) continue;
            held = true;
            Where w{data, use, folder_of(flow, use)};
            const std::string what =
                msgf("4026", py::repr(col), "sample_weight_col", py::repr(w.data), w.use, py::repr(w.folder));
            checked_weights(table[col].attr("to_numpy")(), what, kCallWeights);
        }
    }
    if (!held) raise(PyExc_ValueError, msgf("4880", py::repr(col), sets));
}

void require_data_set(const char* module, const py::object& flow, const py::object& datas, const char* use,
                      const char* setting) {
    // (A setting never given is no data set's name either.)
    py::object wanted = attr_or(flow, setting, py::none());
    py::object key = service(module, use);
    noted(
        [&] {
            py::object tables = datas.attr("get")(key);
            // Data sets restored from a run without this use: say how to add it.
            if (tables.is_none())
                raise_unknown_name(msgf("4049", py::repr(key), setting, py::repr(wanted), py::repr(key)));
            py::list known(tables.attr("keys")());
            if (!wanted.is_none() && known.contains(wanted)) return;
            raise_unknown_name(msgf("3604", setting, py::repr(wanted), key, py::repr(known)));
        },
        [&] { return msgf("1006", wanted); });
}

void check_named_variables(const char* module, const py::object& flow, const py::object& datas) {
    py::object train = training_table(module, flow, datas);
    py::object columns = train.attr("columns");
    py::object never = flow.attr("not_X_cols");
    for (const char* setting_name : {"user_save", "user_set"}) {
        py::object names = attr_or(flow, setting_name, py::none());
        if (names.is_none()) continue;
        py::list missing;
        for (py::handle var : names)
            if (!columns.contains(var) || never.contains(var)) missing.append(var);
        if (py::len(missing) > 0)
            raise_unknown_name(msgf("4075", setting_name, missing, py::repr(flow.attr("train_data_name")),
                                    service(module, "MODEL_DATA")));
    }
}

void check_cut_by(const py::object& flow, const py::object& datas) {
    py::object cut_by = attr_or(flow, "score_interval_cut_by", py::none());
    if (cut_by.is_none()) return;
    py::object y = flow.attr("y");
    py::list with_target;
    for (const auto& [use, sets] : items_of(datas))
        for (const auto& [data, table] : items_of(sets))
            if (has_column(table, y)) with_target.append(py::str(py::str(data) + py::str("(") + py::str(use) + py::str(")")));
    if (!with_target.contains(cut_by)) raise_unknown_name(msgf("4836", py::repr(cut_by), py::repr(y), with_target));
}

}  // namespace quorvex::flows
