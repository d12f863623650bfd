/*
 * Folds the pre-filter's and the model's verdicts into the filter's tables. Indicator Series grow
 * by a row for each variable they lack. Reason texts are joined by newlines, with the pre-filter's
 * text first and the model's last.
 */
#include "flows/filter_merges.hpp"

#include "flows/slices.hpp"

namespace quorvex::flows {

void merge_indicators(const py::object& col_indices, const py::object& fore_indices) {
    std::vector<std::pair<py::object, py::object>> pairs;
    // Every Series is fetched before any is changed, so a missing key raises before a single row
    // is written.
    for (const auto& [key, fore] : items_of(fore_indices)) pairs.emplace_back(col_indices[key], fore);
    for (auto& [series, fore] : pairs) {
        py::object known = series.attr("index");
        py::object loc = series.attr("loc");
        for (const auto& [var, value] : items_of(fore)) {
            if (known.contains(var)) continue;
            loc[var] = value;
            // Adding a row through loc gives the Series a new index, so known is read again to
            // stay current.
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
    // An empty user_set counts as no user_set.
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
    // A variable that already has a keep reason keeps it unchanged.
    for (py::handle var : in_model)
        if (!used_cols.contains(var)) used_cols[var] = msg("2023");
}

}  // namespace quorvex::flows
