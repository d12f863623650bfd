"""The closing of a reject-inference run (points table, report with the predictions and the bin
statistics of every data set, step files) against the modelling flow's steps 9 and 10 on the same
data sets: the credit table of reject.py, 200,000 accepted rows (train and test) and 100,000
rejected ones x 30 variables.

The flow runs steps 1 to 8 once (not timed), then steps 9 and 10 are timed; CardRej.start then
runs one iteration (not timed) and its three closing steps are timed one by one. The closing does
more than the flow's steps (statistics of every data set twice, scoring of the rejected and the
synthetic sets, the step files), so the ratio comes with its breakdown; there is no target.
"""
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from _flow_data import timed_class  # noqa: E402
from reject import CLOSING, quietly, write_case  # noqa: E402


def main():
    from quorvex.Brevant import ZireDuve
    from quorvex.Olvaran import CardRej

    with tempfile.TemporaryDirectory() as root:
        ini = write_case("syn", root)
        flow = quietly(ZireDuve, ini)
        quietly(flow.start, end_step=8)
        flow.start_step, flow.end_step = 9, 10
        seconds = {}
        for step in ["do_card", "do_report"]:
            start = time.perf_counter()
            quietly(getattr(flow, step))
            seconds[step] = time.perf_counter() - start
        flow_total = sum(seconds.values())

        Timed, times = timed_class(CardRej, CLOSING)
        rej = Timed(flow.clf, flow.optbins_stat["modelData"]["train"], flow.datas, **dict(flow.insts,
                    rej_iter_num=1))
        quietly(rej.start)
        closing = {step: sum(times[step]) for step in CLOSING}
        closing_total = sum(closing.values())
        rows = {f"{name}({use})": len(table) for use, tables in flow.datas.items() for name, table in tables.items()}

    print("closing of a reject-inference run against the flow's steps 9-10; data sets: "
          + ", ".join(f"{k} {v:,}" for k, v in rows.items()))
    print(f"  flow steps 9-10: {flow_total:7.2f} s (do_card {seconds['do_card']:.2f}, "
          f"do_report {seconds['do_report']:.2f})")
    print(f"  reject closing:  {closing_total:7.2f} s ("
          + ", ".join(f"{s} {v:.2f}" for s, v in closing.items()) + ")")
    print(f"  ratio {closing_total / flow_total:.2f} (closing / steps 9-10; no target)")


if __name__ == "__main__":
    main()
