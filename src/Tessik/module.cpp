// quorvex.Tessik: the pooled stepwise regression estimators LogisticReg and
// LinearReg on their base Regression, whose candidate models are fitted by a
// pool of worker processes. Loading binds the services they call
// (setup.cpp), then defines the classes, _clf_cols and the pool's workers.
#include "Tessik/tessik.hpp"
#include "common/arguments.hpp"

QUORVEX_MODULE(Tessik, m) {
    namespace tessik = quorvex::tessik;
    m.doc() = "Bidirectional stepwise logistic and linear regression whose candidate models are fitted by a pool "
              "of worker processes.";
    quorvex::bind_messages();
    tessik::bind_names(m);
    tessik::register_estimators(m);
    tessik::register_pool(m);
    tessik::keep_originals(m);
    quorvex::guard_arguments(m);  // last: every function and method is defined
}
