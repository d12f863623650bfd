#include "common/flow.hpp"

#include <string>

#include "common/workbook.hpp"

namespace quorvex::flow {

namespace {

py::object bound(const char* module, const char* attr) { return module_attr(module, attr); }

py::object builtin(const char* attr) { return py::module_::import("builtins").attr(attr); }

// The readers of Config, in the order they are called.
constexpr const char* kReaders[] = {"project_inst", "data_inst",   "cate_data_inst", "bins_inst",
                                    "filter_inst",  "model_inst",  "card_inst",      "report_inst",
                                    "modify_inst",  "reject_infer_inst"};

}  // namespace

// ---------------------------------------------------------------- construction

py::object parse_instructions(const char* module, const py::object& inst_file, const py::object& encoding) {
    py::object parser = bound(module, "ConfigParser")("interpolation"_a = bound(module, "ExtendedInterpolation")());
    py::object file = builtin("open")(inst_file, "r", "encoding"_a = encoding);
    try {
        parser.attr("read_file")(file);
    } catch (...) {
        file.attr("close")();
        throw;
    }
    file.attr("close")();
    return parser;
}

void read_instructions(const char* module, const py::object& flow, const py::object& parser) {
    py::object config = bound(module, "Config");
    for (const char* reader : kReaders) config.attr(reader)(flow, parser);
}

py::object resolve_cores(const py::object& no_cores, const py::object& cpu_count) {
    auto processors = [&] {
        py::object count = cpu_count();
        return count.is_none() ? py::object(py::int_(1)) : count;
    };
    if (no_cores.is_none()) return processors();
    if (no_cores < py::int_(0)) return processors() - no_cores;
    return no_cores;
}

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

// ---------------------------------------------------------------- data sets

std::vector<std::pair<py::object, py::object>> items_of(const py::object& mapping) {
    std::vector<std::pair<py::object, py::object>> out;
    for (py::handle item : mapping.attr("items")())
        out.emplace_back(py::reinterpret_borrow<py::object>(item[py::int_(0)]),
                         py::reinterpret_borrow<py::object>(item[py::int_(1)]));
    return out;
}

py::object without_columns(const py::object& table, const py::object& names) {
    py::object keep = table.attr("columns").attr("isin")(py::list(names)).attr("__invert__")();
    return table.attr("loc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), keep)];
}

namespace {

struct SliceArgs {
    py::object cols, ex_cols, varType, is_woe;
};

bool given(const py::object& names) { return !names.is_none() && py::len(names) > 0; }

// The table's column `col`, or None when col is None or the table lacks it.
py::object column_or_none(const py::object& table, const py::object& col) {
    if (col.is_none() || !table.attr("columns").contains(col)) return py::none();
    return table[col];
}

py::list keys_of(const py::object& mapping) { return py::list(mapping.attr("keys")()); }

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
            py::object table = flow.attr("datas")[use][data_name];
            // Targets and weights are lined up with X by row label.
            if (!py::bool_(table.attr("index").attr("is_unique")))
                raise(PyExc_ValueError, msgf("3392", py::repr(data_name)));
            py::object y = column_or_none(table, flow.attr("y"));
            py::object weights[3];
            const char* roles[3] = {"sample_weight_col", "fit_weight_col", "measure_weight_col"};
            for (int k = 0; k < 3; ++k) weights[k] = column_or_none(table, flow.attr(roles[k]));
            if (data_name.equal(bound(module, "SYN_DATA_NAME"))) {
                const char* fallbacks[3] = {"SYN_SAMPLE_WEIGHT_COL_DEFAULT", "SYN_FIT_WEIGHT_COL_DEFAULT",
                                            "SYN_MEASURE_WEIGHT_COL_DEFAULT"};
                for (int k = 0; k < 3; ++k)
                    if (weights[k].is_none()) weights[k] = table[bound(module, fallbacks[k])];
            }
            py::object source = py::bool_(a.is_woe) ? flow.attr("woes")[use][data_name] : table;
            py::object X = without_columns(source, flow.attr("not_X_cols"));
            if (given(a.cols)) X = X[py::list(a.cols)];
            if (given(a.ex_cols)) X = without_columns(X, a.ex_cols);
            X = by_type(flow, X, a.varType);

            py::object index = X.attr("index");
            auto lined_up = [&](py::object s) {
                if (s.is_none() || py::bool_(s.attr("index").attr("equals")(index))) return s;
                return py::object(s.attr("loc")[index]);
            };
            return py::make_tuple(X, lined_up(y), lined_up(weights[0]), lined_up(weights[1]), lined_up(weights[2]));
        },
        [&] { return msgf("1006", data_name); });
}

}  // namespace

py::tuple get_xyw(const char* module, const py::object& flow, const py::object& data_use,
                  const py::object& data_name, const py::object& cols, const py::object& ex_cols,
                  const py::object& varType, const py::object& is_woe) {
    SliceArgs a{cols, ex_cols, varType, is_woe};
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
            if (weights[k].is_none()) weights[k] = py::dict();
            weights[k][data] = w;
        }
    }
    return py::make_tuple(X_dats, y_dats, weights[0], weights[1], weights[2]);
}

// ---------------------------------------------------------------- bins

py::object widen_bins(const char* module, const py::object& flow, py::object bins, const py::object& data_sets) {
    // Nothing to widen: an empty mapping comes back as it is.
    if (py::len(bins) == 0) return bins;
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
    py::object table = pandas().attr("concat")(py::list(bins_stats.attr("values")()),
                                               "keys"_a = py::list(bins_stats.attr("keys")()));
    table.attr("index") = table.attr("index").attr("set_names")(py::make_tuple(msg("Vars"), msg("SN")));
    table = table.attr("reset_index")();
    py::object bins_col = msg("Bins");
    table[bins_col] = table[bins_col].attr("map")(bound(module, "repList"));
    return table;
}

std::vector<std::pair<py::str, py::object>> bins_stat_sheets(const char* module, const py::object& bins_stat) {
    py::list names;
    std::vector<std::pair<py::str, py::object>> sheets;
    for (const auto& [use, by_name] : items_of(bins_stat)) {
        for (const auto& [data, bins_stats] : items_of(by_name)) {
            if (py::len(bins_stats) == 0) continue;  // no statistics, no sheet
            py::str wanted = py::str(data) + py::str("(") + py::str(use) + py::str(")");
            py::str sheet = free_sheet_name(names, wanted);
            names.append(sheet);
            sheets.emplace_back(sheet, stacked_bins_table(module, bins_stats));
        }
    }
    return sheets;
}

// ---------------------------------------------------------------- filter and model results

void merge_indicators(const py::object& col_indices, const py::object& fore_indices) {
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

void merge_reasons(const py::object& filtered_cols, const py::object& fore_filtered) {
    for (const auto& [var, text] : items_of(fore_filtered)) {
        if (filtered_cols.contains(var))
            filtered_cols[var] = py::str(py::str(text) + py::str("\n") + py::str(filtered_cols[var]));
        else
            filtered_cols[var] = text;
    }
}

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

py::dict stepwise_settings(const py::object& flow) {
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

py::object read_step_file(const char* module, const py::object& path) {
    py::object file = builtin("open")(path, "rb");
    py::object value;
    try {
        value = bound(module, "pickle").attr("load")(file);
    } catch (...) {
        file.attr("close")();
        throw;
    }
    file.attr("close")();
    return value;
}

void write_step_file(const char* module, const py::object& path, const py::object& value) {
    atomic_write(path, [&](const py::str& tmp) {
        py::object file = builtin("open")(tmp, "wb");
        try {
            bound(module, "pickle").attr("dump")(value, file);
        } catch (...) {
            file.attr("close")();
            throw;
        }
        file.attr("close")();
    });
}

std::vector<py::object> unpacked(const py::object& value, std::size_t count) {
    py::tuple items = builtin("tuple")(value);
    if (items.size() != count) {
        // The words of Python's own `a, b = value`.
        const char* how = items.size() < count ? "not enough" : "too many";
        raise(PyExc_ValueError, py::str(std::string(how) + " values to unpack (expected " + std::to_string(count) +
                                        ", got " + std::to_string(items.size()) + ")"));
    }
    std::vector<py::object> out;
    for (py::handle item : items) out.push_back(py::reinterpret_borrow<py::object>(item));
    return out;
}

}  // namespace quorvex::flow
