// _x1Bin._calc_data_info: the weighted counts and shares of every value of
// the variable, with and without the special values, and the event totals.
#include "Bins/optbin.hpp"

namespace quorvex::bins {

py::object x1bin_calc_data_info(py::object self) {
    py::object count = name("value_counts_weight"), spec_del = name("_spec_del");
    py::object x = self.attr("x"), y = self.attr("y"), w = self.attr("weight"), groups = self.attr("spec_value");
    py::tuple all_rows = count(x, w);
    py::object cnt_isv = all_rows[0], distr_isv = all_rows[1];
    py::object is_event = y.attr("__eq__")(1);
    py::object cnt_isvy = py::tuple(count(x[is_event], w[is_event]))[0];
    // The entries of a table whose value no group covers; the counts and the
    // shares share one index, so its selection is made once.
    py::object last_index = py::none(), last_mask;
    auto outside = [&](const py::object& table) {
        py::object index = table.attr("index");
        if (!index.is(last_index)) {
            py::object kept = spec_del(pandas().attr("Series")(index, "dtype"_a = index.attr("dtype")), groups);
            last_mask = index.attr("isin")(kept);
            last_index = index;
        }
        return table[last_mask];
    };
    self.attr("cnt_isv") = cnt_isv;
    self.attr("distr_isv") = distr_isv;
    self.attr("cnt_isvy") = cnt_isvy;
    py::object cnt_esv = outside(cnt_isv);
    py::object distr_esv = outside(distr_isv);
    self.attr("cnt_esv") = cnt_esv;
    self.attr("cnt_esvy") = outside(cnt_isvy);
    self.attr("distr_esv") = distr_esv;
    self.attr("min_value") = distr_esv.attr("index").attr("min")();
    self.attr("max_value") = distr_esv.attr("index").attr("max")();
    py::object all_event = cnt_isvy.attr("sum")();
    self.attr("all_event") = all_event;
    self.attr("all_unevent") = cnt_isv.attr("sum")().attr("__sub__")(all_event);
    return py::none();
}
}  // namespace quorvex::bins
