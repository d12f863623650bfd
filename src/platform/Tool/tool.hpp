// Helpers shared by the Tool area files.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex::tool {

// The areas of the module, registered in this order by module.cpp.
void register_counts(py::module_& m);
void register_special(py::module_& m);
void register_series(py::module_& m);
void register_path(py::module_& m);
void register_proba(py::module_& m);
void register_load(py::module_& m);
void register_groups(py::module_& m);

// x itself when it is a Series, else pandas.Series(x).
py::object as_series(py::handle x);

// The weight of every row of the Series s: ones for None, else the weights
// lined up with s's rows (aligned_rows) and checked to be finite.
ArrayF64 row_weights(py::handle weight, py::handle s);

// values.groupby(keys, dropna=False) summed, sorted by key where the keys order.
py::object grouped(py::handle values, py::handle keys);

}  // namespace quorvex::tool
