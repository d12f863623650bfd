// _Bin_Path: the record of one path of the optimal-binning search.
#include "common/toolkit.hpp"
#include "platform/Tool/tool.hpp"

namespace quorvex::tool {

namespace {

void bin_path_init(py::object self, py::object path, py::object sum_iv, py::object last_y_mean) {
    self.attr("path") = path;
    self.attr("sum_iv") = sum_iv;
    self.attr("last_y_mean") = last_y_mean;
}

py::str bin_path_repr(py::object self) {
    return py::str("_Bin_Path(path={!r}, sum_iv={!r}, last_y_mean={!r})")
        .format(self.attr("path"), self.attr("sum_iv"), self.attr("last_y_mean"));
}

}  // namespace

void register_path(py::module_& m) {
    // Records hash by identity, so pending paths can be held in a set.
    ClassBuilder(m, "_Bin_Path", "One search path: its cut values, summed IV and the event rate of its last bin.")
        .def("__init__", &bin_path_init, "path"_a, "sum_iv"_a = 0, "last_y_mean"_a = py::none())
        .def("__repr__", &bin_path_repr);
}

}  // namespace quorvex::tool
