"""Values a step gives a meaning pass when the flow is built, from the instruction file and as a keyword alike,
and the step that reads each does what the value means: pdo 0 gives every bin the same points, a sign or a merge
policy that is none of the known letters constrains or merges nothing, a no-wildcard letter other than L, H, M
and m places unseen categories nowhere, a whole number written 2.0 is 2, switch words read as the file reads
them, a process count of 0 serves runs that only restore. A search with room for no variable and none forced
is refused by a run that fits a model (step 8 or 11) before it takes any step file away, and a measure share that keeps fewer than two validation rows by step 8
before its search."""
import os

import pytest

from quorvex import Brevant
from quorvex.Glosset import Glosset

from flow_kit import messages

# Four variables of the example data keep each run short; the others are left out.
KEPT = ["LOAN", "DEBTINC", "DELINQ", "JOB"]
LEFT_OUT = ["MORTDUE", "VALUE", "REASON", "YOJ", "DEROG", "CLAGE", "NINQ", "CLNO"]
HOW = pytest.mark.parametrize("how", ["file", "keyword"])


@pytest.fixture
def build(hmeq_folders, capsys):
    """build(how, section, key, text, value, **more): the flow of hmeq_folders' instruction file on the four
    variables of KEPT, with the setting `key` written `text` into `section` of the file (how "file") or
    given `value` as a keyword (how "keyword"); `more` are further keywords."""
    ini = hmeq_folders / "card.ini"

    def make(how, section, key, text, value, **more):
        more.setdefault("exclude_cols", LEFT_OUT)
        if how == "file":
            lines = [line for line in ini.read_text().splitlines() if not line.startswith(key + " =")]
            header = "[%s]" % section
            if header not in lines:
                lines.append(header)
            lines.insert(lines.index(header) + 1, "%s = %s" % (key, text))
            ini.write_text("\n".join(lines) + "\n")
        else:
            more[key] = value
        flow = Brevant.ZireDuve(str(ini), **more)
        capsys.readouterr()
        return flow

    return make


def run(flow, end_step, capsys):
    flow.start(end_step=end_step)
    capsys.readouterr()
    return flow


@HOW
@pytest.mark.parametrize("base_points", [600, 601])
def test_pdo_0_gives_every_bin_of_every_variable_the_base_points_over_n(build, capsys, how, base_points):
    flow = run(build(how, "CARD INST", "pdo", "0", 0, base_points=base_points), 9, capsys)
    n = len(flow.clf.coef_)
    assert n >= 2 and list(flow.card) == list(flow.clf.coef_.index)
    for table in flow.card.values():
        # 150.25 for 601 over 4 variables, rounded half to even as every point.
        assert table[Glosset["Points"]].tolist() == [float(round(base_points / n))] * len(table)


@HOW
@pytest.mark.parametrize("text, value", [("x", "x"), ("plus", "plus")])
def test_a_default_coef_sign_other_than_plus_and_minus_constrains_nothing(build, capsys, how, text, value):
    free = run(build(how, "MODEL INST", "default_coef_sign", text, value), 8, capsys)
    # Every candidate is given the value, and none is held to a sign.
    assert free.clf.coef_pos == [] and free.clf.coef_neg == []
    assert set(free.clf.coef_sign.values()) == {value}
    minus = run(build("keyword", "MODEL INST", "default_coef_sign", "-", "-"), 8, capsys)
    assert (free.clf.coef_ > 0).all() and len(free.clf.in_vars) >= 2 and minus.clf.in_vars == []


@HOW
def test_a_no_wildcard_letter_other_than_the_four_places_unseen_categories_nowhere(build, capsys, how):
    nowhere = run(build(how, "CATE DATA INST", "default_no_wild_treat", "N", "N"), 2, capsys)
    middle = run(build("keyword", "CATE DATA INST", "default_no_wild_treat", "M", "M"), 2, capsys)
    # The middle category's bin takes the wildcard under M; under N no bin does.
    assert [b.replace(",**", "") for b in middle.train_freqbins["JOB"]] == nowhere.train_freqbins["JOB"]
    assert any("**" in b for b in middle.train_freqbins["JOB"])


@HOW
@pytest.mark.parametrize("text, value", [("b", "b"), ("n", "n"), ('""', "")])
def test_a_merge_policy_other_than_the_known_letters_merges_nothing(build, capsys, how, text, value):
    # DEBTINC's missing values, about a fifth of the rows, fall short of the half asked for.
    kept = run(build(how, "BINS INST", "default_spec_comb_policy", text, value, default_spec_distr_min=0.5), 5,
               capsys)
    merged = run(build("keyword", "BINS INST", "default_spec_comb_policy", "A", "A", default_spec_distr_min=0.5), 5,
                 capsys)
    assert kept.default_spec_comb_policy == value
    assert "{None}" in kept.train_optbins["DEBTINC"]
    assert "{None}" not in merged.train_optbins["DEBTINC"]


@HOW
@pytest.mark.parametrize("key, text, value, end_step, held", [
    ("fea_cnt", "2.0", 2.0, 8, 2),
    ("freqBin_cnt", "4.0", 4.0, 2, 4),
])
def test_a_whole_number_written_with_a_fraction_of_0_is_that_number(build, capsys, how, key, text, value, end_step,
                                                                    held):
    section = "MODEL INST" if key == "fea_cnt" else "BINS INST"
    flow = run(build(how, section, key, text, value), end_step, capsys)
    assert getattr(flow, key) == held and type(getattr(flow, key)) is int
    assert flow.insts[key] == held and type(flow.insts[key]) is int
    if key == "fea_cnt":
        assert len(flow.clf.in_vars) == 2
    else:
        assert len(flow.train_freqbins["LOAN"]) == 4


@HOW
@pytest.mark.parametrize("word, on", [("on", True), ("yes", True), ("TRUE", True), ("off", False), ("no", False)])
def test_switch_words_are_read_as_the_file_reads_them(build, capsys, how, word, on):
    flow = run(build(how, "BINS INST", "mono_suggest", word, word), 4, capsys)
    assert flow.mono_suggest is on and flow.insts["mono_suggest"] is on
    assert bool(flow.mono_suggests) is on
    assert os.path.exists(os.path.join(flow.work_space, "4_mono_suggest.xlsx")) is on


@HOW
def test_score_reverse_off_as_a_word_reaches_the_performance_sheet(build, capsys, monkeypatch, how):
    seen = []
    write_performance = Brevant.write_performance
    monkeypatch.setattr(Brevant, "write_performance",
                        lambda *a, **k: seen.append(k["score_reverse"]) or write_performance(*a, **k))
    run(build(how, "REPORT INST", "score_reverse", "off", "off"), 10, capsys)
    assert seen == [False]


@HOW
def test_no_cores_0_builds_a_flow_that_restores_and_is_refused_by_a_run_of_a_step_that_bins(build, capsys, how):
    finished = run(build("keyword", "PROJECT INST", "no_cores", "1", 1), 10, capsys)
    flow = build(how, "PROJECT INST", "no_cores", "0", 0)
    assert flow.no_cores == 0 and flow.insts["no_cores"] == 0
    flow.start(load_step=10)
    assert list(flow.card) == list(finished.card)
    assert messages(capsys.readouterr().out) == [("restore", step) for step in range(1, 11)]
    files = sorted(os.listdir(flow.work_space))
    with pytest.raises(ValueError) as err:
        flow.start()
    assert str(err.value) == Glosset["4051"] % ("no_cores", Glosset["4832"], "0")
    # Refused before the first step, so the run took no step file away.
    assert messages(capsys.readouterr().out) == []
    assert sorted(os.listdir(flow.work_space)) == files


@HOW
@pytest.mark.parametrize("forced", [{}, {"user_save": None}, {"user_save": [], "user_set": []}])
@pytest.mark.parametrize("window", [{}, {"start_step": 8}, {"start_step": 11, "end_step": 11}])
def test_fea_cnt_0_without_a_forced_variable_serves_runs_without_a_model_and_is_refused_by_one_that_fits(
        build, capsys, how, forced, window):
    # Refused when the flow was built, also for a flow that never reaches the model step.
    flow = run(build(how, "MODEL INST", "fea_cnt", "0", 0, **forced), 7, capsys)
    assert flow.fea_cnt == 0 and os.path.exists(os.path.join(flow.work_space, "7_filter.pkl"))
    files = sorted(os.listdir(flow.work_space))
    with pytest.raises(ValueError) as err:
        flow.start(**window)
    assert str(err.value) == Glosset["4051"] % ("fea_cnt", Glosset["4830"], "0")
    # Refused before the first step: no step ran and no step file went.
    assert messages(capsys.readouterr().out) == []
    assert sorted(os.listdir(flow.work_space)) == files


@HOW
@pytest.mark.parametrize("forced, model", [
    ({"user_save": ["DELINQ"]}, ["DELINQ"]),  # the search ends at once, with the forced variable
    ({"user_set": ["LOAN", "DEBTINC"]}, ["LOAN", "DEBTINC"]),  # the fixed model does not read fea_cnt
])
def test_fea_cnt_0_with_forced_variables_gives_a_model_of_those(build, capsys, how, forced, model):
    flow = run(build(how, "MODEL INST", "fea_cnt", "0", 0, **forced), 9, capsys)
    assert flow.clf.in_vars == model and list(flow.card) == model


@HOW
def test_an_infinite_pdo_is_still_refused(build, hmeq_folders, how):
    with pytest.raises(ValueError) as err:
        build(how, "CARD INST", "pdo", "1e999", float("inf"))
    shown = "'1e999'" if how == "file" else "inf"
    assert str(err.value) == Glosset["3381"] % ("CARD INST", "pdo", Glosset["4774"], shown)


@HOW
def test_a_measure_share_keeping_one_validation_row_stops_step_8_before_its_search(build, capsys, how):
    # 0.0005 of the 1,200 training rows rounds to one row: no candidate could be measured.
    flow = build(how, "MODEL INST", "measure_frac", "0.0005", 0.0005)
    with pytest.raises(ValueError) as err:
        flow.start(end_step=8)
    assert str(err.value) == Glosset["4837"] % ("0.0005", 1, 1200, "roc_auc")
    out = capsys.readouterr().out
    assert messages(out)[-1] == ("run", 8) and Glosset["0088"].split("%")[0] not in out


# None, written or left empty, is off as a keyword's None is; a whole number written as a float is that number.
@HOW
@pytest.mark.parametrize("text, value, on", [("None", None, False), ("", None, False), ("1.0", 1.0, True),
                                             ("0.0", 0.0, False), ("1", 1, True)])
def test_none_and_whole_floats_are_switches_as_step_4_reads_them(build, capsys, how, text, value, on):
    flow = run(build(how, "BINS INST", "mono_suggest", text, value), 4, capsys)
    assert flow.mono_suggest is on and flow.insts["mono_suggest"] is on
    assert bool(flow.mono_suggests) is on
    assert os.path.exists(os.path.join(flow.work_space, "4_mono_suggest.xlsx")) is on


@HOW
@pytest.mark.parametrize("text, value", [("None", None), ("0.0", 0.0), ("1.0", 1.0)])
def test_score_reverse_as_none_or_a_whole_float_reaches_the_performance_sheet(build, capsys, monkeypatch, how, text,
                                                                              value):
    seen = []
    write_performance = Brevant.write_performance
    monkeypatch.setattr(Brevant, "write_performance",
                        lambda *a, **k: seen.append(k["score_reverse"]) or write_performance(*a, **k))
    run(build(how, "REPORT INST", "score_reverse", text, value), 10, capsys)
    assert seen == [bool(value)]


# Any other text or number is no switch (a misspelt word would turn the feature off unseen): refused from the
# file, as a keyword, and set on a built flow, before any step file goes.
NO_SWITCH = [("maybe", "maybe"), ("2", 2), ("0.5", 0.5), ("-1", -1), ("'of'", "of")]


@pytest.mark.parametrize("key, section", [("mono_suggest", "BINS INST"), ("score_reverse", "REPORT INST")])
@pytest.mark.parametrize("text, value", NO_SWITCH)
def test_a_value_that_is_no_switch_is_refused_naming_the_switch(build, hmeq_folders, capsys, key, section, text,
                                                                value):
    with pytest.raises(TypeError) as err:
        build("keyword", section, key, text, value)
    assert str(err.value).startswith("[%s] %s must be " % (section, key))
    assert str(err.value).endswith(", got %r" % (value,))
    assert not (hmeq_folders / "ws").exists()
    flow = run(build("keyword", section, key, "off", False), 2, capsys)
    files = {f: os.path.getmtime(os.path.join(flow.work_space, f)) for f in os.listdir(flow.work_space)}
    setattr(flow, key, value)
    with pytest.raises(TypeError) as err:
        flow.start(start_step=2)
    assert str(err.value).startswith("[%s] %s must be " % (section, key))
    assert messages(capsys.readouterr().out) == []
    assert {f: os.path.getmtime(os.path.join(flow.work_space, f)) for f in os.listdir(flow.work_space)} == files
    with pytest.raises(ValueError) as err:
        build("file", section, key, text, value)
    assert str(err.value).startswith("[%s] %s must be " % (section, key))
    assert str(err.value).endswith(", got %r" % (text,))


@HOW
@pytest.mark.parametrize("text, value", [("5", 5), ("2.5", 2.5)])
def test_a_number_as_the_default_no_wildcard_treatment_places_unseen_categories_nowhere(build, capsys, how, text,
                                                                                          value):
    nowhere = run(build(how, "CATE DATA INST", "default_no_wild_treat", text, value), 2, capsys)
    middle = run(build("keyword", "CATE DATA INST", "default_no_wild_treat", "M", "M"), 2, capsys)
    assert nowhere.default_no_wild_treat == value
    assert [b.replace(",**", "") for b in middle.train_freqbins["JOB"]] == nowhere.train_freqbins["JOB"]
    assert not any("**" in b for b in nowhere.train_freqbins["JOB"])


@HOW
def test_a_number_as_the_default_merge_policy_merges_nothing(build, capsys, how):
    kept = run(build(how, "BINS INST", "default_spec_comb_policy", "3", 3, default_spec_distr_min=0.5), 5, capsys)
    assert kept.default_spec_comb_policy == 3
    assert "{None}" in kept.train_optbins["DEBTINC"]


@HOW
def test_a_default_merge_policy_of_none_is_still_refused(build, hmeq_folders, how):
    with pytest.raises((TypeError, ValueError)) as err:
        build(how, "BINS INST", "default_spec_comb_policy", "None", None)
    assert str(err.value).startswith("[BINS INST] default_spec_comb_policy ")
    assert not (hmeq_folders / "ws").exists()


# DEBTINC's missing values are about a fifth of the training rows.
@HOW
@pytest.mark.parametrize("text, share, merged", [("1.5", 1.5, True), ("-0.5", -0.5, False), ("1e9", 1e9, True)])
@pytest.mark.parametrize("policy", ["F", "a", "M"])
def test_a_share_minimum_outside_0_to_1_merges_once_or_nothing_under_a_policy_that_merges_once(
        build, capsys, how, text, share, merged, policy):
    flow = run(build(how, "BINS INST", "spec_distr_min", "{'DEBTINC': %s}" % text, {"DEBTINC": share},
                     spec_comb_policy={"DEBTINC": policy}), 5, capsys)
    bins = flow.train_optbins["DEBTINC"]
    assert ("{None}" in bins) is not merged
    assert sum(isinstance(b, list) and "{None}" in b for b in bins) == merged


@HOW
@pytest.mark.parametrize("policy", ["A", "B", "S"])
@pytest.mark.parametrize("settings, shown", [
    ({"spec_distr_min": {"DEBTINC": 1.5}}, ("[BINS INST] spec_distr_min['DEBTINC']", "1.5")),
    ({"default_spec_distr_min": 1.5}, ("[BINS INST] default_spec_distr_min", "1.5")),
])
def test_a_share_minimum_above_1_under_a_policy_that_repeats_its_merges_is_refused_when_built(
        build, hmeq_folders, how, policy, settings, shown):
    (key, value), = settings.items()
    with pytest.raises(ValueError) as err:
        build(how, "BINS INST", "default_spec_comb_policy", repr(policy), policy, **settings)
    assert str(err.value) == Glosset["4929"] % (shown + (repr(policy),))
    assert not (hmeq_folders / "ws").exists()


@HOW
def test_a_share_minimum_above_1_is_refused_at_start_when_set_on_a_built_flow(build, capsys, how):
    flow = run(build(how, "BINS INST", "spec_comb_policy", "{'DEBTINC': {'{None}': 'B'}}",
                     {"DEBTINC": {"{None}": "B"}}), 5, capsys)
    files = sorted(os.listdir(flow.work_space))
    flow.spec_distr_min = {"DEBTINC": {"{None}": 1.2}}
    with pytest.raises(ValueError) as err:
        flow.start(start_step=2)
    assert str(err.value) == Glosset["4928"] % ("[BINS INST] spec_distr_min['DEBTINC']", "'{None}'", "1.2", "'B'")
    assert messages(capsys.readouterr().out) == [] and sorted(os.listdir(flow.work_space)) == files


@HOW
@pytest.mark.parametrize("share", ['"x"', "True", "[0.1]"])
def test_an_unordered_merge_share_that_is_no_number_is_refused_naming_the_variable(build, hmeq_folders, how, share):
    import ast
    value = ast.literal_eval(share)
    with pytest.raises(ValueError if how == "file" else TypeError) as err:
        build(how, "CATE DATA INST", "unorder_cate_vars", "{'JOB': %s}" % share, {"JOB": value})
    assert str(err.value) == Glosset["4926"] % ("[CATE DATA INST] unorder_cate_vars", "'JOB'", repr(value))
    assert not (hmeq_folders / "ws").exists()
