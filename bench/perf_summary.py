"""perf_summary on three data sets of 1,000,000 weighted scores, next to pandas
building the same band tables (weighted quantiles, pd.cut(right=False),
groupby) and scikit-learn giving AUC and KS (roc_auc_score, roc_curve)."""
import numpy as np
import pandas as pd
from _timing import best_of
from sklearn.metrics import roc_auc_score, roc_curve

from quorvex.Performance import perf_summary

ROWS, NAMES = 1_000_000, ("train", "test", "oot")
WIDE, THIN, THIN_HEAD, LIFT = 0.05, 0.01, 10, (1, 5, 10, 20)


def make_data():
    rng = np.random.default_rng(0)
    datas = {}
    for k, name in enumerate(NAMES):
        y = (rng.random(ROWS) < 0.1).astype(np.int64)
        score = np.round(rng.normal(600, 50, ROWS) - (40 - 5 * k) * y)  # whole points: many ties
        datas[name] = (y, score, rng.uniform(0.5, 1.5, ROWS))
    return datas


def pandas_table(y, score, w, edges):
    bands = pd.cut(score, [-np.inf, *edges, np.inf], right=False)
    frame = pd.DataFrame({"band": bands, "all": w, "event": w * y})
    counts = frame.groupby("band", observed=False)[["all", "event"]].sum()
    counts["unevent"] = counts["all"] - counts["event"]
    cum = counts.cumsum()
    share = counts / counts.sum()
    rate, cum_rate = counts["event"] / counts["all"], cum["event"] / cum["all"]
    overall = counts["event"].sum() / counts["all"].sum()
    return pd.concat([counts, cum, share, share.cumsum(), rate, cum_rate, counts["unevent"] / counts["event"],
                      cum["unevent"] / cum["event"], cum_rate / overall], axis=1)


def pandas_summary(datas):
    """The same tables and measures from pandas, numpy and scikit-learn (score_reverse: low is risky)."""
    cut = datas["train"][1], datas["train"][2]
    out = {}
    for share in (WIDE, THIN):
        edges = np.unique(np.quantile(cut[0], share * np.arange(1, round(1 / share)), weights=cut[1],
                                      method="inverted_cdf"))
        for name, (y, score, w) in datas.items():
            table = pandas_table(y, score, w, edges)
            out[name, share] = table if share == WIDE else table.head(THIN_HEAD)
    for name, (y, score, w) in datas.items():
        fpr, tpr, _ = roc_curve(y, -score, sample_weight=w)
        out[name] = (roc_auc_score(y, -score, sample_weight=w), np.max(np.abs(tpr - fpr)))
    return out


def main():
    datas = make_data()
    t_ours, (wide, thin, lifts, ks, auc) = best_of(
        lambda: perf_summary(datas, None, "train", WIDE, THIN, THIN_HEAD, LIFT, True))
    t_peer, peer = best_of(lambda: pandas_summary(datas))
    for name in NAMES:
        assert abs(auc[name] - peer[name][0]) < 1e-9 and abs(ks[name] - peer[name][1]) < 1e-9
        np.testing.assert_allclose(wide[name].to_numpy(float), peer[name, WIDE].to_numpy(float), rtol=1e-9)
    print(f"{len(NAMES)} data sets x {ROWS:,} weighted scores; bands of {WIDE:g} and {THIN:g}, lifts {LIFT}")
    print(f"  perf_summary                           {t_ours:7.3f} s")
    print(f"  pandas + numpy + scikit-learn          {t_peer:7.3f} s  (no lifts)")
    print(f"  ratio perf_summary / peers             {t_ours / t_peer:7.3f}")


if __name__ == "__main__":
    main()
