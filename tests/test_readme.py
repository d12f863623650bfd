"""The README's walk-through "Your own data", run as it stands: its instruction file and code blocks,
in their order, on the demo's loans in a temporary folder; then what its prose claims of the run."""
import ast
import contextlib
import io
import os
import pathlib
import pickle
import re
import shutil
import types

import numpy as np
import openpyxl
import pandas as pd
import pytest

from quorvex import Bins, Config
from quorvex.Brevant import ZireDuve
from quorvex.Glosset import Glosset
from quorvex.Index import AUC, KS

ROOT = pathlib.Path(__file__).resolve().parents[1]
README = (ROOT / "README.md").read_text(encoding="utf-8")


def section(text, title):
    start = text.index(f"\n## {title}\n")
    end = text.find("\n## ", start + 1)
    return text[start:] if end < 0 else text[start:end]


OWN_DATA = section(README, "Your own data")


def blocks(text):
    return [(m.group(1), m.group(2)) for m in re.finditer(r"^```(\w+)\n(.*?)^```$", text, re.S | re.M)]


def sections_of(ini):
    """[(section header, [lines])] of an instruction-file text, in its order."""
    out = []
    for line in ini.splitlines():
        if re.fullmatch(r"\[.+\]", line.strip()):
            out.append((line.strip(), []))
        elif out:
            out[-1][1].append(line)
    return out


def add_lines(ini, addition):
    """The file with the lines of `addition` added to their sections: at the end of a section the file
    has, or as a new section at the end of the file."""
    lines = ini.rstrip("\n").splitlines()
    for header, added in sections_of(addition):
        added = [line for line in added if line.strip()]
        if header in (line.strip() for line in lines):
            at = [line.strip() for line in lines].index(header) + 1
            while at < len(lines) and not re.fullmatch(r"\[.+\]", lines[at].strip()):
                at += 1
            while lines[at - 1].strip() == "":
                at -= 1
            lines[at:at] = added
        else:
            lines += ["", header, *added]
    return "\n".join(lines) + "\n"


def test_adding_lines_puts_keys_into_their_section_and_new_sections_at_the_end():
    ini = "[A]\nx = 1\n\n[B]\ny = 2\n"
    assert add_lines(ini, "[A]\nz = 3\n\n[C]\nw = 4\n") == "[A]\nx = 1\nz = 3\n\n[B]\ny = 2\n\n[C]\nw = 4\n"


# The walk-through runs once per module: all its tests on one worker of a parallel run.
pytestmark = pytest.mark.xdist_group("readme_walkthrough")


@pytest.fixture(scope="module")
def walkthrough(tmp_path_factory):
    """Runs every block of the section in order; returns the folder it ran in, its names, and per code
    block what it printed, the names and the flow bound after it, the times the files of its work space
    were last written and a copy of the model report as it then stood."""
    here = tmp_path_factory.mktemp("own_data")
    (here / "examples" / "data").mkdir(parents=True)
    shutil.copy(ROOT / "examples" / "data" / "hmeq.csv", here / "examples" / "data" / "hmeq.csv")
    names, steps = {}, []
    ini = None
    before = os.getcwd()
    os.chdir(here)
    try:
        for language, code in blocks(OWN_DATA):
            if language == "ini":
                ini = code if ini is None else add_lines(ini, code)
                (here / "card.ini").write_text(ini, encoding="utf-8")
                continue
            assert language == "python"
            printed = io.StringIO()
            with contextlib.redirect_stdout(printed):
                exec(compile(code, "README.md", "exec"), names)
            step = types.SimpleNamespace(code=code, printed=printed.getvalue(), names=dict(names),
                                         flow=names.get("flow"), files={}, report=None)
            if step.flow is not None:
                step.files = {f.name: f.stat().st_mtime_ns for f in (here / step.flow.work_space).iterdir()
                              if f.is_file()}
                report = here / step.flow.work_space / f"{step.flow.model_name}_Report.xlsx"
                if report.exists():
                    step.report = here / f"report_after_block_{len(steps)}.xlsx"
                    shutil.copy(report, step.report)
            steps.append(step)
    finally:
        os.chdir(before)
    return here, names, steps


def test_the_section_has_its_instruction_file_and_code():
    languages = [language for language, _ in blocks(OWN_DATA)]
    assert languages.count("ini") == 2 and languages.count("python") >= 5
    assert "](docs/settings.md)" in OWN_DATA and (ROOT / "docs" / "settings.md").is_file()


def test_the_walkthrough_ends_with_a_model_and_a_reject_model(walkthrough):
    _, names, _ = walkthrough
    flow = names["flow"]
    assert flow.fea_cnt == 8 and 1 <= len(flow.clf.in_vars) <= 8
    assert "LOAN_ID" not in flow.train_optbins and "LOAN_ID" not in flow.clf.in_vars
    # The redone DEBTINC bins hold at least the asked share of the training rows.
    shares = flow.optbins_stat["modelData"]["train"]["DEBTINC"]
    assert shares[shares["Bins"] != "{None}"]["Distribution"].min() >= 0.08 - 1e-4
    assert list(flow.datas) == ["modelData", "perfData", "ootData", "rejData"]
    assert flow.quillon.clf.in_vars and "__synData" in flow.datas["rejData"]


def test_every_file_the_readme_lists_is_in_the_work_space(walkthrough):
    here, names, _ = walkthrough
    work = here / names["flow"].work_space
    table = OWN_DATA[OWN_DATA.index("### Where the files land"):]
    files = re.findall(r"`([^`]+\.(?:pkl|xlsx))`", table)
    assert len(files) >= 20
    for name in files:
        name = name.replace("<model_name>", names["flow"].model_name)
        assert list(work.glob(glob_escaped(name))), name


def glob_escaped(name):
    """A file name as a glob pattern: its '*' a wildcard, its brackets literal."""
    return re.sub(r"([\[\]])", r"[\1]", name)


def seeded_reject_inference(here, **settings):
    """Step 11 alone on a flow built again from the walk-through's file, numpy seeded as the README seeds it."""
    before = os.getcwd()
    os.chdir(here)
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            np.random.seed(2024)
            flow = ZireDuve("card.ini", **settings)
            flow.start(start_step=11, end_step=11)
    finally:
        os.chdir(before)
    return flow.quillon


def assert_same_run(a, b):
    pd.testing.assert_index_equal(a.datas["rejData"]["__synData"].index, b.datas["rejData"]["__synData"].index)
    assert a.clf.in_vars == b.clf.in_vars
    pd.testing.assert_series_equal(a.clf.coef_, b.clf.coef_, rtol=1e-12, atol=1e-12)


def test_a_seeded_reject_inference_repeats(walkthrough):
    here, names, _ = walkthrough
    assert_same_run(seeded_reject_inference(here), names["flow"].quillon)


def test_a_seeded_reject_inference_repeats_with_a_pool_of_processes(walkthrough):
    here, _, _ = walkthrough
    pooled = {"no_cores": 2, "rej_iter_num": 2}
    assert_same_run(seeded_reject_inference(here, **pooled), seeded_reject_inference(here, **pooled))


def test_step_11_alone_without_the_rejected_set_stops(walkthrough, tmp_path):
    here, names, _ = walkthrough
    work = tmp_path / "card"
    shutil.copytree(here / names["flow"].work_space, work, ignore=shutil.ignore_patterns("data"))
    with open(work / "1_datas.pkl", "rb") as f:
        datas = pickle.load(f)
    del datas["rejData"]
    with open(work / "1_datas.pkl", "wb") as f:
        pickle.dump(datas, f)
    before = os.getcwd()
    os.chdir(here)
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            flow = ZireDuve("card.ini", work_space=str(work))
            with pytest.raises(ValueError):
                flow.start(start_step=11, end_step=11)
    finally:
        os.chdir(before)
    assert "rejData" not in flow.datas


def test_models_are_chosen_on_the_validation_set_and_the_test_set_is_read_by_no_choice(walkthrough):
    _, names, _ = walkthrough
    flow = names["flow"]
    assert flow.measure_data_name == "valid" and flow.train_data_name == "train"
    assert list(flow.datas["modelData"]) == ["train", "valid"]
    assert list(flow.datas["perfData"]) == ["test"] and list(flow.datas["ootData"]) == ["oot"]
    sets = [set(flow.datas[use][name]["LOAN_ID"]) for use, name in
            [("modelData", "train"), ("modelData", "valid"), ("perfData", "test"), ("ootData", "oot")]]
    assert sum(map(len, sets)) == len(set().union(*sets))  # no loan in two sets


def printed_figures(printed):
    """The data sets with their AUC and KS a block printed, in their order."""
    return [(name, float(auc), float(ks))
            for name, auc, ks in re.findall(r"^(\w+\(\w+\)) (\d\.\d+) (\d\.\d+)$", printed, re.M)]


def reported_figures(path, measure):
    """Data set -> the measure ("AUC" or "KS") of the summary table above the score bands of the report's
    performance sheet."""
    sheet = openpyxl.load_workbook(path, read_only=True)[Glosset["Performance of the model"]]
    rows = [list(row) for row in sheet.iter_rows(values_only=True)]
    head = next(i for i, row in enumerate(rows) if measure in row)
    name_at, value_at = rows[head].index(Glosset["Sample"]), rows[head].index(measure)
    figures = {}
    for row in rows[head + 1:]:
        if row[name_at] is None:
            break
        figures[row[name_at]] = row[value_at]
    return figures


def test_a_higher_score_is_a_lower_risk_and_the_printed_auc_and_ks_are_the_reports(walkthrough):
    _, _, steps = walkthrough
    step = next(step for step in steps if "flow.preds[" in step.code)
    shown = printed_figures(step.printed)
    assert [name for name, _, _ in shown] == ["valid(modelData)", "test(perfData)", "oot(ootData)"]
    reported_auc, reported_ks = reported_figures(step.report, "AUC"), reported_figures(step.report, "KS")
    for name, auc, ks in shown:
        target, score, weight = step.flow.preds[name]
        assert score[target == 1].mean() < score[target == 0].mean()
        assert auc == round(AUC(target, -score, weight), 3) > 0.75
        assert reported_auc[name] == pytest.approx(AUC(target, -score, weight), abs=1e-12)
        assert 0.3 < ks == round(KS(target, -score, weight), 3) < auc
        assert reported_ks[name] == pytest.approx(KS(target, -score, weight), abs=1e-12)
    # The validation set chose the model, and its figure is the highest of the three.
    assert shown[0][1] >= max(shown[1][1], shown[2][1])


@pytest.mark.parametrize("labels", [{"unevent": "good", "event": "bad"}, {"unevent": 1, "event": 0}],
                         ids=["good_bad", "swapped_numbers"])
def test_the_performance_block_measures_a_target_of_other_labels_as_the_0_1_target(walkthrough, labels):
    """The block run on a flow whose target holds other labels, its y_label naming them, prints what it
    printed for the 0/1 target."""
    _, _, steps = walkthrough
    step = next(step for step in steps if "flow.preds[" in step.code)
    relabelled = {name: (None if target is None else target.map({0: labels["unevent"], 1: labels["event"]}),
                         score, weight)
                  for name, (target, score, weight) in step.flow.preds.items()}
    flow = types.SimpleNamespace(preds=relabelled, y_label=labels)
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        exec(compile(step.code, "README.md", "exec"), {"flow": flow})
    assert printed_figures(step.printed) and printed.getvalue() == step.printed


def test_a_restored_work_space_scores_a_new_batch_as_its_own_run_scored(walkthrough):
    _, _, steps = walkthrough
    at = next(k for k, step in enumerate(steps) if "get_X_score(" in step.code)
    step, names = steps[at], steps[at].names
    restored, computed = step.flow, steps[at - 1].flow
    assert "load_step=10" in step.code and restored is not computed
    new, points, total = names["new"], names["points"], names["total"]
    assert "BAD" not in new and len(new) == (names["part"] == "rej").sum()
    assert list(points.columns) == [c for c in new.columns if c in restored.clf.in_vars]
    assert sorted(points.columns) == sorted(restored.clf.in_vars) == sorted(restored.card)
    pd.testing.assert_index_equal(total.index, new.index)
    assert total.notna().all() and (total == points.sum(axis=1)).all()
    # The restored points table is the one the last run computed, and it scores a data set of that run
    # as step 10 scored it.
    pd.testing.assert_series_equal(total, names["get_X_score"](computed.card, new)[1])
    test_rows = restored.datas["perfData"]["test"]
    pd.testing.assert_series_equal(names["get_X_score"](restored.card, test_rows)[1],
                                   restored.preds["test(perfData)"][1], check_names=False)
    assert restored.preds["test(perfData)"][1].equals(computed.preds["test(perfData)"][1])
    # Restoring wrote no step file and no workbook: only the construction's copy of the settings.
    written = {name for name, when in step.files.items() if steps[at - 1].files.get(name) != when}
    assert written == {"0_insts.pkl"}


def settings_table():
    """(settings, defaults) per row of the README's table of the settings most people change."""
    text = OWN_DATA[OWN_DATA.index("The settings most people change:"):]
    rows = re.findall(r"^\| (`[^|]+`) \| ([^|]+) \|", text[:text.index("\n\n", text.index("|"))], re.M)
    return [(re.findall(r"`(\w+)`", names), [d.strip() for d in defaults.split(",")]) for names, defaults in rows]


def default_value(text):
    """A default as the README writes it: a switch as on/off, a literal, or a bare text."""
    if text in ("on", "off"):
        return text == "on"
    try:
        return ast.literal_eval(text)
    except ValueError:
        return text


def test_the_settings_table_names_settings_of_the_instruction_file_with_their_defaults():
    # Setting -> its default; the settings a file must give have none.
    known = {entry[0]: None if entry[1] is None else ast.literal_eval(entry[1])
             for section in Config._settings() for entry in section[2]}
    table = settings_table()
    assert len(table) >= 8 and any(names == ["measure_index"] for names, _ in table)
    for names, defaults in table:
        if len(defaults) == 1:  # one default for every setting of the row
            defaults = defaults * len(names)
        assert len(defaults) == len(names), names
        for name, default in zip(names, defaults):
            assert name in known and default_value(default) == known[name], (name, default)


def freq_bins(x, y):
    return Bins.FreqBin(pd.DataFrame({"RATE": x}), y, freqBin_cnt=10)["RATE"]


def optimal_bins(x, y):
    return Bins.OptBin(pd.DataFrame({"RATE": x}), y, default_distr_min=0.05)["RATE"]


@pytest.mark.parametrize("binning", [freq_bins, optimal_bins])
def test_the_binning_keeps_four_decimals_so_a_variable_below_1e_4_is_rescaled_first(binning):
    """What "What it does not do" says of the binning's rounding, on a rate that lives below 1e-4."""
    assert "rescale it first, e.g. per 10,000" in README
    rng = np.random.default_rng(5)
    x = rng.uniform(0.0, 1.0, 2000)
    y = pd.Series((rng.uniform(0.0, 1.0, 2000) < 0.05 + 0.4 * x).astype(int))
    with contextlib.redirect_stdout(io.StringIO()):
        tiny = binning(pd.Series(x * 1e-5), y)
        rescaled = binning(pd.Series(x * 1e-5 * 1e4), y)
        fine = binning(pd.Series(np.round(x, 6)), y)
    assert tiny == ["[0.0,0.0]"]
    assert len(rescaled) >= 4
    bounds = [b for label in fine for b in re.findall(r"-?\d+\.\d+", label)]
    assert bounds and all(len(b.split(".")[1]) <= 4 for b in bounds)
