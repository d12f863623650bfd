/*
 * Reads optional numeric settings and checks a fitted model's parameters against sign, p-value and
 * VIF limits. signs_hold and pvalues_hold adapt Params to the generic checks through per-index
 * callbacks. forced_exemptions lists, limit by limit, the variables that break each one.
 */
#include "stepwise/rules.hpp"

#include "common/kinds.hpp"

namespace quorvex::stepwise {

bool named_in(py::handle names, py::handle name) {
    // A names setting of None acts as an empty collection; otherwise the lookup goes through the
    // container's own __contains__.
    return !names.is_none() && py::bool_(names.attr("__contains__")(name));
}

std::optional<double> optional_number(py::handle self, const char* attr) {
    py::object v = self.attr(attr);
    if (v.is_none()) return std::nullopt;
    // bool is rejected even though Python treats it as a number.
    if (PyBool_Check(v.ptr()) || !is_real_number(v)) raise(PyExc_ValueError, msgf("3296", attr, py::repr(v)));
    return py::float_(v).cast<double>();
}

SignAsk sign_ask(py::handle name, py::handle positive, py::handle negative, py::handle exempt) {
    // Exemption overrides both sign rules, giving an empty ask.
    if (named_in(exempt, name)) return {};
    return {.positive = named_in(positive, name), .negative = named_in(negative, name)};
}

bool signs_hold(const Params& p, py::handle positive, py::handle negative, py::handle exempt) {
    return signs_hold(p.values, [&](std::size_t k) { return sign_ask(p.names[k], positive, negative, exempt); });
}

bool pvalues_hold(const Params& p, double limit, py::handle exempt) {
    return pvalues_hold(p.pvalues, limit, [&](std::size_t k) {
        py::handle name = p.names[k];
        // The constant is always exempt from the p-value limit.
        return py::str("const").equal(name) || named_in(exempt, name);
    });
}

Exemptions forced_exemptions(const Params& p, const std::vector<double>* factors, py::handle factor_names,
                             py::handle vif_max, py::handle pvalue_max, py::handle coef_sign) {
    Exemptions e;
    // VIF breaches are listed only when factors are given; factor_names must list a label for each
    // factor, in the same order.
    if (!vif_max.is_none() && factors) {
        const double limit = py::float_(py::reinterpret_borrow<py::object>(vif_max)).cast<double>();
        py::list labels = py::reinterpret_borrow<py::list>(factor_names);
        for (std::size_t k = 0; k < factors->size(); ++k) {
            if ((*factors)[k] > limit) e.vif.append(labels[k]);
        }
    }
    if (!pvalue_max.is_none()) {
        const double limit = py::float_(py::reinterpret_borrow<py::object>(pvalue_max)).cast<double>();
        for (std::size_t k = 0; k < p.pvalues.size(); ++k) {
            if (py::str("const").equal(p.names[k])) continue;
            if (p.pvalues[k] > limit) e.pvalue.append(p.names[k]);
        }
    }
    if (!coef_sign.is_none() && py::len(coef_sign) > 0) {
        const py::str plus("+"), minus("-");
        for (std::size_t k = 0; k < p.values.size(); ++k) {
            // Names without a rule give None, which matches neither "+" nor "-". A coefficient of
            // exactly 0 passes either rule.
            py::object rule = coef_sign.attr("get")(p.names[k]);
            if ((plus.equal(rule) && p.values[k] < 0.0) || (minus.equal(rule) && p.values[k] > 0.0))
                e.sign.append(p.names[k]);
        }
    }
    return e;
}

}  // namespace quorvex::stepwise
