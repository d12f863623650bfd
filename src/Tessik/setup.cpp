// What loading Tessik binds: the statsmodels models (GLM with the Binomial
// family and its logit link, the api module for OLS, WLS and add_constant),
// numpy, pandas, Index's KS, VIF and SCORERS, the process pool and manager,
// scipy's stats, Tool's trans_y, the message mapping and threadpoolctl's BLAS
// thread limit. A missing module or name stops the module from loading.
#include "Tessik/tessik.hpp"

namespace quorvex::tessik {

void bind_names(py::module_& m) {
    bind_from(m, "statsmodels.api", {"GLM"});
    bind_from(m, "statsmodels.genmod.families", {"Binomial"});
    // The link class itself: its lowercase alias is deprecated.
    m.attr("logit") = py::module_::import("statsmodels.genmod.families.links").attr("Logit");
    m.attr("sm") = py::module_::import("statsmodels.api");
    m.attr("np") = py::module_::import("numpy");
    m.attr("pd") = py::module_::import("pandas");
    bind_from(m, "quorvex.Index", {"KS", "VIF", "SCORERS"});
    bind_from(m, "multiprocessing", {"Pool", "Manager"});
    bind_from(m, "scipy", {"stats"});
    bind_from(m, "quorvex.Tool", {"trans_y"});
    bind_from(m, "quorvex.Glosset", {"Glosset"});
    bind_from(m, "threadpoolctl", {"threadpool_limits"});
}

}  // namespace quorvex::tessik
