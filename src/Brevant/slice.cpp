// _get_Xyw: one data set, or every data set of a use, cut into the candidate
// variables X, the target y and the three weights (sample, fit, measure);
// the flows' shared slice (flows/slices) on Brevant's constants.
#include "Brevant/brevant.hpp"
#include "flows/flows.hpp"

namespace quorvex::brevant {

namespace {

py::tuple get_xyw(py::object self, py::object data_use, py::object data_name, py::object cols, py::object ex_cols,
                  py::object varType, py::object is_woe) {
    return flows::get_xyw("quorvex.Brevant", self, data_use, data_name, cols, ex_cols, varType, is_woe, true);
}

}  // namespace

void register_slice(ClassBuilder& flow) {
    flow.def("_get_Xyw", &get_xyw, "data_use"_a, "data_name"_a = py::none(), "cols"_a = py::none(),
             "ex_cols"_a = py::none(), "varType"_a = py::none(), "is_woe"_a = false,
             "(X, y, sample_weight, fit_weight, measure_weight) of one data set; without a data name the\n"
             "same five as mappings by data name over every data set of the use (a weight mapping is\n"
             "None until some data set has that weight).");
}

}  // namespace quorvex::brevant
