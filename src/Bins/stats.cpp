// The bin-statistics table of every variable of a data set (get_bins_stats)
// and the WOE / IV of one bin (_calc_woe, _calc_iv). Rows are labelled once,
// then the weighted counts run in core over the arrays.
#include <algorithm>
#include <cmath>

#include "Bins/bins.hpp"
#include "common/bin_match.hpp"
#include "common/binning_args.hpp"
#include "common/labels.hpp"
#include "common/target.hpp"
#include "core/binstats.hpp"
#include "core/numtext.hpp"

namespace quorvex::bins {

namespace {

// A count given to _calc_woe or _calc_iv as a number; TypeError naming it.
double as_double(py::handle v, const char* what) {
    if (PyUnicode_Check(v.ptr()) || PyBytes_Check(v.ptr())) raise(PyExc_TypeError, msgf("3173", what, py::repr(v)));
    double d = PyFloat_AsDouble(v.ptr());
    if (d == -1.0 && PyErr_Occurred()) {
        drop_error_unless_interrupt();
        raise(PyExc_TypeError, msgf("3173", what, py::repr(v)));
    }
    return d;
}

py::object np_float(double v) { return service("np").attr("float64")(v); }

py::object calc_woe(py::handle bin_event, py::handle all_event, py::handle bin_unevent, py::handle all_unevent) {
    return np_float(core::woe(as_double(bin_event, "bin_event"), as_double(all_event, "all_event"),
                              as_double(bin_unevent, "bin_unevent"), as_double(all_unevent, "all_unevent")));
}

py::object calc_iv(py::handle bin_event, py::handle all_event, py::handle bin_unevent, py::handle all_unevent) {
    auto guard = [](py::handle v, const char* what) {
        const double d = as_double(v, what);
        return d == 0.0 ? core::woe_zero_count : d;
    };
    double be = guard(bin_event, "bin_event"), ae = guard(all_event, "all_event");
    double bu = guard(bin_unevent, "bin_unevent"), au = guard(all_unevent, "all_unevent");
    double woe = as_double(service("_calc_woe")(be, ae, bu, au), "the WOE");
    return np_float((be / ae - bu / au) * woe);
}

// A bin's weighted count as the whole number the table shows; ValueError
// when the weights add up beyond the int64 range.
std::int64_t whole_count(double count) {
    if (!(std::fabs(count) < 0x1p63))
        raise(PyExc_ValueError, msgf("3172", "weight", py::str(core::number_text(count))));
    return static_cast<std::int64_t>(count);
}

// Counts of one variable's groups, turned into its table; `total` is the sum
// of the weights and `all_event` that of the weighted targets; `listed` is
// the bin list a numeric variable's rows were cut by (None for categories),
// as matching returned it, and `given` that list as the caller gave it.
// A bin's weighted count is kept as the weights make it (only the Quantity
// shown is rounded), so its share and the non-event total are taken of the
// total as it is too: with fractional weights the shares still add up to 1
// and a bin's non-event count is never more than the data set's.
py::object stats_table(const RowGroups& g, const py::object& listed, const py::object& given, const double* w,
                       const double* y, std::size_t n, bool categorical, double total, double all_event) {
    std::size_t k = g.bins.size();
    core::BinSums s;
    {
        py::gil_scoped_release free;
        s = core::count_bins(g.codes.data(), w, y, n, k, false);
    }
    std::vector<std::size_t> order;
    for (std::size_t j = 0; j < k; ++j)
        if (s.rows[j] > 0) order.push_back(j);
    // The IV adds the bins' terms in the order their first rows come.
    std::vector<std::size_t> by_first = order;
    std::stable_sort(by_first.begin(), by_first.end(), [&](std::size_t a, std::size_t b) { return s.first[a] < s.first[b]; });
    // Working order of categories, over the bins that hold rows: ascending
    // bin text (code-point order = UTF-8 byte order).
    if (categorical) {
        std::vector<std::string> texts;
        for (const auto& t : g.texts) texts.push_back(std::string(t));
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return texts[a] < texts[b]; });
    }

    std::vector<double> rate(k), woe(k), term(k);
    double all_unevent = total - all_event;
    double iv = 0.0;
    if (y) {
        for (std::size_t j : by_first) {
            double cnt = s.count[j], ev = s.event[j], un = cnt - ev;
            rate[j] = core::round_half_even(ev / (cnt == 0.0 ? 0.0001 : cnt), 4);
            woe[j] = core::round_half_even(core::woe(ev, all_event, un, all_unevent), 4);
            term[j] = core::iv_term(ev, all_event, un, all_unevent);
            if (std::isfinite(term[j])) iv += term[j];
        }
        iv = core::round_half_even(iv, 4);
    }
    if (categorical) {
        if (y) std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rate[a] < rate[b]; });
    } else {
        // By sort key over the text order; labels of values binned apart
        // that share a value in the order of the list they were cut by, so
        // that matching the table's rows again (WOE, points) gives every
        // value the bin that counted it: a label that took a value before a
        // combine bin sorting among the intervals that names it too stands
        // before that bin.
        order = numeric_row_order(g, listed, std::move(order), given);
    }

    std::size_t rows = order.size();
    py::list bins_cells;
    ArrayI64 quantity(rows);
    ArrayF64 distr(rows), unevent(rows), event(rows), rates(rows), woes(rows), ivs(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        std::size_t j = order[r];
        double cnt = s.count[j];
        bins_cells.append(own_bin(g.bins[j]));
        distr.mutable_at(r) = core::round_half_even(cnt / total, 4);
        if (y) {
            quantity.mutable_at(r) = whole_count(std::nearbyint(cnt));
            event.mutable_at(r) = s.event[j];
            unevent.mutable_at(r) = cnt - s.event[j];
            rates.mutable_at(r) = rate[j];
            woes.mutable_at(r) = woe[j];
            ivs.mutable_at(r) = iv;
        } else {
            quantity.mutable_at(r) = whole_count(std::trunc(cnt));
        }
    }
    py::dict columns;
    columns[msg("Bins")] = pandas().attr("Series")(bins_cells, "dtype"_a = "object");
    columns[msg("Quantity")] = quantity;
    columns[msg("Distribution")] = distr;
    if (y) {
        columns[msg("Unevent")] = unevent;
        columns[msg("Event")] = event;
        columns[msg("Event rate")] = rates;
        columns["woe"] = woes;
        columns["IV"] = ivs;
    }
    py::object frame = pandas().attr("DataFrame")(columns);
    frame.attr("index") = pandas().attr("RangeIndex")(1, rows + 1);
    return frame;
}

py::dict get_bins_stats(py::object X, py::object y, py::object bins, py::object weight, py::object sync_bins,
                        py::object y_label) {
    require_table(X, "X");
    require_variable_mapping(bins, "bins");
    require_y_label(y_label);
    // Weights the caller gives must give some row a weight above 0; a
    // caller given none counts every row (a table of no rows too).
    const WeightRules rules = weight.is_none() ? kCountWeights : kCallWeights;
    if (weight.is_none()) weight = unit_weights(X.attr("index"));
    // Checked before the caller's Series takes its new name, so that a
    // message names the column it had.
    ArrayF64 w = checked_weights(aligned_rows(weight, X, "weight", "X"), "weight", rules);
    if (is_series(weight)) weight.attr("name") = "__weight";
    std::size_t n = static_cast<std::size_t>(w.size());
    bool with_target = !y.is_none();
    ArrayF64 target(0);
    if (with_target) {
        py::object lined = aligned_rows(y, X, "y", "X");
        target = quorvex::recode_target(lined, y_label, service("trans_y"));
        require_target(target, lined, "y", kBinnedTarget);
    }
    double total = 0.0, total_event = 0.0;
    {
        py::gil_scoped_release free;
        std::vector<std::int64_t> none(n, -1);
        core::BinSums all = core::count_bins(none.data(), w.data(), with_target ? target.data() : nullptr, n, 0);
        total = all.total_weight;
        total_event = all.total_event;
    }
    bool sync = py::bool_(sync_bins);
    require_unique_columns(X, "X", bins);

    // Every variable's bins are judged to be a list of labels before any is
    // counted (or written back).
    std::vector<std::pair<py::object, py::object>> binned;
    for (py::handle col : X.attr("columns")) {
        if (!py::bool_(bins.attr("__contains__")(col))) continue;
        py::object var_bins = bins[col];
        if (var_bins.is_none()) continue;
        noted([&] { labels::require_bin_list(var_bins, "bins[" + py::repr(col).cast<std::string>() + "]"); },
              [&] { return msgf("4820", col); });
        binned.emplace_back(py::reinterpret_borrow<py::object>(col), var_bins);
    }

    py::dict result;
    py::object is_cate_bins = service("is_cate_bins");
    for (const auto& [col, var_bins] : binned) {
        py::object column = X[col];
        const std::string what = "X[" + py::repr(col).cast<std::string>() + "]";
        bool categorical = py::bool_(is_cate_bins(var_bins));
        // Interval bins are judged where our own matcher meets them (cut_rows).
        // Other lists are judged here: intervals among category sets fail the
        // sort as cut_by_bins fails, without the variable, which the note names.
        if (categorical || !originals().service_own("cut_by_bins"))
            noted([&] { matching::require_sound_bins(var_bins, py::str(what)); }, [&] { return msgf("4820", col); });
        RowGroups groups;
        py::object listed = py::none();
        if (categorical) {
            groups = group_categories(column, var_bins);
        } else {
            CutRows cut = cut_rows(column, var_bins, what);
            if (sync && cut.changed) bins[col] = cut.bins;
            groups = std::move(cut.groups);
            listed = cut.bins;
        }
        // An iterator is read once, by the matching: its order is the one matching returned.
        const py::object given = categorical || PyIter_Check(var_bins.ptr()) ? py::object(py::none()) : var_bins;
        result[col] = stats_table(groups, listed, given, w.data(),
                                  with_target ? target.data() : nullptr, n, categorical, total, total_event);
    }
    return result;
}

}  // namespace

void register_stats(py::module_& m) {
    m.def("get_bins_stats", &get_bins_stats, "X"_a, "y"_a = py::none(), "bins"_a = py::dict(),
          "weight"_a = py::none(), "sync_bins"_a = true, "y_label"_a = py::none(),
          "Bin statistics: a dict variable -> DataFrame for every column of X that `bins` (variable ->\n"
          "bins) names, in X's column order, one row per bin numbered from 1: 'Bins', 'Quantity',\n"
          "'Distribution' and, with a target y, 'Unevent', 'Event', 'Event rate', 'woe' and 'IV' (the\n"
          "variable's total on every row); counts weighted by `weight`, ratios rounded to 4 places.\n"
          "A numeric variable's rows run by bin sort key, then bin text; labels of values binned apart\n"
          "that share a value (directly or through a chain of them) take the places they hold there in\n"
          "the order of its bins, the order in which they take their values; one that takes a value\n"
          "before a combine bin holding an interval that names it too stands just before that bin.\n"
          "Outer intervals widen to the data and '{None}' is added for missing values no bin takes;\n"
          "with sync_bins the widened lists are written back into `bins`.");
    m.def("_calc_iv", &calc_iv, "bin_event"_a, "all_event"_a, "bin_unevent"_a, "all_unevent"_a,
          "IV term of one bin: (event share - non-event share) * WOE, zero counts taken as 0.001.");
    m.def("_calc_woe", &calc_woe, "bin_event"_a, "all_event"_a, "bin_unevent"_a, "all_unevent"_a,
          "WOE of one bin: ln(event share / non-event share), zero counts taken as 0.001.");
}

}  // namespace quorvex::bins
