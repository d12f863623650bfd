// Step 7, do_filter: the variable filter. Filter computes the indicators,
// removal reasons and intermediate tables of the candidate variables; with
// the pre-filter on, its indicators and reasons are folded in; the user rules
// then edit the removals and fill the keep reasons (used_cols). The four
// results go to the step file 7_filter.pkl.
#include "Brevant/brevant.hpp"
#include "flows/flows.hpp"

namespace quorvex::brevant {

namespace {

constexpr const char* kResults[] = {"col_indices", "filtered_cols", "filters_middle_data", "used_cols"};

// The pre-filter's indicators and reasons (step 3), present whenever the
// pre-filter is on. A step file of step 3 written with the pre-filter off
// restores them absent: step 3 has to run again.
std::pair<py::object, py::object> pre_filter_results(const py::object& self) {
    py::object indices = attr_or(self, "fore_col_indices", py::none());
    py::object filtered = attr_or(self, "fore_filtered_cols", py::none());
    if (indices.is_none() || filtered.is_none()) raise(PyExc_ValueError, msg("3534"));
    return {indices, filtered};
}

void do_filter(py::object self) {
    Gate gate = step_gate(self, "FILTER_STEP", "0127", "0021");
    if (gate.mode == Mode::skip) return;
    py::str path = step_path(self, gate.number, "_filter.pkl");
    if (gate.mode == Mode::restore) {
        std::vector<py::object> results =
            unpacked(restore_step(self, gate.number, "_filter.pkl", flows::Kept::four), 4);
        for (std::size_t k = 0; k < 4; ++k) self.attr(kResults[k]) = results[k];
        return;
    }
    const bool fore = fore_filter_on(self);
    std::pair<py::object, py::object> pre;
    if (fore) pre = pre_filter_results(self);

    py::object result = service("Filters")(self);
    py::object col_indices = result.attr("col_indices");
    if (fore) flows::merge_indicators(col_indices, pre.first);
    self.attr("col_indices") = col_indices;
    py::object filtered_cols = result.attr("filtered_cols");
    if (fore) flows::merge_reasons(filtered_cols, pre.second);
    self.attr("filtered_cols") = filtered_cols;
    self.attr("filters_middle_data") = result.attr("filters_middle_data");

    service("user_del")(self);
    self.attr("used_cols") = py::dict();
    for (const char* rule : {"user_save", "user_set", "user_del_groups", "user_save_groups"}) service(rule)(self);

    py::tuple stored(4);
    for (std::size_t k = 0; k < 4; ++k) stored[k] = self.attr(kResults[k]);
    write_step_file(path, stored);
}

}  // namespace

void register_filter_step(ClassBuilder& flow) {
    flow.def("do_filter", &do_filter,
             "Step 7: the variable filter through Filter, with the pre-filter's indicators and reasons\n"
             "folded in and the user rules applied (col_indices, filtered_cols, filters_middle_data,\n"
             "used_cols; 7_filter.pkl).");
}

}  // namespace quorvex::brevant
