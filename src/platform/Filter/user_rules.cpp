// The user's rules over the filter results (variables kept, removed, fixed,
// and groups of them). They edit the results of the variable filter, which
// comes with step 7 of the flow.
#include "platform/Filter/filter.hpp"

namespace quorvex::filter {

void not_built(const char* what, int step) { raise(PyExc_NotImplementedError, msgf("3390", what, step)); }

namespace {
constexpr int kFilterStep = 7;
}

void register_user_rules(py::module_& m) {
    m.def("user_save", [](py::object) { not_built("user_save", kFilterStep); }, "flow"_a,
          "Keeps the variables of the flow's user_save in its filter results.");
    m.def("user_del", [](py::object) { not_built("user_del", kFilterStep); }, "flow"_a,
          "Removes the variables of the flow's user_del from its filter results.");
    m.def("user_set", [](py::object, py::object) { not_built("user_set", kFilterStep); }, "flow"_a,
          "is_rej"_a = false, "Fixes the flow's variables to its user_set.");
    m.def("user_del_groups", [](py::object, py::object) { not_built("user_del_groups", kFilterStep); }, "flow"_a,
          "is_rej"_a = false, "Removes the variable groups of the flow's user_del_groups.");
    m.def("user_save_groups", [](py::object, py::object) { not_built("user_save_groups", kFilterStep); },
          "flow"_a, "is_rej"_a = false, "Keeps the variable groups of the flow's user_save_groups.");
}

}  // namespace quorvex::filter
