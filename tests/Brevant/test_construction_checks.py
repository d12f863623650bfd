"""Every setting present when a flow is built is judged then, from the instruction file or a keyword
argument, before the work space is made: a value of the wrong kind is a TypeError (a ValueError when the
file writes it), one outside its range a ValueError, each naming the section, the key and the value. Values a
step gives a meaning pass. A keyword naming no setting is set, and named once."""
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

from quorvex import Brevant, Olvaran
from quorvex.Glosset import Glosset

from flow_kit import construction_settings
from long_numbers import LABEL, int_limit_text

NAN = float("nan")

# (section, key, bad value, error type, rule text key or None for a wrong kind)
RANGE = [
    ("BINS INST", "freqBin_cnt", 0, "4061"),
    ("BINS INST", "freqBin_cnt", 10**400, "4061"),  # an OverflowError of step 2
    ("BINS INST", "mono", {"x": "Q"}, "4753"),
    ("BINS INST", "default_mono", "L*", "4754"),
    ("BINS INST", "distr_min", {"x": 2}, "4755"),
    ("BINS INST", "default_distr_min", 1.5, "4756"),
    ("BINS INST", "default_rate_gain_min", -0.1, "4758"),
    ("BINS INST", "default_bin_cnt_max", -1, "4760"),
    ("BINS INST", "optBin_prcs", 4, "4764"),
    ("MODEL INST", "measure_index", "gini", "4765"),  # a KeyError of step 8, after steps 1 to 7
    ("MODEL INST", "measure_frac", 0, "4766"),
    ("MODEL INST", "measure_frac", 2.5, "4766"),
    ("MODEL INST", "pvalue_max", 0, "4767"),
    ("MODEL INST", "vif_max", -1, "4768"),
    ("MODEL INST", "X_group_format", "x", "4770"),
    ("MODEL INST", "cnt_in_group", {"g1": -1}, "4771"),
    ("MODEL INST", "default_cnt_in_group", -2, "4772"),
    ("MODEL INST", "fea_cnt", -1, "4773"),
    ("CARD INST", "base_event_rate", 1.5, "4775"),
    ("REPORT INST", "score_interval_cnt", 0, "4777"),
    ("REPORT INST", "fine_score_interval_cnt", 0, "4778"),
    ("REPORT INST", "fine_head", -1, "4779"),  # step 10 failed naming an inner thin_head
    ("REJECT INFER INST", "rej_optBin_prcs", 0, "4764"),
]

# Values no instruction file can write: the kind is wrong (a file's value of the wrong kind is refused by
# the reader already).
KIND = [
    ("PROJECT INST", "no_cores", 1.5),
    ("PROJECT INST", "no_cores", "2"),
    ("PROJECT INST", "no_cores", True),
    ("PROJECT INST", "model_name", 3),
    ("DATA INST", "exclude_cols", "ID"),
    ("BINS INST", "mono_suggest", "maybe"),
    ("BINS INST", "mono_suggest", 2),
    ("BINS INST", "mono_suggest", 0.5),
    ("BINS INST", "freqBin_cnt", 2.5),
    ("BINS INST", "freqBin_cnt", float("inf")),
    ("MODEL INST", "fea_cnt", "x"),  # a TypeError of step 8, after steps 1 to 7
    ("MODEL INST", "pvalue_max", "0.05"),
    ("CARD INST", "base_points", None),
    ("REPORT INST", "score_reverse", "of"),
    ("REJECT INFER INST", "only_base_feas", "Truth"),
    ("REJECT INFER INST", "only_base_feas", NAN),
    ("REJECT INFER INST", "rej_iter_num", 2.5),
]
# The settings that name a folder or a file: a number would be an open file's descriptor to open() and the os
# functions (0 is standard input).
PATH_SETTINGS = [("PROJECT INST", "work_space"), ("DATA INST", "model_data_file_path"),
                 ("DATA INST", "performance_data_file_path"), ("DATA INST", "psi_data_file_path"),
                 ("DATA INST", "oot_data_file_path"), ("DATA INST", "reject_data_file_path"),
                 ("REPORT INST", "var_describe_file_path")]
KIND += [(section, key, value) for section, key in PATH_SETTINGS for value in (0, 5, True, 1.5, ["data"])]


def range_text(section, key, value, rule):
    return Glosset["3381"] % (section, key, Glosset[rule], repr(value))


def build_modelling(tmp_path, **settings):
    return Brevant.ZireDuve(**{**construction_settings(tmp_path / "ws"), **settings})


def build_reject(tmp_path, **settings):
    settings.setdefault("only_base_feas", False)
    return Olvaran.CardRej(None, {}, {}, **{**construction_settings(tmp_path / "ws"), **settings})


FLOWS = pytest.mark.parametrize("build", [build_modelling, build_reject], ids=["ZireDuve", "CardRej"])


def read_modelling(ini):
    return Brevant.ZireDuve(ini, train_data_name="train", y="y")


def read_reject(ini):
    return Olvaran.CardRej(None, {}, {}, ini, train_data_name="train", y="y")


FILE_FLOWS = pytest.mark.parametrize("read", [read_modelling, read_reject], ids=["ZireDuve", "CardRej"])


@FLOWS
@pytest.mark.parametrize("section, key, value, rule", RANGE)
def test_a_keyword_value_out_of_range_is_refused_with_its_section(tmp_path, capsys, build, section, key, value,
                                                                   rule):
    with pytest.raises(ValueError) as err:
        build(tmp_path, **{key: value})
    assert str(err.value) == range_text(section, key, value, rule)
    assert not (tmp_path / "ws").exists()


@FLOWS
@pytest.mark.parametrize("section, key, value", KIND)
def test_a_keyword_value_of_the_wrong_kind_is_a_type_error_with_its_section(tmp_path, capsys, build, section, key,
                                                                              value):
    with pytest.raises(TypeError) as err:
        build(tmp_path, **{key: value})
    assert str(err.value).startswith("[%s] %s must be " % (section, key))
    assert str(err.value).endswith(", got %r" % (value,))
    assert not (tmp_path / "ws").exists()


def written(value):
    return value if isinstance(value, str) else repr(value)


def write_ini(tmp_path, section, key, text):
    ini = tmp_path / "card.ini"
    lines = {"PROJECT INST": ["work_space = %s" % (tmp_path / "ws")]}
    lines.setdefault(section, []).append("%s = %s" % (key, text))
    ini.write_text("".join("[%s]\n%s\n" % (title, "\n".join(keys)) for title, keys in lines.items()))
    return str(ini)


@FILE_FLOWS
@pytest.mark.parametrize("section, key, value, rule", RANGE)
def test_a_file_value_out_of_range_is_refused_with_its_section(tmp_path, capsys, read, section, key, value, rule):
    ini = write_ini(tmp_path, section, key, written(value))
    with pytest.raises(ValueError) as err:
        read(ini)
    assert str(err.value) == range_text(section, key, written(value), rule)
    assert not (tmp_path / "ws").exists()


@pytest.mark.parametrize("section, key, text", [
    ("MODEL INST", "fea_cnt", "x"), ("PROJECT INST", "no_cores", "1.5"), ("REPORT INST", "fine_head", "ten"),
])
@FILE_FLOWS
def test_a_file_value_of_the_wrong_kind_names_its_section(tmp_path, capsys, read, section, key, text):
    ini = write_ini(tmp_path, section, key, text)
    with pytest.raises(ValueError, match=r"^\[%s\] %s must be .*, got %r$" % (section, key, text)):
        read(ini)
    assert not (tmp_path / "ws").exists()


@FLOWS
@pytest.mark.parametrize("key, value", [
    ("no_cores", -2), ("no_cores", None), ("fine_head", 0), ("measure_frac", -5), ("measure_frac", 0.3),
    ("measure_frac", 1.0),  # every row, as the search reads it
    ("measure_frac", None), ("measure_index", "aic"), ("measure_index", "roc_auc"), ("X_group_format", "g##"),
    ("default_bin_cnt_max", None), ("default_spec_distr_min", {"{-999}": 0.1}), ("mono", {"x": "L+"}),
    ("mono_suggest", 1), ("user_del", None), ("rej_iter_num", 0), ("base_points", 600.5),
    # Values a step gives a meaning: a letter that places unseen categories nowhere, merges nothing or
    # constrains no sign; points all alike.
    ("default_no_wild_treat", "X"), ("no_wild_treat", {"JOB": "Q"}), ("spec_comb_policy", {"x": "Z"}),
    ("default_spec_comb_policy", "Z"), ("default_spec_comb_policy", ""), ("default_coef_sign", "plus"),
    ("pdo", 0), ("pdo", -20.5),
    # A number places unseen categories nowhere and merges nothing, as any other letter; a share minimum
    # below 0 merges nothing, one above 1 merges once under a policy that merges once (the default N, F).
    ("default_no_wild_treat", 5), ("default_no_wild_treat", 2.5), ("default_spec_comb_policy", 3),
    ("default_spec_distr_min", 2), ("default_spec_distr_min", -0.5), ("spec_distr_min", {"x": {"{-1}": 1.5}}),
    ("spec_comb_policy", {"x": "F"}),
])
def test_values_within_kind_and_range_pass(tmp_path, capsys, build, key, value):
    flow = build(tmp_path, **{key: value})
    if key != "no_cores":
        assert getattr(flow, key) == value


def test_a_setting_that_is_absent_still_fails_where_it_is_first_read(tmp_path, capsys):
    flow = build_modelling(tmp_path)
    assert not hasattr(flow, "fea_cnt")
    with pytest.raises(AttributeError, match="fea_cnt"):
        flow.fea_cnt


@FLOWS
def test_a_keyword_naming_no_setting_is_set_and_named_once(tmp_path, capsys, build):
    flow = build(tmp_path, fea_cntt=3, measur_index="aic")
    out = capsys.readouterr().out
    assert flow.fea_cntt == 3 and flow.measur_index == "aic"
    assert out.count(Glosset["4781"] % (["fea_cntt", "measur_index"],)) == 1


@FLOWS
def test_known_keywords_make_no_note(tmp_path, capsys, build):
    build(tmp_path, fea_cnt=3, measure_index="aic")
    assert Glosset["4781"].split("%s")[0] not in capsys.readouterr().out


def test_rule_texts_take_no_value_and_the_note_one():
    for rule in {rule for *_, rule in RANGE}:
        assert Glosset[rule] % () == Glosset[rule]
    assert "['a']" in Glosset["4781"] % (["a"],)


@FLOWS
@pytest.mark.parametrize("order", ["HomeImp", 3, {"HomeImp": 1}])
def test_ordered_categories_given_as_no_list_are_a_type_error_naming_the_variable(tmp_path, capsys, build, order):
    # Read letter by letter, "HomeImp" would be taken for seven categories.
    with pytest.raises(TypeError) as err:
        build(tmp_path, order_cate_vars={"JOB": None, "REASON": order})
    assert str(err.value) == Glosset["4831"] % ("[CATE DATA INST] order_cate_vars", "'REASON'", repr(order))
    assert not (tmp_path / "ws").exists()


@FILE_FLOWS
def test_ordered_categories_written_as_a_text_are_refused_naming_the_variable(tmp_path, capsys, read):
    ini = write_ini(tmp_path, "CATE DATA INST", "order_cate_vars", '{"JOB": None, "REASON": "HomeImp"}')
    with pytest.raises(ValueError) as err:
        read(ini)
    assert str(err.value) == Glosset["4831"] % ("[CATE DATA INST] order_cate_vars", "'REASON'", "'HomeImp'")
    assert not (tmp_path / "ws").exists()


# Settings the binning steps read, judged as the binning calls judge them: (key, value, error, message key
# and values as a keyword)
BINNING_ENTRIES = {
    "special values as a text": ("spec_value", {"DEROG": "{0.0}"}, TypeError, "4905",
                                 ("[BINS INST] spec_value['DEROG']", "str", "'{0.0}'")),
    "an interval among special values": ("spec_value", {"DEROG": ["[0.0,1.0)"]}, ValueError, "4906",
                                         ("[BINS INST] spec_value['DEROG']", "'[0.0,1.0)'")),
    "an interval among the default's": ("default_spec_value", ["{-999}", "[0,1)"], ValueError, "4906",
                                        ("[BINS INST] default_spec_value", "'[0,1)'")),
    "a whole number of more digits than an int is read from": (
        "spec_value", {"DEROG": ["{0.0}", LABEL]}, ValueError, "4907",
        ("[BINS INST] spec_value['DEROG']", repr(LABEL), int_limit_text())),
    "a share that is a switch": ("spec_distr_min", {"DEROG": True}, TypeError, "4908",
                                 ("[BINS INST] spec_distr_min['DEROG']", "True")),
    "user bins as a text": ("cust_bins", {"LOAN": "[1,3)"}, TypeError, "4904",
                            ("[BINS INST] cust_bins['LOAN']", "str", "'[1,3)'")),
}


@FLOWS
@pytest.mark.parametrize("key, value, error, text_key, values", BINNING_ENTRIES.values(), ids=BINNING_ENTRIES)
def test_binning_settings_a_step_would_refuse_are_refused_when_built(tmp_path, capsys, build, key, value, error,
                                                                    text_key, values):
    # They were refused by step 2 or 5 only, after the run had taken away the step files of its steps.
    with pytest.raises(error) as err:
        build(tmp_path, **{key: value})
    assert str(err.value) == Glosset[text_key] % values
    assert not (tmp_path / "ws").exists()


@FILE_FLOWS
@pytest.mark.parametrize("key, value, error, text_key, values", BINNING_ENTRIES.values(), ids=BINNING_ENTRIES)
def test_binning_settings_a_step_would_refuse_are_refused_when_read(tmp_path, capsys, read, key, value, error,
                                                                    text_key, values):
    with pytest.raises(ValueError) as err:
        read(write_ini(tmp_path, "BINS INST", key, repr(value)))
    assert str(err.value) == Glosset[text_key] % values
    assert not (tmp_path / "ws").exists()


@FLOWS
def test_binning_settings_the_binning_calls_take_pass(tmp_path, capsys, build):
    settings = dict(spec_value={"DEROG": ["{0.0}"], "YOJ": None}, default_spec_value=["{-999}"],
                    spec_distr_min={"DEROG": {"{0.0}": 0.1}}, cust_bins={"LOAN": ["[1,3)", "[3,9]"], "VALUE": None})
    flow = build(tmp_path, **settings)
    assert {key: getattr(flow, key) for key in settings} == settings


@FLOWS
@pytest.mark.parametrize("order", [["HomeImp", "DebtCon"], ("HomeImp",), None])
def test_ordered_categories_as_a_collection_or_none_pass(tmp_path, capsys, build, order):
    assert build(tmp_path, order_cate_vars={"REASON": order}).order_cate_vars == {"REASON": order}


@FLOWS
@pytest.mark.parametrize("key, value, held", [
    ("fea_cnt", 20.0, 20), ("freqBin_cnt", np.float64(5.0), 5), ("fine_head", 3.0, 3), ("score_interval_cnt", 10.0, 10),
    ("rej_iter_num", 2.0, 2), ("optBin_prcs", 3.0, 3), ("default_bin_cnt_max", 4.0, 4),
    ("default_cnt_in_group", 0.0, 0), ("no_cores", 2.0, 2),
])
def test_a_whole_number_given_as_a_float_is_held_as_that_int(tmp_path, capsys, build, key, value, held):
    flow = build(tmp_path, **{key: value})
    assert getattr(flow, key) == held and type(getattr(flow, key)) is int


@FILE_FLOWS
def test_an_instruction_file_that_is_no_path_is_a_type_error_before_anything_is_opened(tmp_path, capsys, read,
                                                                                      not_a_path):
    with pytest.raises(TypeError) as err:
        read(not_a_path)
    assert str(err.value) == Glosset["4948"] % ("inst_file", repr(not_a_path))
    assert capsys.readouterr().out == ""


@FILE_FLOWS
@pytest.mark.parametrize("form", [str, os.fsencode, pathlib.Path], ids=["str", "bytes", "Path"])
def test_an_instruction_file_is_read_from_a_str_bytes_or_path(tmp_path, capsys, read, form):
    ini = write_ini(tmp_path, "MODEL INST", "fea_cnt", "7")
    flow = read(form(ini))
    assert flow.fea_cnt == 7 and (tmp_path / "ws").is_dir()
    if read is read_modelling:  # the console names the file as text
        assert capsys.readouterr().out.startswith(Glosset["0001"] % (ini,) + "\n")


# Builds a flow on descriptor 0, then reads standard input.
ON_DESCRIPTOR_0 = """
import sys
from quorvex import Brevant, Olvaran
try:
    if sys.argv[1] == "ZireDuve":
        Brevant.ZireDuve(0)
    else:
        Olvaran.CardRej(None, {}, {}, 0)
except TypeError as err:
    print("refused:", err)
print("standard input:", sys.stdin.read())
"""


@pytest.mark.parametrize("flow", ["ZireDuve", "CardRej"])
def test_descriptor_0_as_the_instruction_file_leaves_standard_input_unread_and_open(tmp_path, flow):
    given = "[PROJECT INST]\nwork_space = ws\n"
    child = subprocess.run([sys.executable, "-c", ON_DESCRIPTOR_0, flow], input=given, capture_output=True,
                           text=True, cwd=tmp_path)
    assert child.stderr == ""
    assert child.stdout == "refused: %s\nstandard input: %s\n" % (Glosset["4948"] % ("inst_file", "0"), given)
    assert os.listdir(tmp_path) == []
