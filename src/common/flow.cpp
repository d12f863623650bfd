/*
 * Connects the Python flow object to a module's settings, data sets, bins and step files. The
 * instruction file is parsed and the Config readers run in a fixed order. A few settings are
 * checked against a small rule table, and data sets are sliced into X, a target and three weights.
 * Loaded data sets are checked before modelling, and rows without weights are dropped for the
 * stepwise fit. Bins are widened and tabulated, filter and model reasons are merged into the
 * flow's mappings in place, and points tables are built. Step files are pickled with their own
 * name. Most functions take the calling module's name and fetch its classes and constants through
 * bound.
 */
#include "common/flow.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/kinds.hpp"
#include "common/target.hpp"
#include "common/workbook.hpp"
#include "core/scoring.hpp"

namespace quorvex::flow {

namespace {

// Each call looks the attribute up again through module_attr with the module's name, so the same
// code serves whichever module calls it.
py::object bound(const char* module, const char* attr) { return module_attr(module, attr); }

py::object builtin(const char* attr) { return py::module_::import("builtins").attr(attr); }

// The readers of Config, in the order they are called.
constexpr const char* kReaders[] = {"project_inst", "data_inst",   "cate_data_inst", "bins_inst",
                                    "filter_inst",  "model_inst",  "card_inst",      "report_inst",
                                    "modify_inst",  "reject_infer_inst"};

}  // namespace

// ---------------------------------------------------------------- construction

py::object parse_instructions(const char* module, const py::object& inst_file, const py::object& encoding) {
    // ExtendedInterpolation lets values refer to other keys with ${section:key}.
    py::object parser = bound(module, "ConfigParser")("interpolation"_a = bound(module, "ExtendedInterpolation")());
    // Editors on Windows save UTF-8 with a byte-order mark, which plain UTF-8
    // reads as a character before the first section.
    py::object reading = encoding;
    // codecs.lookup reduces every spelling of UTF-8 ("UTF8", "utf_8") to "utf-8", so each of them
    // gets the BOM-skipping codec; any other encoding, or a non-str value, is passed as given.
    if (py::isinstance<py::str>(encoding) &&
        py::object(py::module_::import("codecs").attr("lookup")(encoding).attr("name")).equal(py::str("utf-8")))
        reading = py::str("utf-8-sig");
    py::object file = builtin("open")(inst_file, "r", "encoding"_a = reading);
    // The file is closed on every path out. Only a UnicodeDecodeError gets a note naming the file
    // and the encoding before it is raised again.
    try {
        parser.attr("read_file")(file);
    } catch (py::error_already_set& e) {
        file.attr("close")();
        if (e.matches(PyExc_UnicodeDecodeError)) add_note(e, msgf("4053", py::repr(inst_file), py::repr(encoding)));
        throw;
    } catch (...) {
        file.attr("close")();
        throw;
    }
    file.attr("close")();
    return parser;
}

void read_instructions(const char* module, const py::object& flow, const py::object& parser) {
    py::object config = bound(module, "Config");
    // The readers run in the order of kReaders, each on the same flow and parser.
    for (const char* reader : kReaders) config.attr(reader)(flow, parser);
}

// None gives the processor count, or 1 when cpu_count returns None. A negative value is subtracted
// from that count: -2 on 8 processors gives 10. Zero and positive values pass through unchanged.
py::object resolve_cores(const py::object& no_cores, const py::object& cpu_count) {
    auto processors = [&] {
        py::object count = cpu_count();
        return count.is_none() ? py::object(py::int_(1)) : count;
    };
    if (no_cores.is_none()) return processors();
    if (no_cores < py::int_(0)) return processors() - no_cores;
    return no_cores;
}

// Collects the target, the three weight columns and the stat-group and exclude lists that are set,
// plus the module's three synthetic weight column names; a name may appear more than once.
py::list never_variables(const char* module, const py::object& flow) {
    py::list cols;
    for (const char* role : {"y", "sample_weight_col", "fit_weight_col", "measure_weight_col"}) {
        py::object col = flow.attr(role);
        if (!col.is_none()) cols.append(col);
    }
    for (const char* group : {"y_stat_group_cols", "exclude_cols"}) {
        py::object members = flow.attr(group);
        if (!members.is_none())
            for (py::handle c : members) cols.append(c);
    }
    for (const char* syn :
         {"SYN_SAMPLE_WEIGHT_COL_DEFAULT", "SYN_FIT_WEIGHT_COL_DEFAULT", "SYN_MEASURE_WEIGHT_COL_DEFAULT"})
        cols.append(bound(module, syn));
    return cols;
}

// ---------------------------------------------------------------- settings

namespace {

// bool is a subclass of int in Python, so True and False are ruled out first; numpy integer
// scalars count as whole numbers.
bool whole_number(const py::object& v) {
    return !PyBool_Check(v.ptr()) && (PyLong_Check(v.ptr()) || py::isinstance(v, numpy().attr("integer")));
}

bool list_like(const py::object& v) { return py::isinstance<py::list>(v) || py::isinstance<py::tuple>(v); }

// A whole number of at least 1: 0, True and 2.0 are refused.
bool freq_bin_count(const py::object& v) { return whole_number(v) && py::int_(v) >= py::int_(1); }

// A text naming a branch, as redo_bins tests it ("freq" in the text), or a
// list of the branch names themselves.
bool redo_branches(const py::object& v) {
    // A text passes when "freq" or "opt" appears anywhere in it, so "freq_opt" passes. A list or
    // tuple must be non-empty, and each item must be exactly "freq" or "opt".
    if (py::isinstance<py::str>(v)) {
        const std::string text = py::str(v);
        return text.find("freq") != std::string::npos || text.find("opt") != std::string::npos;
    }
    if (!list_like(v) || py::len(v) == 0) return false;
    for (py::handle item : v)
        if (!py::str("freq").equal(item) && !py::str("opt").equal(item)) return false;
    return true;
}

// None passes. Otherwise a mapping with exactly the two keys unevent and event is needed, with
// values that differ.
bool target_labels(const py::object& v) {
    if (v.is_none()) return true;
    if (!is_mapping(v) || py::len(v) != 2) return false;
    if (!v.contains(py::str("unevent")) || !v.contains(py::str("event"))) return false;
    py::object unevent = v[py::str("unevent")], event = v[py::str("event")];
    // A comparison that raises (an array, say) counts as not allowed; errors outside Exception,
    // such as KeyboardInterrupt, still propagate.
    try {
        return !unevent.equal(event);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        return false;
    }
}

// None passes. Otherwise each depth must be a real number other than bool in (0, 100]; NaN fails,
// since both comparisons are false for it.
bool lift_depths(const py::object& v) {
    if (v.is_none()) return true;
    if (!list_like(v)) return false;
    for (py::handle depth : v) {
        if (PyBool_Check(depth.ptr()) || !is_real_number(depth)) return false;
        const double d = py::float_(py::reinterpret_borrow<py::object>(depth)).cast<double>();
        if (!(d > 0.0 && d <= 100.0)) return false;
    }
    return true;
}

// Links a setting's key to the test its value must pass and the message that describes what
// passes.
struct Rule {
    const char* key;
    bool (*allowed)(const py::object&);
    const char* text;  // the message key of what it allows
};

// Only these four keys have a rule; every other setting is accepted as it is.
constexpr Rule kRules[] = {
    {"freqBin_cnt", freq_bin_count, "4061"},
    {"redo_type", redo_branches, "4062"},
    {"y_label", target_labels, "4063"},
    {"show_lift", lift_depths, "4064"},
};

// A linear search; an unknown key gives null.
const Rule* rule_of(const std::string& key) {
    for (const Rule& r : kRules)
        if (key == r.key) return &r;
    return nullptr;
}

}  // namespace

// The text of a key's rule, for error messages; None for a key without one.
py::object setting_rule(const std::string& key) {
    const Rule* r = rule_of(key);
    return r ? msg(r->text) : py::object(py::none());
}

// A key without a rule is always allowed.
bool setting_allowed(const std::string& key, const py::object& value) {
    const Rule* r = rule_of(key);
    return !r || r->allowed(value);
}

py::object setting(const py::object& flow, const char* key) {
    py::object value = flow.attr(key);
    // Refused values raise ValueError naming the key, the rule's text and the value's repr.
    if (!setting_allowed(key, value)) raise(PyExc_ValueError, msgf("4051", key, setting_rule(key), py::repr(value)));
    return value;
}

void check_settings(const py::object& settings) {
    for (const auto& [key, value] : items_of(settings)) {
        // Only str keys can match a rule, so other keys are skipped.
        if (!py::isinstance<py::str>(key)) continue;
        const std::string name = py::str(key);
        if (!setting_allowed(name, value))
            raise(PyExc_ValueError, msgf("4051", key, setting_rule(name), py::repr(value)));
    }
}

void require_settings(const char* module, const py::object& flow) {
    // Each section from Config._settings carries its entries at item 2; an entry whose item 1 is
    // None names a key the flow must already have as an attribute.
    for (py::handle section : bound(module, "Config").attr("_settings")()) {
        for (py::handle entry : section[py::int_(2)]) {
            py::object key = entry[py::int_(0)];
            if (entry[py::int_(1)].is_none() && !py::hasattr(flow, key))
                raise(PyExc_ValueError, msgf("4052", key, section[py::int_(0)]));
        }
    }
}

// ---------------------------------------------------------------- data sets

std::vector<std::pair<py::object, py::object>> items_of(const py::object& mapping) {
    // The items are copied into owned pairs, so callers may assign to the mapping while they walk
    // the copy.
    std::vector<std::pair<py::object, py::object>> out;
    for (py::handle item : mapping.attr("items")())
        out.emplace_back(py::reinterpret_borrow<py::object>(item[py::int_(0)]),
                         py::reinterpret_borrow<py::object>(item[py::int_(1)]));
    return out;
}

py::object without_columns(const py::object& table, const py::object& names) {
    // Columns listed in names that the table lacks are simply ignored, since isin only marks those
    // present.
    py::object keep = table.attr("columns").attr("isin")(py::list(names)).attr("__invert__")();
    return table.attr("loc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), keep)];
}

namespace {

// The selection that slice_one applies to each data set, kept together so get_xyw can reuse it
// across every set.
struct SliceArgs {
    py::object cols, ex_cols, varType, is_woe;
    bool line_up;
};

// None and an empty list both mean no selection.
bool given(const py::object& names) { return !names.is_none() && py::len(names) > 0; }

// The table's column `col`, or None when col is None or the table lacks it.
py::object column_or_none(const py::object& table, const py::object& col) {
    if (col.is_none() || !table.attr("columns").contains(col)) return py::none();
    return table[col];
}

py::list keys_of(const py::object& mapping) { return py::list(mapping.attr("keys")()); }

// A str varType picks the ordered and/or unordered categorical variables, or, for "numberic",
// every column but those. Any other value leaves X as it is.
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
            // Errors raised while slicing reach noted together with a message naming the data set.
            py::object table = flow.attr("datas")[use][data_name];
            // Targets and weights are lined up with X by row label.
            if (!py::bool_(table.attr("index").attr("is_unique")))
                raise(PyExc_ValueError, msgf("3392", py::repr(data_name)));
            // The target and weights come from the raw table even when X is taken from the WOE
            // table.
            py::object y = column_or_none(table, flow.attr("y"));
            py::object weights[3];
            const char* roles[3] = {"sample_weight_col", "fit_weight_col", "measure_weight_col"};
            for (int k = 0; k < 3; ++k) weights[k] = column_or_none(table, flow.attr(roles[k]));
            // In the synthetic data set, a weight role whose column is absent falls back to the
            // module's default column for it; indexing raises KeyError if the table lacks that
            // too.
            if (data_name.equal(bound(module, "SYN_DATA_NAME"))) {
                const char* fallbacks[3] = {"SYN_SAMPLE_WEIGHT_COL_DEFAULT", "SYN_FIT_WEIGHT_COL_DEFAULT",
                                            "SYN_MEASURE_WEIGHT_COL_DEFAULT"};
                for (int k = 0; k < 3; ++k)
                    if (weights[k].is_none()) weights[k] = table[bound(module, fallbacks[k])];
            }
            py::object source = py::bool_(a.is_woe) ? flow.attr("woes")[use][data_name] : table;
            // The steps apply in order: the flow's non-X columns are removed, then cols is
            // selected, then ex_cols is dropped, then the type filter runs.
            py::object X = without_columns(source, flow.attr("not_X_cols"));
            if (given(a.cols)) X = X[py::list(a.cols)];
            if (given(a.ex_cols)) X = without_columns(X, a.ex_cols);
            X = by_type(flow, X, a.varType);

            py::object index = X.attr("index");
            // When line_up is set and an index differs from X's, s.loc[index] reorders the series
            // by label; the uniqueness check above gives one row per label.
            auto lined_up = [&](py::object s) {
                if (!a.line_up || s.is_none() || py::bool_(s.attr("index").attr("equals")(index))) return s;
                return py::object(s.attr("loc")[index]);
            };
            return py::make_tuple(X, lined_up(y), lined_up(weights[0]), lined_up(weights[1]), lined_up(weights[2]));
        },
        [&] { return msgf("1006", data_name); });
}

}  // namespace

// With a data_name, the result is one (X, y, w1, w2, w3) tuple. Without one, the result holds
// dicts keyed by every data set of data_use.
py::tuple get_xyw(const char* module, const py::object& flow, const py::object& data_use,
                  const py::object& data_name, const py::object& cols, const py::object& ex_cols,
                  const py::object& varType, const py::object& is_woe, bool line_up) {
    SliceArgs a{cols, ex_cols, varType, is_woe, line_up};
    if (!data_name.is_none()) return slice_one(module, flow, data_use, data_name, a);

    py::object tables = flow.attr("datas")[data_use];
    py::dict X_dats, y_dats;
    py::object weights[3] = {py::none(), py::none(), py::none()};
    for (py::handle n : tables) {
        py::object data = py::reinterpret_borrow<py::object>(n);
        py::tuple one = slice_one(module, flow, data_use, data, a);
        X_dats[data] = one[0];
        y_dats[data] = one[1];
        for (int k = 0; k < 3; ++k) {
            py::object w = one[k + 2];
            if (w.is_none()) continue;
            // A weight dict exists only if some set has that column: if only set "b" has a fit
            // weight, the fit weight is {"b": ...} and "a" is absent.
            if (weights[k].is_none()) weights[k] = py::dict();
            weights[k][data] = w;
        }
    }
    return py::make_tuple(X_dats, y_dats, weights[0], weights[1], weights[2]);
}

// ---------------------------------------------------------------- checks of loaded data sets

namespace {

// A loaded data set as the messages name it.
struct Where {
    py::object data, use, folder;
};

// A None column is never present.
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
    // Without y_label, the event is 1 and the non-event 0.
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
    // Fast path: a numeric column with labels that default_y_label accepts is read as float64, and
    // each value must be 0, 1 or NaN.
    if (numpy_kind_in(y.attr("dtype"), "biuf") && default_y_label(y_label)) {
        ArrayF64 values = as_f64(y);
        const double* v = values.data();
        const auto n = static_cast<std::size_t>(values.size());
        for (std::size_t i = 0; i < n; ++i) {
            // NaN rows are refused only when complete, and only the first position found is
            // reported.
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
    // Negative codes mark missing rows; the first one's position is raised.
    ArrayI64 codes = as_i64(made[0]);
    for (py::ssize_t i = 0; i < codes.size(); ++i)
        if (codes.data()[i] < 0) missing(static_cast<std::size_t>(i));
}

// Each weight column the data set has: numbers of 0 or more, none infinite;
// a missing weight is allowed.
void check_weights(const py::object& flow, const py::object& table, const Where& w) {
    // Two roles naming the same column check it only once.
    py::list seen;
    for (const char* role : {"sample_weight_col", "fit_weight_col", "measure_weight_col"}) {
        py::object col = flow.attr(role);
        if (!has_column(table, col) || seen.contains(col)) continue;
        seen.append(col);
        // The description names the column and data set; checked_weights gets the bare numpy
        // values with missing values allowed.
        const std::string what = msgf("4026", py::repr(col), py::repr(w.data), w.use, py::repr(w.folder));
        // The column's values alone: `what` names the column, and a row is
        // named by its position in the file.
        checked_weights(table[col].attr("to_numpy")(), what, {.missing_allowed = true});
    }
}

// The data set has the column a setting names.
void require_column(const py::object& table, const py::object& col, const char* setting, const Where& w,
                    const char* role) {
    // Raises ValueError naming the data set, its use and folder, the column, the setting that
    // named it and the role.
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
    // For each class: rows equal to its label, with missing comparisons counting as False, so n is
    // the table's row count.
    for (const auto& [word, value] : classes) {
        // (A nullable column compares a missing value as missing: no row of the class.)
        py::array_t<bool> rows =
            numpy().attr("asarray")(y.attr("eq")(value).attr("fillna")(false), "dtype"_a = "bool");
        const bool* in = rows.data();
        const auto n = static_cast<std::size_t>(rows.size());
        // No row of the class: refused, reporting the row count n and the class.
        if (std::find(in, in + n, true) == in + n)
            raise(PyExc_ValueError, msgf("4054", role, py::repr(w.data), w.use, py::repr(w.folder), n, word,
                                         py::repr(col), py::repr(value)));
        py::list seen;
        // Each distinct weight column present is summed over the class's rows, skipping NaN
        // weights.
        for (const char* setting_name : weights) {
            py::object weight_col = flow.attr(setting_name);
            if (!has_column(table, weight_col) || seen.contains(weight_col)) continue;
            seen.append(weight_col);
            ArrayF64 wv = as_f64(table[weight_col]);
            double sum = 0.0;
            for (std::size_t i = 0; i < n; ++i)
                if (in[i] && !std::isnan(wv.data()[i])) sum += wv.data()[i];
            // A sum of 0 (weights 0, 0, NaN) or one that is not a number fails, naming the weight
            // column and its setting.
            if (!(sum > 0.0))
                raise(PyExc_ValueError, msgf("4055", role, py::repr(w.data), w.use, py::repr(w.folder), word,
                                             py::repr(col), py::repr(value), py::repr(weight_col), setting_name));
        }
    }
}

// None when the flow has no use_data_file_path or it holds no folder for this use.
py::object folder_of(const py::object& flow, const py::object& use) {
    py::object folders = py::getattr(flow, "use_data_file_path", py::none());
    return folders.is_none() ? py::object(py::none()) : py::object(folders.attr("get")(use));
}

// The checks of the data sets of one data use as they are loaded (step 1,
// dat_update, the reject flow's loading), as load_use says.
void check_loaded_use(const char* module, const py::object& flow, const py::object& use, const py::object& folder,
                      const py::object& tables) {
    // The target must be complete in model data, and in the set named measure_data_name in
    // whichever use holds it.
    const bool model_use = use.equal(bound(module, "MODEL_DATA"));
    py::object measure_name = py::getattr(flow, "measure_data_name", py::none());
    for (const auto& [data, table] : items_of(tables)) {
        Where w{data, use, folder};
        // An empty table is refused before any column is checked.
        if (py::len(table) == 0) raise(PyExc_ValueError, msgf("4021", py::repr(data), use, py::repr(folder)));
        check_target(flow, table, w, model_use || (!measure_name.is_none() && data.equal(measure_name)));
        check_weights(flow, table, w);
    }
}

}  // namespace

// Loads every file of the folder with the module's load_all_files (errors noted with the use and
// folder), checks each set, then returns the tables.
py::object load_use(const char* module, const py::object& flow, const py::object& use, const py::object& folder) {
    py::object tables =
        noted([&] { return bound(module, "load_all_files")(folder); }, [&] { return msgf("1004", use, folder); });
    check_loaded_use(module, flow, use, folder, tables);
    return tables;
}

void check_loaded_datas(const char* module, const py::object& flow, const py::object& datas, bool validation) {
    py::object model = bound(module, "MODEL_DATA");
    py::object tables = datas.attr("get")(model);
    py::object train_name = flow.attr("train_data_name");
    // The training set must be in model data; the error lists the names that are there, or an
    // empty list when no model data loaded.
    if (tables.is_none() || !tables.contains(train_name)) {
        py::list names = tables.is_none() ? py::list() : py::list(tables.attr("keys")());
        raise_unknown_name(msgf("4024", model, py::repr(folder_of(flow, model)), py::repr(train_name), py::repr(names)));
    }
    py::object train = tables[train_name];
    Where tw{train_name, model, folder_of(flow, model)};
    require_column(train, flow.attr("y"), "y", tw, "training");
    // Without validation, only the target column of the training set is required.
    if (!validation) return;
    py::object fit_col = flow.attr("fit_weight_col"), measure_col = flow.attr("measure_weight_col");
    if (!fit_col.is_none()) require_column(train, fit_col, "fit_weight_col", tw, "training");
    require_both_classes(flow, train, tw, "training", {"sample_weight_col", "fit_weight_col"});
    py::object measure_name = py::getattr(flow, "measure_data_name", py::none());
    // Without measure_data_name, the training set also validates, so it needs the measure weight
    // column and both classes under it.
    if (measure_name.is_none()) {
        if (!measure_col.is_none()) require_column(train, measure_col, "measure_weight_col", tw, "validation");
        require_both_classes(flow, train, tw, "validation", {"measure_weight_col"});
        return;
    }
    bool found = false;
    // Every use holding a set of that name is checked, so a name present in two uses is checked
    // twice.
    for (const auto& [use, sets] : items_of(datas)) {
        if (!sets.contains(measure_name)) continue;
        found = true;
        py::object table = sets[measure_name];
        Where w{measure_name, use, folder_of(flow, use)};
        require_column(table, flow.attr("y"), "y", w, "validation");
        if (!measure_col.is_none()) require_column(table, measure_col, "measure_weight_col", w, "validation");
        require_both_classes(flow, table, w, "validation", {"measure_weight_col"});
    }
    // The measure set was found in no use.
    if (!found) raise_unknown_name(msgf("1030", py::repr(measure_name)));
}

// ---------------------------------------------------------------- the stepwise fit

FitData weighted_rows(FitData d) {
    // A weight is lacking when it is given and has a missing value. Rows with a missing weight are
    // removed from X, y and w by label, through the same notna mask.
    auto lacking = [](const py::object& w) { return !w.is_none() && any_missing(w); };
    auto kept = [](const py::object& table, const py::object& mask) { return py::object(table.attr("loc")[mask]); };
    // The rows of X and y (by label) that w weighs, into the three targets.
    auto weighed = [&](const py::object& X, const py::object& y, const py::object& w, py::object& X_to,
                       py::object& y_to, py::object& w_to) {
        py::object mask = w.attr("notna")();
        X_to = kept(X, mask);
        y_to = kept(y, mask);
        w_to = kept(w, mask);
    };
    const bool fit_rows = lacking(d.w);
    // With no validation set, validation rows are drawn from the training set under the measure
    // weights. This happens before the fit rows are trimmed below, so the mask runs over every
    // training row.
    if (d.X_val.is_none()) {
        // The training set validates, weighted by the measure weights (the
        // fit weights without them, on the rows of the fit).
        if (!d.w_val.is_none() && (fit_rows || lacking(d.w_val)))
            weighed(d.X, d.y, d.w_val, d.X_val, d.y_val, d.w_val);
    } else if (lacking(d.w_val)) {
        // A separate validation set is trimmed by its own weights.
        weighed(d.X_val, d.y_val, d.w_val, d.X_val, d.y_val, d.w_val);
    }
    if (fit_rows) weighed(d.X, d.y, d.w, d.X, d.y, d.w);
    return d;
}

// ---------------------------------------------------------------- bins

py::object widen_bins(const char* module, const py::object& flow, py::object bins, const py::object& data_sets) {
    // Nothing to widen: an empty mapping comes back as it is.
    if (py::len(bins) == 0) return bins;
    // For each data use and set, X is limited to the binned variables. Categorical variables are
    // skipped. Each numeric variable's bins are replaced by the third item cut_by_bins returns,
    // and the next set's cut starts from those. bins is changed in place and also returned.
    py::list variables(bins.attr("keys")());
    for (const auto& [use, names] : items_of(data_sets)) {
        for (py::handle data : names) {
            py::object X = flow.attr("_get_Xyw")(use, data, variables)[py::int_(0)];
            for (py::handle col : X.attr("columns")) {
                noted(
                    [&] {
                        if (flow.attr("order_cate_vars").contains(col) || flow.attr("unorder_cate_vars").contains(col))
                            return;
                        py::object cut = bound(module, "cut_by_bins")(X[col], bins[col]);
                        bins[col] = cut[py::int_(2)];
                    },
                    [&] { return msgf("1007", col); });
            }
        }
    }
    return bins;
}

py::dict bins_stat_of(const char* module, const py::object& flow, const py::object& bins,
                      const py::object& dat_uses, const py::object& dat_names) {
    py::dict result;
    for (const auto& [use, tables] : items_of(flow.attr("datas"))) {
        // None for dat_uses or dat_names means all; each use still gets an entry, though it may be
        // an empty dict.
        if (!dat_uses.is_none() && !dat_uses.contains(use)) continue;
        py::dict stats;
        for (py::handle data : tables) {
            if (!dat_names.is_none() && !dat_names.contains(data)) continue;
            py::object slice = flow.attr("_get_Xyw")(use, data);
            stats[data] = bound(module, "get_bins_stats")(slice[py::int_(0)], slice[py::int_(1)], bins,
                                                          slice[py::int_(2)], "y_label"_a = flow.attr("y_label"));
        }
        result[use] = stats;
    }
    return result;
}

py::object stacked_bins_table(const char* module, const py::object& bins_stats) {
    // concat keyed by variable stacks the tables under a two-level index named Vars and SN, which
    // reset_index turns into columns; the Bins column is then rendered through repList.
    py::object table = pandas().attr("concat")(py::list(bins_stats.attr("values")()),
                                               "keys"_a = py::list(bins_stats.attr("keys")()));
    table.attr("index") = table.attr("index").attr("set_names")(py::make_tuple(msg("Vars"), msg("SN")));
    table = table.attr("reset_index")();
    py::object bins_col = msg("Bins");
    table[bins_col] = table[bins_col].attr("map")(bound(module, "repList"));
    return table;
}

// One sheet per data set that has statistics, in the order of the mapping.
std::vector<std::pair<py::str, py::object>> bins_stat_sheets(const char* module, const py::object& bins_stat) {
    py::list names;
    std::vector<std::pair<py::str, py::object>> sheets;
    for (const auto& [use, by_name] : items_of(bins_stat)) {
        for (const auto& [data, bins_stats] : items_of(by_name)) {
            // A data set without a table would get no sheet: a workbook that
            // leaves it out must not pass for a complete one.
            if (py::len(bins_stats) == 0) raise(PyExc_ValueError, msgf("4031", py::repr(data), use));
            // Data set "train" in use "model" asks for "train(model)"; free_sheet_name picks a
            // name not among those taken so far.
            py::str wanted = py::str(data) + py::str("(") + py::str(use) + py::str(")");
            py::str sheet = free_sheet_name(names, wanted);
            names.append(sheet);
            sheets.emplace_back(sheet, stacked_bins_table(module, bins_stats));
        }
    }
    // A workbook needs a sheet; none to write is no reason to keep an older one
    // in place as if it were current.
    if (sheets.empty()) raise(PyExc_ValueError, msg("4032"));
    return sheets;
}

// ---------------------------------------------------------------- filter and model results

void merge_indicators(const py::object& col_indices, const py::object& fore_indices) {
    // Pairs are collected first, which also looks up every key before anything changes. A fore
    // value is added only for variables the series lacks, so existing values win. The index is
    // read again after each add, since loc enlarges it.
    std::vector<std::pair<py::object, py::object>> pairs;
    for (const auto& [key, fore] : items_of(fore_indices)) pairs.emplace_back(col_indices[key], fore);
    for (auto& [series, fore] : pairs) {
        py::object known = series.attr("index");
        py::object loc = series.attr("loc");
        for (const auto& [var, value] : items_of(fore)) {
            if (known.contains(var)) continue;
            loc[var] = value;
            known = series.attr("index");
        }
    }
}

// An earlier reason is put first, with a newline before the reason already held.
void merge_reasons(const py::object& filtered_cols, const py::object& fore_filtered) {
    for (const auto& [var, text] : items_of(fore_filtered)) {
        if (filtered_cols.contains(var))
            filtered_cols[var] = py::str(py::str(text) + py::str("\n") + py::str(filtered_cols[var]));
        else
            filtered_cols[var] = text;
    }
}

// Unless user_set is given and non-empty, each variable left out gets message 2022 after any
// reason it had. Each model variable without a used_cols entry gets 2023.
void model_reasons(const py::object& flow, const py::object& left_out, const py::object& in_model) {
    py::object user_set = flow.attr("user_set");
    const bool fixed = !user_set.is_none() && py::len(user_set) > 0;
    if (!fixed) {
        py::object filtered_cols = flow.attr("filtered_cols");
        for (py::handle var : left_out) {
            py::object removed = msg("2022");
            if (filtered_cols.contains(var))
                filtered_cols[var] = py::str(py::str(filtered_cols[var]) + py::str("\n") + py::str(removed));
            else
                filtered_cols[var] = removed;
        }
    }
    py::object used_cols = flow.attr("used_cols");
    for (py::handle var : in_model)
        if (!used_cols.contains(var)) used_cols[var] = msg("2023");
}

namespace {

py::str type_name(py::handle value) { return py::str(py::type::of(value).attr("__name__")); }

// A number given as a setting (texts are not numbers here).
double number_arg(const std::string& what, py::handle value) {
    // Text and bytes are refused, even though float() would parse them. Anything else goes through
    // PyNumber_Float; on failure the Python error is cleared and a TypeError naming the setting is
    // raised instead.
    if (!PyUnicode_Check(value.ptr()) && !PyBytes_Check(value.ptr())) {
        if (PyObject* f = PyNumber_Float(value.ptr())) {
            const double v = PyFloat_AS_DOUBLE(f);
            Py_DECREF(f);
            return v;
        }
        PyErr_Clear();
    }
    raise(PyExc_TypeError, msgf("3480", what, py::repr(value)));
}

// As number_arg, and also refusing infinity and NaN with ValueError.
double finite_arg(const std::string& what, py::handle value) {
    const double v = number_arg(what, value);
    if (!std::isfinite(v)) raise(PyExc_ValueError, msgf("3481", what, py::repr(value)));
    return v;
}

}  // namespace

py::dict points_tables(const py::object& base_points, const py::object& base_event_rate, const py::object& pdo,
                       const py::object& clf, const py::object& bins_stat,
                       const std::function<void(const py::dict&)>& started) {
    const double points0 = finite_arg("base_points", base_points);
    const double rate = number_arg("base_event_rate", base_event_rate);
    // The rate must be strictly between 0 and 1; NaN fails too.
    if (!(rate > 0 && rate < 1)) raise(PyExc_ValueError, msgf("3482", py::repr(base_event_rate)));
    const double halving = finite_arg("pdo", pdo);
    py::object intercept = clf.attr("intercept_");
    py::object coef = clf.attr("coef_");
    // coef_ must be a pandas Series, because its index supplies the variable names.
    if (!is_series(coef)) raise(PyExc_TypeError, msgf("3483", type_name(coef)));
    const core::PointsScale scale = core::points_scale(points0, rate, halving, finite_arg("clf.intercept_", intercept));

    py::list names = coef.attr("index").attr("tolist")();
    py::list coefs = coef.attr("tolist")();
    std::vector<double> coef_of;
    // Each coefficient must be finite; the message names it as clf.coef_[name].
    for (std::size_t k = 0; k < py::len(names); ++k) {
        const double c = py::float_(coefs[k]).cast<double>();
        if (!std::isfinite(c))
            raise(PyExc_ValueError,
                  msgf("3481", "clf.coef_[" + py::repr(names[k]).cast<std::string>() + "]", py::repr(coefs[k])));
        coef_of.push_back(c);
    }
    // scale.base is split equally across the variables: with 4 variables each table gets a quarter
    // of it.
    const double share = scale.base / static_cast<double>(py::len(names));
    py::object bins_key = msg("Bins"), points_key = msg("Points");
    py::list taken_cols;
    taken_cols.append(bins_key);
    taken_cols.append(py::str("woe"));
    py::dict card;
    // started sees the card while it is still empty, before any table is added.
    if (started) started(card);
    for (std::size_t k = 0; k < py::len(names); ++k) {
        // The bins statistics must hold a table for each coefficient's variable, with Bins and woe
        // columns. core::bin_points fills each bin's points from its woe, the coefficient,
        // scale.factor and share.
        py::object stat = bins_stat[names[k]];
        py::object taken = stat[taken_cols];
        ArrayF64 woe = as_f64(taken[py::str("woe")]);
        py::array_t<double> points(woe.size());
        core::bin_points({woe.data(), static_cast<std::size_t>(woe.size())}, coef_of[k], scale.factor, share,
                         {points.mutable_data(), static_cast<std::size_t>(points.size())});
        py::dict columns;
        // Bins goes in as an object array; the table keeps the statistics' index.
        columns[bins_key] = taken[bins_key].attr("to_numpy")("dtype"_a = "object");
        columns[points_key] = points;
        card[names[k]] = pandas().attr("DataFrame")(columns, "index"_a = stat.attr("index"));
    }
    return card;
}

void require_kept_variables(const py::object& flow, const py::object& X) {
    py::object removed = py::getattr(flow, "fore_filtered_cols", py::none());
    // Without fore_filtered_cols, nothing was filtered earlier, so nothing is checked.
    if (removed.is_none()) return;
    py::object columns = X.attr("columns");
    for (const char* key : {"user_save", "user_set"}) {
        py::object names = py::getattr(flow, key, py::none());
        if (names.is_none()) continue;
        // A name in user_save or user_set that is missing from X and was filtered earlier raises
        // with the filter's reason; names missing for other reasons pass.
        for (py::handle var : names)
            if (!columns.contains(var) && removed.contains(var))
                raise(PyExc_ValueError, msgf("4056", key, py::repr(var), removed[var], key));
    }
}

py::dict stepwise_settings(const py::object& flow) {
    // Keyword on the left, flow attribute on the right: measure is read from measure_index,
    // user_save_cols from user_save.
    const std::pair<const char*, const char*> keywords[] = {
        {"user_save_cols", "user_save"}, {"user_set_cols", "user_set"},
        {"measure", "measure_index"},    {"measure_frac", "measure_frac"},
        {"pvalue_max", "pvalue_max"},    {"vif_max", "vif_max"},
        {"corr_max", "corr_max"},        {"coef_sign", "coef_sign"},
        {"default_coef_sign", "default_coef_sign"}, {"X_group_format", "X_group_format"},
        {"cnt_in_group", "cnt_in_group"}, {"default_cnt_in_group", "default_cnt_in_group"},
        {"fea_cnt", "fea_cnt"}};
    py::dict settings;
    for (const auto& [keyword, setting] : keywords) settings[keyword] = flow.attr(setting);
    return settings;
}

// ---------------------------------------------------------------- step files

namespace {

// The last part of the path; fspath accepts path-like objects.
py::object file_name(const py::object& path) {
    return py::module_::import("os").attr("path").attr("basename")(py::module_::import("os").attr("fspath")(path));
}

// What a step file holds (the module's pickle): its object, and the name it
// was written under (None in a file without one). The file is closed after.
std::pair<py::object, py::object> read_step_file(const char* module, const py::object& path) {
    // A step file holds two pickles in turn: the value, then the name it was written under. An
    // EOFError on the second means there is no name, which is allowed.
    py::object file = builtin("open")(path, "rb");
    py::object value, written_as = py::none();
    try {
        py::object load = bound(module, "pickle").attr("load");
        value = load(file);
        try {
            written_as = load(file);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_EOFError)) throw;
        }
    } catch (...) {
        file.attr("close")();
        throw;
    }
    file.attr("close")();
    return {value, written_as};
}

bool mapping_or_none(py::handle v) { return v.is_none() || is_mapping(v); }

// A tuple of `count` mappings (each may be None), or at least `count` items
// of which the first `count` are mappings when not `exact`.
bool mappings(const py::object& value, std::size_t count, bool exact = true) {
    // first_pair accepts (a, b, extra) when a and b are mappings or None; pair and four need
    // exactly 2 or 4 items.
    if (!py::isinstance<py::tuple>(value)) return false;
    const std::size_t n = py::len(value);
    if (exact ? n != count : n < count) return false;
    for (std::size_t k = 0; k < count; ++k)
        if (!mapping_or_none(py::tuple(value)[k])) return false;
    return true;
}

// Whether `value` has the form of what the step file keeps; the key of its
// description in the messages otherwise.
const char* form_error(const py::object& value, Kept kept) {
    switch (kept) {
        case Kept::data_sets:
            // A mapping of uses, each a mapping of data names to data frames.
            if (!is_mapping(value)) return "4041";
            for (const auto& [use, sets] : items_of(value)) {
                if (!is_mapping(sets)) return "4041";
                for (const auto& [name, table] : items_of(sets))
                    if (!is_frame(table)) return "4041";
            }
            return nullptr;
        case Kept::mapping:
            return is_mapping(value) ? nullptr : "4042";
        case Kept::pair:
            return mappings(value, 2) ? nullptr : "4043";
        case Kept::first_pair:
            return mappings(value, 2, false) ? nullptr : "4043";
        case Kept::four:
            return mappings(value, 4) ? nullptr : "4044";
        case Kept::model:
            return py::hasattr(value, "in_vars") && py::hasattr(value, "del_reasons") ? nullptr : "4045";
        case Kept::table:
            return is_frame(value) ? nullptr : "4046";
    }
    // Reached for no listed kind.
    return nullptr;
}

}  // namespace

py::object restore_step_file(const char* module, const py::object& path, Kept kept, const py::object& redo) {
    auto [value, written_as] = noted([&] { return read_step_file(module, path); },
                                     [&] { return msgf("4029", py::repr(path), redo); });
    // A wrong form raises ValueError naming the file, the form expected, the type found and redo.
    if (const char* key = form_error(value, kept))
        raise(PyExc_ValueError,
              msgf("4030", py::repr(path), msg(key), py::type::handle_of(value).attr("__name__"), redo));
    // Only a str stored name is compared: a file renamed or copied under another name is refused,
    // while a file without a name passes.
    if (py::isinstance<py::str>(written_as) && !written_as.equal(file_name(path)))
        raise(PyExc_ValueError, msgf("4050", py::repr(path), py::repr(written_as), redo));
    return value;
}

void dump_step_file(const char* module, const py::object& file, const py::object& value, const py::object& path) {
    py::object out = builtin("open")(file, "wb");
    try {
        py::object pickle = bound(module, "pickle");
        pickle.attr("dump")(value, out);
        // The name is the final path's, not the temporary file's, so restore_step_file compares it
        // with the name the file ends up under.
        out.attr("write")(pickle.attr("dumps")(file_name(path)));
    } catch (...) {
        out.attr("close")();
        throw;
    }
    out.attr("close")();
}

void write_step_file(const char* module, const py::object& path, const py::object& value) {
    // atomic_write supplies the temporary path that dump_step_file writes to.
    atomic_write(path, [&](const py::str& tmp) { dump_step_file(module, tmp, value, path); });
}

std::vector<py::object> unpacked(const py::object& value, std::size_t count) {
    // tuple() accepts any iterable, which it exhausts once.
    py::tuple items = builtin("tuple")(value);
    if (items.size() != count) {
        // The words of Python's own `a, b = value`.
        const char* how = items.size() < count ? "not enough" : "too many";
        // Expecting 2 and getting 3 raises "too many values to unpack (expected 2, got 3)".
        raise(PyExc_ValueError, py::str(std::string(how) + " values to unpack (expected " + std::to_string(count) +
                                        ", got " + std::to_string(items.size()) + ")"));
    }
    std::vector<py::object> out;
    for (py::handle item : items) out.push_back(py::reinterpret_borrow<py::object>(item));
    return out;
}

}  // namespace quorvex::flow
