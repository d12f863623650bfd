"""Step 10 of the modelling flow (the model report with the predictions of every data set) on
the synthetic flow of _flow_data: 200,000 rows x 30 variables in three data sets (train and
test under the model data, oot under the out-of-time data), run through steps 1 to 9 once.

Step 10 is timed whole and in its two parts: scoring every data set into the predictions
(with their step file) and writing the workbook (the rest). The scoring is set next to the
pandas baseline of scoring.py (cut on the interval edges, map for special values and
categories, fillna with the fallback points, row sum) with the same points table, and both
must give the same totals.
"""
import math
import os
import tempfile

import numpy as np
from _flow_data import finished_flow, quietly, write_work_space
from _timing import best_of
from scoring import with_pandas

from quorvex import Brevant
from quorvex.Glosset import Glosset

CORES = 2


def members(b):
    return [m for x in b for m in members(x)] if isinstance(b, list) else [b]


def plain_plan(table):
    """A variable's points table as the pandas baseline takes it: bins taken apart by hand."""
    bins, points = table[Glosset["Bins"]].tolist(), table[Glosset["Points"]].tolist()
    fallback = min(points)
    labels = [(m.strip(), p) for b, p in zip(bins, points) for m in members(b)]
    if any(m.startswith("<") for m, _ in labels):
        member, unseen, missing = {}, fallback, fallback
        for m, p in labels:
            for value in m[1:-1].split(","):
                if m.startswith("{") and value == "None":
                    missing = p if missing == fallback else missing
                elif value == "**":
                    unseen = p
                elif m.startswith("<"):
                    member.setdefault(value, p)
        return "cat", member, unseen, missing
    intervals, special, missing = [], {}, None
    for m, p in labels:
        if m.startswith("{"):
            for value in m[1:-1].split(","):
                if value == "None":
                    missing = p if missing is None else missing
                else:
                    special.setdefault(float(value), p)
        else:
            intervals.append((float(m[1:-1].split(",")[0]), p))
    intervals.sort()
    edges = [-math.inf] + [low for low, _ in intervals[1:]] + [math.inf]
    return "num", edges, [p for _, p in intervals], special, fallback if missing is None else missing


def main():
    with tempfile.TemporaryDirectory() as root:
        ini = write_work_space(root, no_cores=CORES)
        flow = finished_flow(ini)
        for number, step in [(7, "do_filter"), (8, "do_model"), (9, "do_card")]:
            flow.start_step = flow.end_step = number
            quietly(getattr(flow, step))
        flow.start_step = flow.end_step = 10
        t_step, _ = best_of(lambda: quietly(flow.do_report), repeat=2)
        preds_path = os.path.join(flow.work_space, "10_preds.pkl")
        t_scoring, preds = best_of(lambda: Brevant._report_predictions(flow, flow.card, preds_path), repeat=3)

        plans = {v: plain_plan(t) for v, t in flow.card.items()}
        totals = {}

        def pandas_scoring():
            for use, sets in flow.datas.items():
                for name in sets:
                    X = flow._get_Xyw(use, name)[0]
                    totals[f"{name}({use})"] = with_pandas(X[list(plans)], plans)

        t_pandas, _ = best_of(pandas_scoring, repeat=3)
        for key, (_, score, _) in preds.items():
            assert np.array_equal(score.to_numpy(), totals[key].to_numpy()), f"totals of {key} differ"
        rows = {k: len(v[1]) for k, v in preds.items()}

    t_workbook = t_step - t_scoring
    print(f"synthetic flow: {sum(rows.values()):,} rows in {len(rows)} data sets, {len(flow.card)} model "
          f"variables, no_cores={CORES} (best of 2 for step 10, of 3 for scoring)")
    print(f"  step 10 whole:                         {t_step:7.2f} s")
    print(f"    scoring every data set (preds file):  {t_scoring:7.2f} s")
    print(f"    writing the workbook (the rest):      {t_workbook:7.2f} s")
    print(f"  pandas cut/map/fillna/sum, same card:  {t_pandas:7.2f} s   ratio quorvex/pandas "
          f"{t_scoring / t_pandas:5.2f}")


if __name__ == "__main__":
    main()
