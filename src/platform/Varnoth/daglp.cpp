// DAGLP: the path of greatest total weight through an edge table
// {(from node, to node): weight}. The search runs from the from-node of the
// table's first entry to the to-node of its last entry; for the tables of the
// equal-frequency cutter these are the first value and the end marker.
#include "common/toolkit.hpp"
#include "core/cutgraph.hpp"

namespace quorvex::varnoth {

namespace {

py::object daglp_init(py::object self, py::object tables) {
    if (!has_attr(tables, "items")) raise(PyExc_ValueError, msgf("3022", py::repr(tables)));
    py::dict ids;        // node -> id, in order of first appearance
    py::list node_objs;  // id -> node
    std::vector<std::int64_t> from, to;
    std::vector<double> weight;
    auto id_of = [&](py::handle node) -> std::int64_t {
        py::object found = ids.attr("get")(node);
        if (!found.is_none()) return found.cast<std::int64_t>();
        const auto id = static_cast<std::int64_t>(py::len(node_objs));
        ids[node] = py::int_(id);
        node_objs.append(node);
        return id;
    };
    for (py::handle item : tables.attr("items")()) {
        py::tuple kv = py::reinterpret_borrow<py::tuple>(item);
        py::object key = kv[0];
        if (!py::isinstance<py::tuple>(key) || py::len(key) != 2) raise(PyExc_ValueError, msgf("3021", py::repr(key)));
        py::tuple pair = py::reinterpret_borrow<py::tuple>(key);
        from.push_back(id_of(pair[0]));
        to.push_back(id_of(pair[1]));
        const double w = PyFloat_AsDouble(kv[1].ptr());
        if ((w == -1.0 && PyErr_Occurred()) || PyUnicode_Check(kv[1].ptr())) {
            drop_error_unless_interrupt();
            raise(PyExc_TypeError, msgf("3173", py::str("the weight of edge {!r}").format(key), py::repr(kv[1])));
        }
        weight.push_back(w);
    }
    core::DagPath found;
    if (!from.empty()) {
        const std::int64_t start = from.front(), end = to.back();
        const std::size_t count = py::len(node_objs);
        py::gil_scoped_release nogil;
        found = core::dag_longest_path(count, from, to, weight, start, end);
    }
    if (found.cyclic) raise(PyExc_ValueError, msg("3020"));
    self.attr("done") = py::bool_(found.done);
    if (found.done) {
        py::list path;
        for (std::int64_t id : found.path) path.append(node_objs[static_cast<std::size_t>(id)]);
        self.attr("max_full_path") = path;
    } else {
        self.attr("max_full_path") = py::none();
    }
    return py::none();
}

}  // namespace

void register_daglp(py::module_& m) {
    ClassBuilder(m, "DAGLP",
                 "Greatest-weight path through an edge table {(from, to): weight}, from the from-node of its\n"
                 "first entry to the to-node of its last entry. `done` tells whether such a path exists;\n"
                 "`max_full_path` lists its nodes, both ends included (None when there is none).")
        .def("__init__", &daglp_init, "tables"_a);
}

}  // namespace quorvex::varnoth
