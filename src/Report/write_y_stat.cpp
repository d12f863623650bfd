// write_y_stat: per data set, the rows (and weight) on each target value
// within each group, and the event rate of each group, laid out as a grid.
#include <utility>
#include <vector>

#include "Report/sheet_writers.hpp"
#include "common/target.hpp"

namespace quorvex::report {

namespace {

// The target as floats: 1 event, 0 non-event, NaN missing; labels other than
// the default are recoded by trans_y, once per distinct value.
py::object coded_target(const py::object& y, const py::object& y_label) {
    ArrayF64 coded = recode_target(y, y_label, service("trans_y"));
    return pandas().attr("Series")(coded, "index"_a = y.attr("index"));
}

// Group keys of `frame` for a groupby: one column per name.
py::list key_columns(const py::object& frame, const py::list& names) {
    py::list keys;
    for (py::handle name : names) keys.append(frame[name]);
    return keys;
}

// The event rate of each group of `group_cols` (of the whole data set, as a
// one-row Series, without groups), rounded to 4 places. Weighted, it is the
// weighted mean of the targets over the rows that have both a target and a
// weight.
py::object event_rate(const py::object& data, const py::list& group_cols, const py::object& weight_col,
                      const py::object& y_col, const py::object& y_label, const py::object& name) {
    py::object pd = pandas();
    py::object y = coded_target(data[y_col], y_label);
    const bool grouped = !group_cols.empty();
    auto by_group = [&](const py::object& values) {
        return values.attr("groupby")(key_columns(data, group_cols), "sort"_a = true, "dropna"_a = true);
    };
    py::object rate;
    if (weight_col.is_none()) {
        rate = grouped ? by_group(y).attr("mean")() : pd.attr("Series")(py::make_tuple(y.attr("mean")()));
    } else {
        py::object w = data[weight_col].attr("astype")("float64");
        py::object counted = y.attr("notna")().attr("__and__")(w.attr("notna")());
        py::object num = y.attr("__mul__")(w).attr("where")(counted, 0.0);
        py::object den = w.attr("where")(counted, 0.0);
        if (grouped) {
            rate = by_group(num).attr("sum")().attr("__truediv__")(by_group(den).attr("sum")());
        } else {
            rate = pd.attr("Series")(py::make_tuple(num.attr("sum")()))
                       .attr("__truediv__")(pd.attr("Series")(py::make_tuple(den.attr("sum")())));
        }
    }
    return rate.attr("round")(4).attr("rename")(name);
}

// Every column the counts group by (the target, each grouping column, the
// weight) is a column of some data set of datas, when datas holds one.
void require_held_columns(const py::object& datas, const py::object& y_stat_group_cols, const py::object& weight_col,
                          const py::object& y_col) {
    std::vector<std::pair<py::object, const char*>> wanted{{y_col, "y_col"}};
    for (py::handle g : names_of(y_stat_group_cols))
        wanted.emplace_back(py::reinterpret_borrow<py::object>(g), "y_stat_group_cols");
    if (!weight_col.is_none()) wanted.emplace_back(weight_col, "weight_col");
    py::list sets, columns;
    for (py::handle use_item : datas.attr("items")()) {
        py::object tables = use_item[py::int_(1)];
        if (!is_mapping(tables)) return;  // the visit below names it
        for (py::handle item : tables.attr("items")()) {
            py::object data = item[py::int_(1)];
            if (!is_frame(data)) return;
            sets.append(py::str("{}({})").format(item[py::int_(0)], use_item[py::int_(0)]));
            columns.append(data.attr("columns"));
        }
    }
    if (sets.empty()) return;
    for (const auto& [column, setting] : wanted) {
        bool held = false;
        for (py::handle c : columns) held = held || py::bool_(c.attr("__contains__")(column));
        if (!held) raise(PyExc_ValueError, msgf("4033", py::repr(column), setting, py::repr(sets)));
    }
}

py::dict titled_entry(const py::object& df, const py::object& use, const py::object& name) {
    py::dict entry;
    entry["df"] = df;
    entry["title"] = py::list(py::make_tuple(use, name));
    entry["index"] = true;
    return entry;
}

void write_y_stat(py::object datas, py::object y_stat_group_cols, py::object weight_col, py::object y_col,
                  py::object y_label, py::object writer, py::object sheet_name, py::object filePath) {
    py::object target = workbook_target(writer, filePath);
    require_sheet_name(sheet_name);
    if (!is_mapping(datas)) raise(PyExc_ValueError, msgf("3268", "datas", py::type::handle_of(datas).attr("__name__")));

    // The caller's list is never changed: the grouping is a new list.
    py::list group_cols = names_of(y_stat_group_cols);
    py::list count_cols = names_of(y_stat_group_cols);
    if (!count_cols.contains(y_col)) count_cols.append(y_col);
    if (!weight_col.is_none() && !count_cols.contains(weight_col)) count_cols.append(weight_col);
    py::object rate_name = msg("Event rate");
    if (!weight_col.is_none()) rate_name = rate_name + msg("(Weight)");

    // A data set lacking a column is left out; a column that no data set
    // has is a wrong name, not a reason to write an empty sheet.
    require_held_columns(datas, y_stat_group_cols, weight_col, y_col);

    py::list grid;
    for (py::handle use_item : datas.attr("items")()) {
        py::object use = use_item[py::int_(0)], tables = use_item[py::int_(1)];
        if (!is_mapping(tables))
            raise(PyExc_ValueError, msgf("3268", py::str("datas[{!r}]").format(use),
                                         py::type::handle_of(tables).attr("__name__")));
        for (py::handle item : tables.attr("items")()) {
            py::object name = item[py::int_(0)], data = item[py::int_(1)];
            if (!is_frame(data))
                raise(PyExc_ValueError, msgf("3267", py::str("datas[{!r}][{!r}]").format(use, name),
                                             py::type::handle_of(data).attr("__name__")));
            py::object columns = data.attr("columns");
            bool complete = true;
            for (py::handle c : count_cols) complete = complete && columns.contains(c);
            if (!complete) continue;  // lacks the target, a grouping column or the weight

            py::object sizes = data.attr("groupby")(count_cols, "sort"_a = true, "dropna"_a = true).attr("size")();
            py::object counts = sizes.attr("to_frame")(msg("Sample Size"));
            if (!weight_col.is_none()) {
                py::object weights = numpy().attr("asarray")(counts.attr("index").attr("get_level_values")(weight_col),
                                                             "dtype"_a = "float64");
                py::object sized = numpy().attr("rint")(sizes.attr("to_numpy")("dtype"_a = "float64") * weights);
                counts[msg("Sample Size (Weight)")] = sized.attr("astype")("int64");
            }
            py::object rate = event_rate(data, group_cols, weight_col, y_col, y_label, rate_name);
            py::list row;
            row.append(titled_entry(counts, use, name));
            row.append(titled_entry(rate, use, name));
            grid.append(row);
        }
    }
    service("bfy_df_like_excel")(grid, target, "sheet_name"_a = sheet_name, "row_num"_a = 2, "col_num"_a = 2,
                                 "row_gap"_a = 2, "col_gap"_a = 1, "align"_a = true);
}

}  // namespace

void register_write_y_stat(py::module_& m) {
    m.def("write_y_stat", &write_y_stat, "datas"_a, "y_stat_group_cols"_a = py::none(), "weight_col"_a = py::none(),
          "y_col"_a = "y", "y_label"_a = py::none(), "writer"_a = py::none(),
          "sheet_name"_a = load_defaults().y_stat_sheet, "filePath"_a = py::none(),
          "write_y_stat(datas, y_stat_group_cols=None, weight_col=None, y_col='y', y_label=None,\n"
          "             writer=None, sheet_name=..., filePath=None)\n\n"
          "For every data set of `datas` (data use -> data name -> DataFrame) that holds the target,\n"
          "the grouping columns and the weight column, writes side by side, titled with the data use\n"
          "and name: the rows per combination of group, target value (and weight value), with the\n"
          "weighted size rounded half to even; and the event rate of each group (of the whole data\n"
          "set without groups), weighted by `weight_col` over the rows that have a target, rounded\n"
          "to 4 places. Targets other than the default 0/1 labels are recoded by trans_y; missing\n"
          "targets count in no group. A column that no data set holds is a ValueError. `writer` is\n"
          "an open pandas ExcelWriter, left open; without one, a new workbook holding this one sheet\n"
          "is written at `filePath`.");
}

}  // namespace quorvex::report
