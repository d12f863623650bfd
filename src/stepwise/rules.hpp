// The rules a candidate model must keep: the signs of its coefficients, its
// p-values, and the exemptions of the variables a user forces into every
// model. The sign and p-value rules are written once, over plain numbers, so
// that a check of a fitted model (by parameter name) and the fitting
// kernel's check of a candidate (by column, without the interpreter) apply
// the same rule.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "common/toolkit.hpp"
#include "stepwise/models.hpp"

namespace quorvex::stepwise {

// Whether `names` (None: nothing) names `name`.
bool named_in(py::handle names, py::handle name);

// None, or the setting `attr` of `self` as a float; ValueError naming it for
// anything but a number (bools included).
std::optional<double> optional_number(py::handle self, const char* attr);

// What the sign rule asks of one parameter: to be strictly above 0, strictly
// below 0 (asked both, no value holds), or nothing.
struct SignAsk {
    bool positive = false, negative = false;
};

// What the sign rule asks of the parameter `name`: nothing when `exempt`
// names it, else above 0 where `positive` names it and below 0 where
// `negative` does.
SignAsk sign_ask(py::handle name, py::handle positive, py::handle negative, py::handle exempt);

// The sign rule over the parameter values of a model: value k holds what
// ask_of(k) asks. A missing value (NaN) holds no ask.
template <class AskOf>
bool signs_hold(const std::vector<double>& values, AskOf&& ask_of) {
    for (std::size_t k = 0; k < values.size(); ++k) {
        const SignAsk ask = ask_of(k);
        if (ask.positive && !(values[k] > 0.0)) return false;
        if (ask.negative && !(values[k] < 0.0)) return false;
    }
    return true;
}

// The p-value rule over the p-values of a model: every one is at most
// `limit` but those spared(k) spares. A missing p-value fails.
template <class Spared>
bool pvalues_hold(const std::vector<double>& pvalues, double limit, Spared&& spared) {
    for (std::size_t k = 0; k < pvalues.size(); ++k) {
        if (spared(k)) continue;
        if (!(pvalues[k] <= limit)) return false;
    }
    return true;
}

// The sign rule on a fitted model's parameters, asked by name: every
// parameter named in `positive` (`negative`) and not in `exempt` is strictly
// above (below) 0.
bool signs_hold(const Params& p, py::handle positive, py::handle negative, py::handle exempt);

// The p-value rule on a fitted model's parameters: every p-value but the one
// of "const" and those named in `exempt` is at most `limit`.
bool pvalues_hold(const Params& p, double limit, py::handle exempt);

// The forced variables that already break a limit in the model of the forced
// variables alone (parameters `p`, p-values read):
// - VIF above vif_max (`factors` of the variables `factor_names`; null or
//   vif_max None: off), the factor itself as the VIF check compares it, so a
//   forced variable that check would refuse in every candidate is exempt;
// - p-value above pvalue_max (None: off), the constant never;
// - coefficient against its sign in `coef_sign` (None or empty: off; the
//   constant only when named).
struct Exemptions {
    py::list vif, pvalue, sign;
};
Exemptions forced_exemptions(const Params& p, const std::vector<double>* factors, py::handle factor_names,
                             py::handle vif_max, py::handle pvalue_max, py::handle coef_sign);

}  // namespace quorvex::stepwise
