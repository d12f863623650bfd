/*
 * Sets up the quorvex.Category module in a fixed order: messages and label errors first, then
 * Tool's counting and special-value operations and the Glosset class copied in as attributes, then
 * the encode, code-interval and lookup functions, with argument guarding last.
 */
#include "Category/category.hpp"
#include "common/labels.hpp"
#include "common/arguments.hpp"

namespace quorvex::category {

void bind_services(py::module_& m) {
    // If Tool cannot be imported, the module fails to load.
    py::module_ tool = py::module_::import("quorvex.Tool");
    // A missing operation stops the module from loading.
    for (const char* name : {"to_series", "_spec_None", "_spec_del", "value_counts_weight", "value_counts_weight_y"})
        m.attr(name) = tool.attr(name);
    m.attr("Glosset") = py::module_::import("quorvex.Glosset").attr("Glosset");
}

}  // namespace quorvex::category

QUORVEX_MODULE(Category, m) {
    m.doc() = "Integer codes for categories, code intervals back to category sets, category-set lookup.";
    quorvex::bind_messages();
    quorvex::labels::register_label_errors();
    quorvex::category::bind_services(m);
    quorvex::category::register_encode(m);
    quorvex::category::register_cate_bin(m);
    quorvex::category::register_lookup(m);
    quorvex::guard_arguments(m);  // last: every function and method is defined
}
