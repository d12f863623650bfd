// Variable groups written into variable names, read with a group format such
// as "_g" ("x1_group1") or "g##" ("group1##x1").
#include "core/xgroup.hpp"
#include "platform/Tool/tool.hpp"

namespace quorvex::tool {

namespace {

// (separator, position): position -1 when the group name follows the last
// separator, 0 when it precedes the first.
py::tuple get_gsplit_gindex(py::handle format) {
    std::optional<core::GroupFormat> parsed;
    if (py::isinstance<py::str>(format)) parsed = core::parse_group_format(format.cast<std::string>());
    if (!parsed) raise(PyExc_ValueError, msgf("3280", py::repr(format)));
    return py::make_tuple(py::str(parsed->separator), py::int_(parsed->first ? 0 : -1));
}

// The group of one variable name, None when it holds no separator (or is
// not a text).
py::object parse_x_group(py::handle name, py::handle gsplit, py::handle gindex) {
    if (!py::isinstance<py::str>(gsplit) || py::len(gsplit) == 0) raise(PyExc_ValueError, msgf("3283", py::repr(gsplit)));
    const bool first = gindex.equal(py::int_(0)), last = gindex.equal(py::int_(-1));
    if (!first && !last) raise(PyExc_ValueError, msgf("3282", py::repr(gindex)));
    if (!py::isinstance<py::str>(name)) return py::none();
    const std::string text = name.cast<std::string>(), separator = gsplit.cast<std::string>();
    auto group = core::group_of(text, separator, first);
    if (!group) return py::none();
    return py::str(std::string(*group));
}

}  // namespace

void register_groups(py::module_& m) {
    m.def("get_gsplit_gindex", &get_gsplit_gindex, "X_group_format"_a,
          "The separator and the side of the group name in a group format: \"_g\" ->\n"
          "(\"_\", -1), the group after the last separator; \"g##\" -> (\"##\", 0), the group\n"
          "before the first. ValueError unless \"g\" stands at exactly one end and the\n"
          "rest is a separator without \"g\".");
    m.def("parse_x_group", &parse_x_group, "name"_a, "gsplit"_a, "gindex"_a,
          "The group of a variable name: the piece after the last separator (gindex -1)\n"
          "or before the first (gindex 0); None when the name holds no separator.");
}

}  // namespace quorvex::tool
