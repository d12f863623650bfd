#include "common/binning_args.hpp"

#include "common/kinds.hpp"

namespace quorvex {

CountFault freq_bin_count_fault(const py::object& freqBin_cnt, bool setting) {
    if (PyBool_Check(freqBin_cnt.ptr()) || !is_real_number(freqBin_cnt)) return CountFault::kind;
    if (setting && !is_whole_valued(freqBin_cnt)) return CountFault::kind;
    // Compared as Python compares them: an int too large for a double is still a count.
    const py::int_ one(1);
    const bool allowed = freqBin_cnt >= one || (!setting && freqBin_cnt.equal(py::int_(0)));
    return allowed ? CountFault::none : CountFault::value;
}

void check_category_orders(const py::object& order_cate_vars, const std::string& name, PyObject* type) {
    if (!is_mapping(order_cate_vars)) return;
    for (py::handle item : order_cate_vars.attr("items")()) {
        py::object order = item[py::int_(1)];
        if (order.is_none() || is_names(order)) continue;
        raise(type, msgf("4831", name, py::repr(item[py::int_(0)]), py::repr(order)));
    }
}

}  // namespace quorvex
