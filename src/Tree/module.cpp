// quorvex.Tree: tuning of gradient-boosted tree classifiers for a small gap
// between the training and the validation metric, and the plot of a
// hyper-parameter search. flaml, xgboost and seaborn come with the package's
// extra "tree" and are imported inside the calls that need them.
#include "Tree/tree.hpp"
#include "common/arguments.hpp"

namespace quorvex::tree {

void bind_services(py::module_& m) {
    // A missing module or name stops Tree from loading.
    m.attr("np") = numpy();
    m.attr("pd") = pandas();
    bind_from(m, "quorvex.Index", {"AUC", "KS"});
    bind_from(m, "quorvex.Tool", {"parse_dict_col", "trans_y"});
    bind_from(m, "quorvex.Glosset", {"Glosset"});
}

py::object extra_library(const char* library, const char* function) {
    try {
        return py::module_::import(library);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError)) throw;
        py::object error = py::handle(PyExc_ImportError)(msgf("3370", function, library), "name"_a = library);
        error.attr("__cause__") = e.value();
        raise(PyExc_ImportError, error);
    }
}

}  // namespace quorvex::tree

QUORVEX_MODULE(Tree, m) {
    m.doc() = "Tuning of boosted tree classifiers for a small train/validation gap; hyper-parameter search plot.";
    quorvex::bind_messages();
    quorvex::tree::bind_services(m);
    quorvex::tree::register_tuning(m);
    quorvex::tree::register_plot(m);
    quorvex::guard_arguments(m);  // last: every function and method is defined
}
