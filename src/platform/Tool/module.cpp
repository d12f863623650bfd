// quorvex.Tool: general helpers shared by every module (weighted value counts,
// special-value handling, Series construction, target recoding, ...).
#include "platform/Tool/registry.hpp"

namespace quorvex::tool {

std::vector<AreaFn>& areas() {
    static std::vector<AreaFn> list;
    return list;
}

}  // namespace quorvex::tool

PYBIND11_MODULE(Tool, m, pybind11::mod_gil_not_used()) {
    m.doc() = "General helpers shared by every module.";
    quorvex::bind_messages();
    for (auto fn : quorvex::tool::areas()) fn(m);
}
