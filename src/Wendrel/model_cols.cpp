// _model_cols: the variables a fitted estimator of this module uses.
#include "Wendrel/wendrel.hpp"

namespace quorvex::wendrel {

void register_model_cols(py::module_& m) {
    m.def("_model_cols", [](py::object model) { return py::list(model.attr("coef_").attr("index")); }, "model"_a,
          "The variables of a fitted estimator of this module, in its coefficients' order (the index of\n"
          "coef_).");
}

}  // namespace quorvex::wendrel
