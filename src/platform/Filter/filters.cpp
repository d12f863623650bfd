// Filters: the indicator tables and removal reasons of the flow's variables.
#include "platform/Filter/filter.hpp"

namespace quorvex::filter {

namespace {

constexpr int kForeFilterStep = 3;

py::object filters(py::object /*flow*/, py::object /*is_fore*/, py::object /*is_rej*/) {
    not_built("Filters", kForeFilterStep);
}

}  // namespace

void register_filters(py::module_& m) {
    m.def("Filters", &filters, "flow"_a, "is_fore"_a = false, "is_rej"_a = false,
          "The indicators (col_indices), removal reasons (filtered_cols) and intermediate tables\n"
          "(filters_middle_data) of the flow's variables.");
}

}  // namespace quorvex::filter
