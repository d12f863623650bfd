// quorvex.Sampling: a train/test split stratified by a random-forest score
// band, the target and weight bands, within groups.
#include "Sampling/sampling.hpp"
#include "common/arguments.hpp"

namespace quorvex::sampling {

void bind_services(py::module_& m) {
    // A missing module or name stops Sampling from loading.
    bind_from(m, "quorvex.Cutter", {"freq_cut_data"});
    bind_from(m, "quorvex.Tool", {"trans_y", "predict_proba"});
    bind_from(m, "sklearn.ensemble", {"RandomForestClassifier"});
    m.attr("np") = numpy();
    m.attr("pd") = pandas();
    bind_from(m, "quorvex.Glosset", {"Glosset"});
}

}  // namespace quorvex::sampling

QUORVEX_MODULE(Sampling, m) {
    m.doc() = "Train/test split stratified by model score, target, weight and groups.";
    quorvex::bind_messages();
    quorvex::sampling::bind_services(m);
    quorvex::sampling::register_split(m);
    quorvex::guard_arguments(m);  // last: every function and method is defined
}
