// quorvex.Brevant: the points table and scoring with it. Loading binds the
// services the scoring functions call by name.
#include "Brevant/scoring.hpp"
#include "common/labels.hpp"

namespace {

void bind_from(pybind11::module_& m, const char* source, std::initializer_list<const char*> names) {
    pybind11::module_ from = pybind11::module_::import(source);
    for (const char* n : names) m.attr(n) = from.attr(n);
}

}  // namespace

PYBIND11_MODULE(Brevant, m) {
    m.doc() = "Points tables and scoring of columns, tables and records with them.";
    quorvex::bind_messages();
    quorvex::labels::register_label_errors();
    bind_from(m, "quorvex.Category", {"cate_to_cateBin"});
    bind_from(m, "quorvex.Bins", {"is_cate_bins"});
    bind_from(m, "quorvex.Tool", {"get_decimals"});
    bind_from(m, "quorvex.Glosset", {"Glosset"});
    quorvex::brevant::register_scoring(m);
}
