#include "common/kinds.hpp"

namespace quorvex {

bool is_mapping(py::handle value) {
    static py::object* mapping = new py::object(py::module_::import("collections.abc").attr("Mapping"));
    return py::isinstance(value, *mapping);
}

bool is_real_number(py::handle value) {
    static py::object* real = new py::object(py::module_::import("numbers").attr("Real"));
    return py::isinstance(value, *real);
}

}  // namespace quorvex
