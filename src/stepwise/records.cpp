/*
 * Builds the objects a stepwise fit returns besides its model: checked settings, round records,
 * removal reasons and the round table. Each helper turns Python mappings or lists into pandas
 * objects of object dtype.
 */
#include "stepwise/records.hpp"

#include "common/workbook.hpp"

namespace quorvex::stepwise {

void require_results_save(const py::object& path) {
    if (path.is_none()) return;
    if (!py::isinstance<py::str>(path) && !has_attr(path, "__fspath__"))
        raise(PyExc_TypeError, msgf("3713", py::repr(path)));
    require_workbook_path(path, "results_save");
}

py::object own_default(py::handle given, py::handle shared_default) {
    // The test is identity, not equality, and the fresh instance has the default's own type.
    if (given.is(shared_default)) return py::type::of(shared_default)();
    return py::reinterpret_borrow<py::object>(given);
}

py::object record_series(const py::dict& entries) {
    py::list keys, values;
    for (auto item : entries) {
        keys.append(item.first);
        values.append(item.second);
    }
    return pandas().attr("Series")(values, "index"_a = keys, "dtype"_a = "object");
}

py::object reason_series(py::handle reasons) {
    // The object array is filled item by item, so each reason list is stored as one element
    // instead of being read as nested array data.
    py::object values = numpy().attr("empty")(py::len(reasons), "dtype"_a = "object");
    py::list labels;
    py::ssize_t k = 0;
    for (auto item : py::reinterpret_borrow<py::dict>(reasons)) {
        labels.append(item.first);
        values.attr("__setitem__")(k++, item.second);
    }
    py::object index = pandas().attr("Index")(labels, "dtype"_a = "object");
    return pandas().attr("Series")(values, "index"_a = index, "name"_a = msg("0109"), "dtype"_a = "object");
}

py::str joined_names(py::handle names) {
    py::list texts;
    for (py::handle name : names) texts.append(py::str(name));
    return py::str(",").attr("join")(texts);
}

py::object round_table(const py::list& records) {
    py::object round = msg("Round");
    py::object table = pandas().attr("DataFrame")(records);
    // An empty record list yields a frame without columns, so one with a "Round" column is built
    // instead and set_index can still succeed.
    if (py::len(records) == 0) table = pandas().attr("DataFrame")("columns"_a = py::make_tuple(round));
    return table.attr("set_index")(round);
}

}  // namespace quorvex::stepwise
