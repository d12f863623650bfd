// The four label operations every module uses to tell, compare and order bins.
#include "common/labels.hpp"
#include "common/toolkit.hpp"

namespace quorvex::cutter {

// Each registered function forwards to the shared labels code and only converts the result to a
// Python object.
void register_labels(py::module_& m) {
    m.def(
        "_is_spec_bin", [](py::handle one_bin) { return labels::is_spec_bin(one_bin); }, "one_bin"_a,
        "True when the bin holds no interval label (a special-value label, a category set, "
        "a combine bin of such labels).");
    m.def(
        "eq_bin", [](py::handle one_bin, py::handle compare) { return labels::eq_bin(one_bin, compare); },
        "one_bin"_a, "compare"_a,
        "True when both are the same text, or both are combine bins with the same members.");
    // labels::sort_key builds the key and sort_key_object turns it into a Python object, so Python
    // code can pass sort_label as a sort key.
    m.def(
        "sort_label", [](py::handle one_bin) { return labels::sort_key_object(labels::sort_key(one_bin)); },
        "one_bin"_a,
        "Sort key of a bin: the first bound of a '[' interval, the first category of a category set, "
        "+inf for special-value labels, '(' intervals and None.");
    m.def(
        "_is_ascending",
        [](py::handle bins) -> py::object {
            // An empty optional means the list holds no interval label; it becomes None, and
            // otherwise the direction becomes True or False.
            auto d = labels::is_ascending(bins);
            if (!d) return py::none();
            return py::bool_(*d);
        },
        "bins"_a, "Direction of a bin list: True, False, or None when it holds no interval label.");
}

}  // namespace quorvex::cutter
