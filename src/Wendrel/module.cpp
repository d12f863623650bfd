// quorvex.Wendrel: the stepwise regression estimators LogisticReg and
// LinearReg. Loading binds the services they call (setup.cpp), then defines
// the classes and the module functions _estimator_cols and _model_cols.
#include "Wendrel/wendrel.hpp"
#include "common/arguments.hpp"

QUORVEX_MODULE(Wendrel, m) {
    namespace wendrel = quorvex::wendrel;
    m.doc() = "Stepwise logistic and linear regression with sign, p-value, group, measure, VIF and correlation checks.";
    quorvex::bind_messages();
    wendrel::bind_names(m);
    wendrel::register_estimators(m);
    wendrel::register_model_cols(m);
    quorvex::guard_arguments(m);  // last: every function and method is defined
}
