// What loading Wendrel binds: numpy, pandas, the statsmodels models, scipy's
// stats, Index's VIF and SCORERS, Tool's target and group helpers and the
// message mapping. A missing module or name stops the module from loading.
#include "Wendrel/wendrel.hpp"

namespace quorvex::wendrel {

void bind_names(py::module_& m) {
    m.attr("np") = py::module_::import("numpy");
    m.attr("pd") = py::module_::import("pandas");
    m.attr("sm") = py::module_::import("statsmodels.api");
    bind_from(m, "statsmodels.api", {"Logit", "OLS", "WLS", "GLM", "add_constant", "families"});
    bind_from(m, "scipy", {"stats"});
    bind_from(m, "quorvex.Index", {"VIF", "SCORERS"});
    bind_from(m, "quorvex.Tool", {"trans_y", "parse_x_group", "get_gsplit_gindex"});
    bind_from(m, "quorvex.Glosset", {"Glosset"});
}

}  // namespace quorvex::wendrel
