// The distributions the fits' statistics are judged by: the standard normal
// and Student's t (through the regularized incomplete beta function).
// Plain arithmetic, safe on several threads at once.
#pragma once

namespace quorvex::core {

// The two-sided p-value of a statistic: 2 P(Z > |z|) for a standard normal Z
// (df <= 0), or 2 P(T > |z|) for Student's t with df degrees of freedom.
double two_sided_pvalue(double z, double df);

}  // namespace quorvex::core
