"""The README run as it stands: the walk-through "Your own data", its instruction file and code blocks in
their order, on the demo's loans in a temporary folder, then what its prose claims of the run; and the
snippets of "Modules", in their order in one session, with what their comments show."""
import ast
import contextlib
import copy
import io
import os
import pathlib
import pickle
import re
import shutil
import subprocess
import sys
import tokenize
import types

import numpy as np
import openpyxl
import pandas as pd
import pytest
from extras import tree_missing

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
MODULES = section(README, "Modules")


def blocks(text):
    """(language, code, the prose before it) of every fenced block of a text, in order."""
    found, prose_from = [], 0
    for m in re.finditer(r"^```(\w+)\n(.*?)^```$", text, re.S | re.M):
        found.append((m.group(1), m.group(2), text[prose_from:m.start()]))
        prose_from = m.end()
    return found


def is_header(line):
    return re.fullmatch(r"\[.+\]", line.strip()) is not None


def added(ini, block, prose):
    """The instruction file after a block the README tells to add: a block that opens with a section
    header is appended at the end of the file, as written; lines without one go to the end of the section
    the prose before them names ("to the `[DATA INST]` section")."""
    lines = [line for line in block.splitlines() if line.strip()]
    if is_header(lines[0]):
        return ini.rstrip("\n") + "\n\n" + block
    header = re.findall(r"to the `(\[[^\]]+\])` section", prose)[-1]
    out = ini.rstrip("\n").splitlines()
    at = [line.strip() for line in out].index(header) + 1
    while at < len(out) and not is_header(out[at]):
        at += 1
    while out[at - 1].strip() == "":
        at -= 1
    out[at:at] = lines
    return "\n".join(out) + "\n"


def test_added_lines_go_to_the_section_the_prose_names_and_a_section_to_the_end():
    ini = "[A]\nx = 1\n\n[B]\ny = 2\n"
    assert added(ini, "z = 3\n", "Add it to the `[A]` section:") == "[A]\nx = 1\nz = 3\n\n[B]\ny = 2\n"
    assert added(ini, "[C]\nw = 4\n", "and this section at its end:") == ini + "\n[C]\nw = 4\n"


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
        for language, code, prose in blocks(OWN_DATA):
            if language == "ini":
                ini = code if ini is None else added(ini, code, prose)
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
    languages = [language for language, _, _ in blocks(OWN_DATA)]
    assert languages.count("ini") == 3 and languages.count("python") >= 5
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



def test_the_scoring_block_runs_alone_in_a_new_interpreter(walkthrough):
    """The block says it runs in a new Python session: it does, with the restored points table scoring
    the batch as the session's run scored it."""
    here, _, steps = walkthrough
    step = next(step for step in steps if "get_X_score(" in step.code)
    done = subprocess.run([sys.executable, "-c", step.code], cwd=here, capture_output=True, text=True,
                          timeout=600)
    assert done.returncode == 0, done.stderr
    assert done.stdout.rstrip().endswith(str(step.names["total"].describe().round(1)))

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


# ---------------------------------------------------------------- the snippets of "Modules"

SNIPPETS = [(code, MODULES[:MODULES.index(code)].count("\n")) for language, code, _ in blocks(MODULES)
            if language == "python"]
BEFORE_MODULES = README[:README.index(MODULES)].count("\n")  # README lines before the section's


def readme_line(block, line):
    """The README line of line `line` (from 1) of snippet `block`."""
    return BEFORE_MODULES + SNIPPETS[block][1] + line


def literal(text):
    """A comment's text as the Python value it shows, "..." standing for what is left out (the rest of
    a list, of a mapping or of a text); None when the comment is prose."""
    try:
        return ast.literal_eval(re.sub(r", \.\.\.\}", ", ...: ...}", text))
    except (ValueError, SyntaxError, TypeError, MemoryError, RecursionError):
        return None


def claims(code):
    """What the comments of a snippet show: [(line of the comment, line of the statement it is about,
    the name whose value it shows or None for the value of the statement itself, the value shown)].
    A comment shows a value when it is a literal: beside an expression or under an assignment, the value
    of that expression or name; written "name: literal", the value of that name."""
    statements = ast.parse(code).body
    comments = [(t.start[0], t.string[1:].strip(), t.line.lstrip().startswith("#"))
                for t in tokenize.generate_tokens(io.StringIO(code).readline) if t.type == tokenize.COMMENT]
    found, k = [], 0
    while k < len(comments):
        line, text, alone = comments[k]
        run = 1
        while literal(text) is None and alone and k + run < len(comments) and comments[k + run][2] \
                and comments[k + run][0] == line + run:  # a literal written over several comment lines
            text += " " + comments[k + run][1]
            run += 1
        named = re.fullmatch(r"(\w+):\s+(.+)", comments[k][1])
        about = max((st for st in statements if st.lineno <= line), key=lambda st: st.lineno, default=None)
        if named and literal(named.group(2)) is not None:
            found.append((line, about.end_lineno, named.group(1), literal(named.group(2))))
        elif literal(text) is not None and about is not None:
            if isinstance(about, ast.Expr):
                found.append((line, about.end_lineno, None, literal(text)))
            elif isinstance(about, ast.Assign) and [type(t) for t in about.targets] == [ast.Name]:
                found.append((line, about.end_lineno, about.targets[0].id, literal(text)))
            k += run
            continue
        k += 1
    return found


def shows(value, shown):
    """True when `value` is what a comment shows: "..." stands for any run of items of a list or tuple,
    for the other keys of a mapping, and at the end of a text for the rest of it."""
    if shown is Ellipsis:
        return True
    if isinstance(shown, str):
        return isinstance(value, str) and (value.startswith(shown[:-3]) if shown.endswith("...") else value == shown)
    if isinstance(shown, dict):
        keys = [key for key in shown if key is not Ellipsis]
        return isinstance(value, dict) and (Ellipsis in shown or set(value) == set(keys)) and all(
            key in value and shows(value[key], shown[key]) for key in keys)
    if isinstance(shown, (list, tuple)):
        return isinstance(value, type(shown)) and shows_items(list(value), list(shown))
    return value == shown


def shows_items(values, shown):
    if not shown:
        return not values
    if shown[0] is Ellipsis:
        return any(shows_items(values[k:], shown[1:]) for k in range(len(values) + 1))
    return bool(values) and shows(values[0], shown[0]) and shows_items(values[1:], shown[1:])


@pytest.mark.parametrize("value, shown, holds", [
    (["a", "b", "c"], ["a", ...], True),
    (["a", "b", "c"], ["a", ..., "c"], True),
    (["a", "b", "c"], ["a", "c"], False),
    ({"x": ("No shape: text", None), "y": 1}, {"x": ("No shape: ...", None), ...: ...}, True),
    ({"x": 1, "y": 1}, {"x": 1}, False),
    (("L+", 1), ["L+", 1], False),
])
def test_a_comment_shows_a_value_with_what_it_leaves_out(value, shown, holds):
    assert shows(value, shown) is holds


def test_the_comments_that_show_values_are_found():
    found = [(block, claim) for block, (code, _) in enumerate(SNIPPETS) for claim in claims(code)]
    assert len(found) >= 6
    assert claims("x = f()\n# {'a': [1, ...],\n#  'b': 2, ...}\n# prose, not a value\ng(x)   # 'v'\n") == [
        (2, 1, "x", {"a": [1, ...], "b": 2, ...: ...}), (5, 5, None, "v")]


@contextlib.contextmanager
def a_short_search():
    """auto_xgb's search stopped after three trials, whatever its time budget, on one thread: the snippet
    runs the search it shows in a few seconds, and no sooner or later under load."""
    import flaml
    from threadpoolctl import threadpool_limits

    class ThreeTrials(flaml.AutoML):
        def fit(self, *args, **kwargs):
            return super().fit(*args, **{**kwargs, "time_budget": -1, "max_iter": 3})

    with pytest.MonkeyPatch.context() as patch, threadpool_limits(limits=1):
        patch.setattr(flaml, "AutoML", ThreeTrials)
        yield


def run_snippet(block, names):
    """Runs snippet `block` one statement at a time in `names`; returns what each comment that shows a
    value is about (comment line -> the value when its statement has run) and the exception that stopped
    the snippet, if any."""
    code = SNIPPETS[block][0]
    tree = ast.parse(code)
    offset = readme_line(block, 0)
    ast.increment_lineno(tree, offset)  # errors name README lines
    seen = {}
    try:
        for statement in tree.body:
            if isinstance(statement, ast.Expr):
                value = eval(compile(ast.Expression(statement.value), "README.md", "eval"), names)
            else:
                exec(compile(ast.Module([statement], []), "README.md", "exec"), names)
            for line, at, name, _ in claims(code):
                if at == statement.end_lineno - offset:
                    seen[line] = copy.deepcopy(value if name is None else names[name])
    except Exception as error:  # noqa: BLE001 - the snippet's test raises it again
        return seen, error
    return seen, None


@pytest.fixture(scope="module")
def module_snippets(walkthrough, tmp_path_factory):
    """Runs the snippets of "Modules" in order in one session, in a copy of the folder the walk-through
    ran in (its card.ini, data folders and work space); per snippet, what run_snippet returns, or the
    reason it did not run."""
    import matplotlib
    import matplotlib.pyplot as plt

    here = tmp_path_factory.mktemp("modules") / "root"
    shutil.copytree(walkthrough[0], here)
    words = dict(Glosset.items())
    backend = matplotlib.get_backend()
    names, ran = {}, []
    before = os.getcwd()
    os.chdir(here)
    try:
        matplotlib.use("Agg")
        for block, (code, _) in enumerate(SNIPPETS):
            uses_tree = "Tree." in code
            if uses_tree and tree_missing():
                ran.append(f"the snippet needs the extra \"tree\" ({', '.join(tree_missing())} missing): "
                           'pip install "quorvex[tree]"')
                continue
            with contextlib.redirect_stdout(io.StringIO()), \
                    (a_short_search() if uses_tree else contextlib.nullcontext()):
                ran.append(run_snippet(block, names))
    finally:
        os.chdir(before)
        plt.close("all")
        matplotlib.use(backend)
        for key, text in words.items():
            if Glosset[key] != text:
                Glosset[key] = text
    return ran


def snippet_id(code):
    called = re.findall(r"(\w+)\(", "\n".join(line for line in code.splitlines() if not line.startswith(("from", "import"))))
    return called[0] if called else "snippet"


@pytest.mark.parametrize("block", range(len(SNIPPETS)), ids=[f"{k}-{snippet_id(code)}" for k, (code, _) in
                                                               enumerate(SNIPPETS)])
def test_every_module_snippet_runs_on_the_data_it_names(module_snippets, block):
    outcome = module_snippets[block]
    if isinstance(outcome, str):
        pytest.skip(outcome)
    _, error = outcome
    if error is not None:
        raise error


CLAIMS = [(block, claim) for block, (code, _) in enumerate(SNIPPETS) for claim in claims(code)]


@pytest.mark.parametrize("block, claim", CLAIMS, ids=[f"line{readme_line(block, claim[0])}" for block, claim in CLAIMS])
def test_what_a_module_snippet_comment_shows_is_what_the_snippet_gives(module_snippets, block, claim):
    outcome = module_snippets[block]
    if isinstance(outcome, str):
        pytest.skip(outcome)
    seen, _ = outcome
    line, at, _, shown = claim
    assert line in seen, f"the snippet stopped before README line {readme_line(block, at)}"
    assert shows(seen[line], shown), (seen[line], shown)
