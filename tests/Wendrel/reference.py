"""A plain bidirectional stepwise search written from the rules of the
estimators with pandas, statsmodels and scikit-learn, to hold Wendrel's fit
against: the same rounds, round record and removal reasons."""
import math

import numpy as np
import pandas as pd
import statsmodels.api as sm
from sklearn.metrics import roc_auc_score
from statsmodels.stats.outliers_influence import variance_inflation_factor

from quorvex.Glosset import Glosset


def group_of(name, fmt):
    if fmt.endswith("g"):
        sep = fmt[:-1]
        return name.rsplit(sep, 1)[1] if sep in name else None
    sep = fmt[1:]
    return name.split(sep, 1)[0] if sep in name else None


class Reference:
    def __init__(self, X, y, sample_weight=None, X_val=None, y_val=None, sample_weight_val=None, y_label=None,
                 measure="roc_auc", measure_frac=1, pvalue_max=0.05, vif_max=3, corr_max=0.7, coef_sign=None,
                 default_coef_sign=None, X_group_format=None, cnt_in_group=None, default_cnt_in_group=None,
                 user_save_cols=(), fea_cnt=15):
        code = (lambda v: v) if y_label is None else (lambda v: int(v == y_label["event"]))
        self.X, self.y, self.w = X, y.map(code).astype(float), sample_weight
        if X_val is None:
            self.Xv, self.yv = X, self.y
            self.wv = sample_weight if sample_weight_val is None else sample_weight_val
        else:
            self.Xv, self.yv = X_val, y_val.loc[X_val.index].map(code).astype(float)
            self.wv = None if sample_weight_val is None else sample_weight_val.loc[X_val.index]
        self.measure, self.frac = measure, measure_frac
        self.pvalue_max, self.vif_max, self.corr_max = pvalue_max, vif_max, corr_max
        signs = dict(coef_sign or {})
        for c in X.columns:
            if default_coef_sign is not None:
                signs.setdefault(c, default_coef_sign)
        self.pos = [k for k, v in signs.items() if v == "+"]
        self.neg = [k for k, v in signs.items() if v == "-"]
        self.fmt = X_group_format
        self.quota = dict(cnt_in_group or {})
        if self.fmt is not None and default_cnt_in_group is not None:
            for c in X.columns:
                g = group_of(c, self.fmt)
                if g is not None:
                    self.quota.setdefault(g, default_cnt_in_group)
        self.forced, self.fea_cnt = list(user_save_cols), fea_cnt
        self.signs = signs
        self.fits = 0

    # ------------------------------------------------------------ models
    def fit(self, cols):
        self.fits += 1
        design = sm.add_constant(self.X[cols], has_constant="add")
        if self.w is None:
            return sm.Logit(self.y, design).fit(disp=0)
        return sm.GLM(self.y, design, family=sm.families.Binomial(), freq_weights=self.w).fit()

    def constant(self, col):
        x = self.X[col] if self.w is None else self.X[col][self.w != 0]
        return x.nunique() <= 1

    def perf(self, model, cols):
        if self.measure == "aic":
            return -model.aic
        if self.measure == "bic":
            return -(model.bic_llf if hasattr(model, "bic_llf") else model.bic)
        pred = model.predict(sm.add_constant(self.Xv[cols], has_constant="add")).to_numpy()
        order = np.arange(len(pred))
        f = self.frac
        if f is not None and f != 1:
            n = int(np.around(len(pred) * f)) if abs(f) < 1 else f
            order = np.argsort(-pred, kind="stable")
            order = order[:n] if n >= 0 else order[len(order) + n:]
        w = None if self.wv is None else self.wv.to_numpy()[order]
        try:
            score = roc_auc_score(self.yv.to_numpy()[order], pred[order], sample_weight=w)
        except ValueError:
            score = math.nan
        return float(np.around(score, 4))

    # ------------------------------------------------------------ checks
    def check(self, model, cols, curr, check_all=False):
        rec, params = {}, model.params

        def done(key):
            return not rec[key] and not check_all

        sub = [n for n in params.index if n not in self.sign_exempt]
        rec["check_sign"] = bool(all(params[n] > 0 for n in sub if n in self.pos)
                             and all(params[n] < 0 for n in sub if n in self.neg)) if self.signs else True
        if done("check_sign"):
            return rec
        pv = model.pvalues.drop("const")
        pv = pv[[n not in self.pvalue_exempt for n in pv.index]]
        rec["check_pvalue"] = True if self.pvalue_max is None else bool((pv <= self.pvalue_max).all())
        if done("check_pvalue"):
            return rec
        ok, counts = True, {}
        if self.fmt is not None and self.quota:
            for n in params.index[1:]:
                g = group_of(n, self.fmt)
                if g in self.quota:
                    counts[g] = counts.get(g, 0) + 1
                    ok = ok and counts[g] <= self.quota[g]
        rec["check_group"] = ok
        if done("check_group"):
            return rec
        perf = self.perf(model, cols)
        rec["check_perf"], rec["perf"] = bool(perf > curr), perf
        if done("check_perf"):
            return rec
        if self.vif_max is None:
            rec["check_vif"], rec["vif_max"] = True, None
        elif len(cols) < 2:
            rec["check_vif"], rec["vif_max"] = True, 0
        else:
            design = sm.add_constant(self.X[cols]).to_numpy()
            vifs = [variance_inflation_factor(design, i + 1) for i, c in enumerate(cols)
                    if c not in self.vif_exempt]
            largest = max(vifs) if vifs else math.nan
            rec["check_vif"], rec["vif_max"] = bool(largest <= self.vif_max), largest
        if done("check_vif"):
            return rec
        if self.corr_max is None:
            rec["check_corr"], rec["corr_max"] = True, None
        elif len(cols) < 2:
            rec["check_corr"], rec["corr_max"] = True, 0
        elif len(cols) == len(self.forced):
            rec["check_corr"], rec["corr_max"] = True, None
        else:
            corr = self.X[cols].corr().to_numpy().copy()
            np.fill_diagonal(corr, np.nan)
            free = [c not in self.forced for c in cols]
            largest = float(np.around(np.nanmax(corr[:, free]), 4))
            rec["check_corr"], rec["corr_max"] = bool(largest <= self.corr_max), largest
        return rec

    def admissible(self, cols, curr, entering=None):
        if entering is not None and self.constant(entering):
            return None
        rec = self.check(self.fit(cols), cols, curr)
        return None if any(not v for k, v in rec.items() if k.startswith("check_")) else rec["perf"]

    # ------------------------------------------------------------ search
    def prepare_forced(self):
        self.vif_exempt, self.pvalue_exempt, self.sign_exempt = [], [], []
        if not self.forced:
            return -math.inf
        model = self.fit(self.forced)
        if self.vif_max is not None and len(self.forced) > 1:
            design = sm.add_constant(self.X[self.forced]).to_numpy()
            self.vif_exempt = [c for i, c in enumerate(self.forced)
                               if variance_inflation_factor(design, i + 1) > self.vif_max]
        if self.pvalue_max is not None:
            pv = model.pvalues.drop("const")
            self.pvalue_exempt = list(pv.index[pv > self.pvalue_max])
        for n in model.params.index:
            rule = self.signs.get(n)
            if (rule == "+" and model.params[n] < 0) or (rule == "-" and model.params[n] > 0):
                self.sign_exempt.append(n)
        if self.fmt is not None and self.quota:
            counts = {}
            for c in self.forced:
                g = group_of(c, self.fmt)
                if g in self.quota:
                    counts[g] = counts.get(g, 0) + 1
                    self.quota[g] = max(self.quota[g], counts[g])
        return self.perf(model, self.forced)

    def measure_text(self, perf):
        value = -perf if self.measure in ("aic", "bic") else perf
        return f"{self.measure} = {float(value)}"

    def search(self):
        curr = self.prepare_forced()
        in_vars, records, rnd = list(self.forced), [], 0
        while True:
            rnd += 1
            rec = {Glosset["Round"]: rnd}
            desc = Glosset["Description of the round"]

            def stop(key):
                rec[desc] = Glosset[key] % (len(in_vars),)
                records.append(rec)

            if len(in_vars) >= self.fea_cnt:
                stop("0085")
                break
            out = [c for c in self.X.columns if c not in in_vars]
            if not out:
                stop("0087")
                break
            tried = [(c, self.admissible(in_vars + [c], curr, c)) for c in out]
            tried = [t for t in tried if t[1] is not None]
            if not tried:
                stop("0093" if not in_vars else "0098")
                break
            best = max(tried[::-1], key=lambda t: t[1])  # the last among equals
            in_vars.append(best[0])
            curr = best[1]
            rec[Glosset["0089"]] = best[0]
            removable = [c for c in in_vars if c not in self.forced]
            tried = [(c, self.admissible([v for v in in_vars if v != c], curr)) for c in removable]
            tried = [t for t in tried if t[1] is not None]
            if tried:
                gone = max(tried[::-1], key=lambda t: t[1])
                in_vars.remove(gone[0])
                curr = gone[1]
                rec[Glosset["0091"]] = gone[0]
            rec[Glosset["0099"]] = self.measure_text(curr)
            rec[Glosset["0102"]] = ",".join(in_vars)
            if len(in_vars) == self.fea_cnt:
                stop("0104")
                break
            if len(in_vars) == len(self.X.columns):
                stop("0106")
                break
            rec[desc] = Glosset["0107"] % (rnd, len(in_vars))
            records.append(rec)
        step_proc = pd.DataFrame([pd.Series(r, dtype=object) for r in records]).set_index(Glosset["Round"])
        final = self.fit(in_vars)
        curr = self.perf(final, in_vars)
        reasons = {c: self.reasons(c, in_vars, curr) for c in self.X.columns if c not in in_vars}
        return in_vars, step_proc, reasons

    def reasons(self, col, in_vars, curr):
        if self.constant(col):
            return [Glosset["3281"]]
        cols = [col] + in_vars
        rec = self.check(self.fit(cols), cols, curr, check_all=True)
        out = []
        if not rec["check_perf"]:
            if self.measure in ("aic", "bic"):
                out.append(Glosset["0076"] % (self.measure, -rec["perf"], -curr))
            else:
                out.append(Glosset["0077"] % (self.measure, rec["perf"], curr))
        if not rec["check_pvalue"]:
            out.append(Glosset["0080"] % (self.pvalue_max,))
        if not rec["check_sign"]:
            out.append(Glosset["0081"])
        if not rec["check_group"]:
            out.append(Glosset["0154"])
        if not rec["check_vif"]:
            out.append(Glosset["0078"] % (rec["vif_max"], self.vif_max))
        if not rec["check_corr"]:
            out.append(Glosset["0079"] % (rec["corr_max"], self.corr_max))
        return out or [Glosset["0140"]]
