// param_plot: one figure of a finished hyper-parameter search. A grid of one
// row and one column per hyper-parameter: on the diagonal the mean validation
// score, the mean training score and their gap against the parameter's
// values; above it heat maps of the gap, below it heat maps of the validation
// score, over pairs of parameters.
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "Tree/tree.hpp"

namespace quorvex::tree {

namespace {

constexpr int kTicksNum = 15;  // most tick intervals on a diagonal cell's axes
const char* const kTest = "mean_test_score";
const char* const kTrain = "mean_train_score";
const char* const kGap = "|train-test|";

// The search record as a table: one column per hyper-parameter (from Tool's
// parse_dict_col of every candidate's mapping, names in first-seen order,
// NaN where a candidate lacks one), then the two scores and their signed gap.
struct ParamTable {
    py::object frame;
    py::list names;
};

ParamTable param_table(const py::object& cv_results) {
    py::object pd = pandas();
    py::object record = pd.attr("DataFrame")(cv_results);
    py::object params = record.attr("__getitem__")("params");
    py::object test = record.attr("__getitem__")(kTest);
    py::object train = record.attr("__getitem__")(kTrain);

    py::object parse = service("parse_dict_col");
    std::vector<py::dict> rows;
    py::list names;
    py::dict seen;
    for (py::handle p : params) {
        py::object row = parse(p);
        py::dict values;
        for (py::handle item : row.attr("items")()) {
            py::object name = item[py::int_(0)];
            values[name] = item[py::int_(1)];
            if (!seen.contains(name)) {
                seen[name] = py::none();
                names.append(name);
            }
        }
        rows.push_back(values);
    }
    // A hyper-parameter whose values are not all real numbers (texts, None,
    // tuples, lists, mappings, or numbers beside texts) is drawn on categories,
    // each value by its text: values that do not compare or hash still group,
    // and each category is labelled as the value reads.
    py::object real = py::module_::import("numbers").attr("Real");
    py::dict columns;
    for (py::handle name : names) {
        bool numbers = true;
        for (const py::dict& values : rows) {
            if (values.contains(name) && !py::isinstance(values[name], real)) numbers = false;
        }
        py::list column;
        for (const py::dict& values : rows) {
            if (!values.contains(name))
                column.append(py::none());
            else if (numbers)
                column.append(values[name]);
            else
                column.append(py::str(values[name]));
        }
        columns[name] = pd.attr("Series")(column, "index"_a = record.attr("index")).attr("infer_objects")();
    }
    py::object frame = pd.attr("DataFrame")(columns, "index"_a = record.attr("index"));
    frame.attr("__setitem__")(kTest, test);
    frame.attr("__setitem__")(kTrain, train);
    frame.attr("__setitem__")(kGap, train - test);
    return {frame, names};
}

// Most tick intervals on the axis of one parameter: its count of distinct
// values, at least 2 and at most kTicksNum.
int ticks_num(const py::object& column) {
    const long long n = py::cast<long long>(column.attr("nunique")());
    if (n > kTicksNum) return kTicksNum;
    if (n < 2) return 2;
    return static_cast<int>(n);
}

// The mean of `score` per distinct value of `param` (ascending), rounded to 4
// decimals as numpy rounds; the best mean (highest, or lowest) and the value
// where it first occurs, so that a tie goes to the smallest value.
std::pair<py::object, py::object> best_mean(const py::object& frame, const py::object& param, const char* score,
                                            bool highest) {
    py::object means = frame.attr("groupby")(param, "sort"_a = true).attr("__getitem__")(score).attr("mean")();
    ArrayF64 values = as_f64(means);
    py::list keys = means.attr("index").attr("tolist")();
    py::object at = py::none();
    double best = std::nan("");
    for (py::ssize_t i = 0; i < values.size(); ++i) {
        const double v = std::nearbyint(values.data()[i] * 1e4) / 1e4;
        if (std::isnan(v)) continue;
        if (std::isnan(best) || (highest ? v > best : v < best)) {
            best = v;
            at = keys[static_cast<std::size_t>(i)];
        }
    }
    return {py::float_(best), at};
}

// The two marks of a parameter's diagonal cell: the best mean validation
// score and the smallest mean gap, each with the value where it occurs.
struct Marks {
    py::object top, top_at, low, low_at;
};

// The marks of every parameter, found before anything is drawn: a search
// whose fits all failed (scikit-learn records NaN for a failed fit) has no
// best value to mark, which is a ValueError naming the score, rather than
// an error of the arithmetic of the marks halfway through the figure.
std::vector<Marks> marks_of(const ParamTable& t) {
    auto no_score = [&](const char* score) {
        return !py::bool_(t.frame.attr("__getitem__")(score).attr("notna")().attr("any")());
    };
    // The score read from `sources`, none of them empty, beside no value of
    // this parameter; or one of the record's own columns with no score.
    auto missing = [&](const py::object& param, std::initializer_list<const char*> sources, const char* score) {
        for (const char* own : sources) {
            if (no_score(own)) raise(PyExc_ValueError, msgf("4701", py::repr(py::str(own)), py::len(t.frame)));
        }
        raise(PyExc_ValueError, msgf("4702", py::repr(param), py::repr(py::str(score))));
    };
    std::vector<Marks> marks;
    for (py::handle name : t.names) {
        py::object param = py::reinterpret_borrow<py::object>(name);
        auto [top, top_at] = best_mean(t.frame, param, kTest, true);
        if (top_at.is_none()) missing(param, {kTest}, kTest);
        auto [low, low_at] = best_mean(t.frame, param, kGap, false);
        if (low_at.is_none()) missing(param, {kTest, kTrain}, kGap);
        marks.push_back({top, top_at, low, low_at});
    }
    return marks;
}

double tick_step(const py::object& ticks) {
    ArrayF64 t = as_f64(ticks);
    return t.size() >= 2 ? t.data()[1] - t.data()[0] : 0.0;
}

// The place of a parameter's value on the x axis of its diagonal cell: a
// number is its own place; any other value (a text, drawn as a category) is
// where the axis put it.
py::object x_place(const py::object& ax, const py::object& value, bool numbers) {
    if (numbers) return value;
    return py::float_(py::cast<double>(ax.attr("xaxis").attr("convert_units")(value)));
}

void diagonal_cell(const py::object& ax, const ParamTable& t, const py::object& param, const Marks& marks,
                   std::size_t r, std::size_t size, const py::object& stats) {
    py::object sns = extra_library("seaborn", "param_plot");
    py::object locator = py::module_::import("matplotlib.ticker").attr("MaxNLocator");
    py::object lineplot = sns.attr("lineplot");

    // 1-2. The two scores on the left axis, the gap on a twin on the right.
    lineplot("data"_a = t.frame, "x"_a = param, "y"_a = kTest, "color"_a = "r", "label"_a = kTest,
             "errorbar"_a = stats, "ax"_a = ax);
    lineplot("data"_a = t.frame, "x"_a = param, "y"_a = kTrain, "color"_a = "lightcoral", "label"_a = kTrain,
             "errorbar"_a = stats, "ax"_a = ax);
    py::object twin = ax.attr("twinx")();
    lineplot("data"_a = t.frame, "x"_a = param, "y"_a = kGap, "color"_a = "b", "marker"_a = "o",
             "linestyle"_a = "--", "errorbar"_a = py::none(), "label"_a = kGap, "ax"_a = twin);

    // 3. One legend, in the first row, holding the entries of both axes.
    for (const py::object& a : {ax, twin}) {
        py::object legend = a.attr("get_legend")();
        if (!legend.is_none()) legend.attr("remove")();
    }
    if (r == 0) {
        py::tuple left = ax.attr("get_legend_handles_labels")();
        py::tuple right = twin.attr("get_legend_handles_labels")();
        ax.attr("legend")(left[0] + right[0], left[1] + right[1]);
        ax.attr("xaxis").attr("tick_top")();
        ax.attr("xaxis").attr("set_label_position")("top");
        ax.attr("set_xlabel")(param);
    } else if (r == size - 1) {
        ax.attr("set_xlabel")(param);
    }

    // 4-5. Labels and colours.
    ax.attr("set_ylabel")("");
    twin.attr("set_ylabel")("");
    twin.attr("set_xlabel")("");
    ax.attr("tick_params")("axis"_a = "y", "labelcolor"_a = "r");
    twin.attr("tick_params")("axis"_a = "y", "labelcolor"_a = "b");
    ax.attr("grid")(true);

    // 6-7. The best mean validation score and the smallest mean gap.
    const py::object &top = marks.top, &top_at = marks.top_at, &low = marks.low, &low_at = marks.low_at;

    // 8-9. Ticks, and the steps between them. Values that are not numbers
    // stand at whole places, one category each: ticks between them would
    // carry the name of the nearest.
    py::object column = t.frame.attr("__getitem__")(param);
    const bool numbers = py::cast<bool>(pandas().attr("api").attr("types").attr("is_numeric_dtype")(column));
    ax.attr("xaxis").attr("set_major_locator")(locator(ticks_num(column), "integer"_a = !numbers));
    ax.attr("yaxis").attr("set_major_locator")(locator(kTicksNum));
    twin.attr("yaxis").attr("set_major_locator")(locator(kTicksNum));
    const double dx = tick_step(ax.attr("get_xticks")());
    const double dy = tick_step(ax.attr("get_yticks")());
    const double dy2 = tick_step(twin.attr("get_yticks")());

    // 10-11. The two marks, each pointing at its value's place on the x axis.
    const py::object top_x = x_place(ax, top_at, numbers), low_x = x_place(ax, low_at, numbers);
    py::str max_text = py::str("* Max=") + py::str(top) + py::str(" on ") + py::str(top_at);
    ax.attr("annotate")(max_text, "xy"_a = py::make_tuple(top_x, top),
                        "xytext"_a = py::make_tuple(top_x - py::float_(0.8 * dx), top + py::float_(1.5 * dy)),
                        "color"_a = "r", "arrowprops"_a = py::dict("facecolor"_a = "red"));
    py::str min_text = py::str("* Min=") + py::str(low) + py::str(" on ") + py::str(low_at);
    twin.attr("annotate")(min_text, "xy"_a = py::make_tuple(low_x, low),
                          "xytext"_a = py::make_tuple(low_x + py::float_(0.8 * dx), low + py::float_(1.5 * dy2)),
                          "color"_a = "b", "arrowprops"_a = py::dict("facecolor"_a = "b"));

    // 12. Rows between the first and the last carry no x label.
    if (r != 0 && r != size - 1) ax.attr("set_xlabel")("");
}

// A heat map of the mean of `score` over pairs (row parameter, column
// parameter), each parameter's values in ascending order; pairs without a
// candidate stay empty.
void heat_cell(const py::object& ax, const ParamTable& t, const py::object& row_param, const py::object& col_param,
               const char* score, const char* cmap) {
    py::list by;
    by.append(row_param);
    by.append(col_param);
    py::object means =
        t.frame.attr("groupby")(by, "sort"_a = true).attr("__getitem__")(score).attr("mean")().attr("unstack")();
    // Every value of either parameter gets its row or column, paired or not.
    auto values_of = [&](const py::object& param) {
        py::object column = t.frame.attr("__getitem__")(param);
        return pandas().attr("Index")(column.attr("dropna")().attr("unique")(), "name"_a = param).attr("sort_values")();
    };
    means = means.attr("reindex")("index"_a = values_of(row_param), "columns"_a = values_of(col_param));
    py::dict font("size"_a = 7, "style"_a = "oblique", "weight"_a = 1000, "stretch"_a = "ultra-expanded",
                  "variant"_a = "small-caps");
    py::object sns = extra_library("seaborn", "param_plot");
    sns.attr("heatmap")(means, "cmap"_a = cmap, "annot"_a = true, "annot_kws"_a = font, "linewidths"_a = 0,
                        "cbar"_a = false, "xticklabels"_a = "auto", "ax"_a = ax);
}

void clear_y_ticks(const py::object& ax) {
    ax.attr("set_yticks")(py::list());
    ax.attr("set_ylabel")("");
}

void param_plot(py::object cv_results_, py::object figsize, py::object stats) {
    extra_library("seaborn", "param_plot");
    ParamTable t = param_table(cv_results_);
    const std::size_t size = t.names.size();
    if (size == 0) return;
    const std::vector<Marks> marks = marks_of(t);

    py::object plt = py::module_::import("matplotlib.pyplot");
    py::tuple made = plt.attr("subplots")(size, size, "figsize"_a = figsize, "squeeze"_a = false);
    py::object axes = made[1];
    for (std::size_t r = 0; r < size; ++r) {
        for (std::size_t c = 0; c < size; ++c) {
            py::object ax = axes[py::make_tuple(r, c)];
            py::object row_param = t.names[r], col_param = t.names[c];
            if (r == c) {
                diagonal_cell(ax, t, row_param, marks[r], r, size, stats);
            } else if (r < c) {
                // Above the diagonal: the gap.
                heat_cell(ax, t, row_param, col_param, kGap, "crest");
                if (r == 0) {
                    ax.attr("xaxis").attr("tick_top")();
                    ax.attr("xaxis").attr("set_label_position")("top");
                    ax.attr("set_xlabel")(col_param);
                } else {
                    ax.attr("set_xlabel")("");
                }
                if (c == size - 1) {
                    ax.attr("set_ylabel")(row_param);
                    ax.attr("yaxis").attr("tick_right")();
                    ax.attr("yaxis").attr("set_label_position")("right");
                } else {
                    clear_y_ticks(ax);
                }
            } else {
                // Below the diagonal: the validation score.
                heat_cell(ax, t, row_param, col_param, kTest, "flare");
                if (c == 0) {
                    ax.attr("set_ylabel")(row_param);
                } else {
                    clear_y_ticks(ax);
                }
                ax.attr("set_xlabel")(r == size - 1 ? col_param : py::str(""));
            }
        }
    }
}

}  // namespace

void register_plot(py::module_& m) {
    m.def("param_plot", &param_plot, "cv_results_"_a, "figsize"_a = py::make_tuple(10, 10), "stats"_a = "pi",
          "param_plot(cv_results_, figsize=(10, 10), stats='pi')\n\n"
          "Draws a search record holding 'params', 'mean_test_score' and 'mean_train_score' (the form of\n"
          "scikit-learn's cv_results_) as a grid with one row and one column per hyper-parameter: on the\n"
          "diagonal the mean validation and training scores (error bars by `stats`, seaborn's errorbar)\n"
          "and their gap against the parameter, with the best score and the smallest gap marked; above\n"
          "it heat maps of the gap, below it of the validation score. The figure stays open as\n"
          "matplotlib's current figure; nothing is returned.");
}

}  // namespace quorvex::tree
