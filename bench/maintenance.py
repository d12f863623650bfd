"""The maintenance of a run against running its steps again, on the synthetic
flow of _flow_data (200,000 rows x 30 variables, three data sets):

- redo_bins of 3 variables ("freq", "opt", both) against re-running step 2,
  step 5, and steps 2 and 5, for all variables;
- dat_update(["ootData"]) against re-running steps 1 to 6.
"""
import tempfile

from _flow_data import finished_flow, new_flow, quietly, write_work_space
from _timing import best_of

CHOSEN = ["x00", "x04", "x08"]
CORES = 2


def run_steps(flow, *steps):
    def run():
        for number, method in steps:
            flow.start_step = flow.end_step = number
            quietly(getattr(flow, method))

    return run


def redo(flow, kind):
    def run():
        flow.redo_bins_cols, flow.redo_type = list(CHOSEN), kind
        quietly(flow.redo_bins)

    return run


def main():
    with tempfile.TemporaryDirectory() as root:
        ini = write_work_space(root, no_cores=CORES)
        t_all, flow = best_of(lambda: finished_flow(ini), repeat=1)
        t_step2, _ = best_of(run_steps(flow, (2, "do_freq_bins")), repeat=2)
        t_step5, _ = best_of(run_steps(flow, (5, "do_optim_bins")), repeat=2)
        t_freq, _ = best_of(redo(flow, "freq"), repeat=2)
        t_opt, _ = best_of(redo(flow, "opt"), repeat=2)
        t_both, _ = best_of(redo(flow, ["freq", "opt"]), repeat=2)
        t_update, _ = best_of(lambda: quietly(flow.dat_update, ["ootData"]), repeat=2)
        # A flow built again from the files, as after a restart.
        t_update_new, _ = best_of(lambda: quietly(new_flow(ini).dat_update, ["ootData"]), repeat=1)

    print(f"synthetic flow: 200,000 rows x 30 variables in 3 data sets, no_cores={CORES}; "
          f"re-binning {len(CHOSEN)} variables")
    rows = [
        ("redo_bins 'freq'", t_freq, "step 2", t_step2),
        ("redo_bins 'opt' (with the WOE refresh)", t_opt, "step 5", t_step5),
        ("redo_bins 'freq' and 'opt'", t_both, "steps 2 and 5", t_step2 + t_step5),
        ("dat_update(['ootData'])", t_update, "steps 1 to 6", t_all),
        ("dat_update(['ootData']), new flow", t_update_new, "steps 1 to 6", t_all),
    ]
    for what, t, against, t_ref in rows:
        print(f"  {what:42s} {t:7.2f} s   {against:14s} {t_ref:7.2f} s   ratio {t / t_ref:5.2f}")


if __name__ == "__main__":
    main()
