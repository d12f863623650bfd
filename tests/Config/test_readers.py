import configparser
import re
import textwrap

import pytest

from quorvex import Config

READERS = ["project_inst", "data_inst", "cate_data_inst", "bins_inst", "filter_inst", "model_inst", "card_inst",
           "report_inst", "modify_inst", "reject_infer_inst"]


class Flow:
    pass


def read(text):
    parser = configparser.ConfigParser(interpolation=configparser.ExtendedInterpolation())
    parser.read_string(textwrap.dedent(text))
    flow = Flow()
    for reader in READERS:
        getattr(Config, reader)(flow, parser)
    return flow


EVERY_SECTION = """
    [DEFAULT]
    root = /srv/card

    [PROJECT INST]
    work_space = ${root}/work
    model_name = "hmeq"
    no_cores = -2

    [DATA INST]
    model_data_file_path = ${root}/model
    performance_data_file_path =
    oot_data_file_path = ${PROJECT INST:work_space}/oot
    train_data_name = 2020
    measure_data_name = None
    y = BAD
    y_label = {"unevent": "good", "event": "bad"}
    sample_weight_col = w
    y_stat_group_cols = ["REASON"]
    exclude_cols = []

    [CATE DATA INST]
    order_cate_vars = {"JOB": None}
    unorder_cate_vars = {"REASON": 0.05}
    no_wild_treat = {"JOB": "L"}
    default_no_wild_treat = None

    [BINS INST]
    FREQBIN_CNT = 10
    spec_value = {"DEBTINC": ["{-999}"]}
    default_spec_value = ["{-1}"]
    mono_suggest = yes
    mono = {"LOAN": "L+"}
    default_mono = A
    default_distr_min = 0.05
    default_rate_gain_min = 1e-3
    default_bin_cnt_max = 6
    default_spec_distr_min = {"{-1}": 0.01}
    default_spec_comb_policy = A
    cust_bins = {"NINQ": ["[0,1)", "[1,10]"]}
    optBin_prcs = 3

    [FILTER INST]
    fore_filters = {"small_iv": 0.02, "big_miss": 0.9}
    filters = {"big_psi": 0.2}
    filter_data_names = {"big_psi": ["oot"]}
    user_save = ["LOAN"]

    [MODEL INST]
    measure_index = aic
    vif_max = None
    corr_max = 0.8
    coef_sign = {"LOAN": "-"}
    x_group_format = _g
    default_cnt_in_group = 2
    fea_cnt = 12

    [CARD INST]
    base_points = 500
    base_event_rate = 0.05
    pdo = 40.5

    [REPORT INST]
    score_interval_cnt = 10
    fine_score_interval_cnt =
    show_lift = [5, 10]
    score_reverse = off

    [MODIFY BINS INST]
    redo_bins_cols = ["LOAN"]
    redo_type = freq

    [REJECT INFER INST]
    reject_train_data_name = rej
    rej_iter_num = None
    only_base_feas = 1
    rej_optbin_prcs = 1
"""


def test_every_section_with_interpolation_gives_typed_settings():
    flow = read(EVERY_SECTION)
    expected = {
        "work_space": "/srv/card/work", "model_name": "hmeq", "no_cores": -2,
        "model_data_file_path": "/srv/card/model", "performance_data_file_path": None, "psi_data_file_path": None,
        "oot_data_file_path": "/srv/card/work/oot", "reject_data_file_path": None, "train_data_name": "2020",
        "measure_data_name": None, "y": "BAD", "y_label": {"unevent": "good", "event": "bad"},
        "sample_weight_col": "w", "fit_weight_col": None, "measure_weight_col": None,
        "y_stat_group_cols": ["REASON"], "exclude_cols": [],
        "order_cate_vars": {"JOB": None}, "unorder_cate_vars": {"REASON": 0.05}, "no_wild_treat": {"JOB": "L"},
        "default_no_wild_treat": None,
        "freqBin_cnt": 10, "spec_value": {"DEBTINC": ["{-999}"]}, "default_spec_value": ["{-1}"],
        "mono_suggest": True, "mono": {"LOAN": "L+"}, "default_mono": "A", "distr_min": {},
        "default_distr_min": 0.05, "rate_gain_min": {}, "default_rate_gain_min": 0.001, "bin_cnt_max": {},
        "default_bin_cnt_max": 6, "spec_distr_min": {}, "default_spec_distr_min": {"{-1}": 0.01},
        "spec_comb_policy": {}, "default_spec_comb_policy": "A", "cust_bins": {"NINQ": ["[0,1)", "[1,10]"]},
        "optBin_prcs": 3,
        "fore_filters": {"small_iv": 0.02, "big_miss": 0.9}, "filters": {"big_psi": 0.2},
        "filter_data_names": {"big_psi": ["oot"]}, "user_save": ["LOAN"], "user_set": [], "user_del": [],
        "user_del_groups": [], "user_save_groups": [],
        "measure_index": "aic", "measure_frac": 1, "pvalue_max": 0.05, "vif_max": None, "corr_max": 0.8,
        "coef_sign": {"LOAN": "-"}, "default_coef_sign": None, "X_group_format": "_g", "cnt_in_group": {},
        "default_cnt_in_group": 2, "fea_cnt": 12,
        "base_points": 500, "base_event_rate": 0.05, "pdo": 40.5,
        "var_describe_file_path": None, "score_interval_cnt": 10, "fine_score_interval_cnt": None, "fine_head": 10,
        "score_interval_cut_by": None, "show_lift": [5, 10], "score_reverse": False,
        "redo_bins_cols": ["LOAN"], "redo_type": "freq",
        "reject_train_data_name": "rej", "rej_iter_num": None, "only_base_feas": True, "rej_optBin_prcs": 1,
    }
    assert vars(flow) == expected
    assert type(flow.freqBin_cnt) is int and type(flow.mono_suggest) is bool


def test_an_empty_file_gives_the_defaults_and_leaves_required_settings_unset():
    flow = read("")
    for required in ("work_space", "train_data_name", "y"):
        assert not hasattr(flow, required)
    assert (flow.no_cores, flow.model_name, flow.default_no_wild_treat, flow.redo_type) == (1, "model", "M", ["opt"])
    assert (flow.freqBin_cnt, flow.optBin_prcs, flow.score_reverse, flow.mono_suggest) == (20, 2, True, False)
    other = read("")
    # Mutable defaults are new objects for every flow.
    assert flow.spec_value == {} and flow.spec_value is not other.spec_value
    assert flow.user_save == [] and flow.user_save is not other.user_save


def test_the_model_settings_default_to_the_estimators_defaults_and_filters_to_none():
    flow = read("")
    model = {k: getattr(flow, k) for k in [
        "user_save", "user_set", "measure_index", "measure_frac", "pvalue_max", "vif_max", "corr_max", "coef_sign",
        "default_coef_sign", "X_group_format", "cnt_in_group", "default_cnt_in_group", "fea_cnt"]}
    assert model == {"user_save": [], "user_set": [], "measure_index": "roc_auc", "measure_frac": 1,
                     "pvalue_max": 0.05, "vif_max": 3, "corr_max": 0.7, "coef_sign": {}, "default_coef_sign": None,
                     "X_group_format": None, "cnt_in_group": {}, "default_cnt_in_group": None, "fea_cnt": 15}
    assert (flow.filters, flow.filter_data_names, flow.fore_filters) == ({}, {}, None)


@pytest.mark.parametrize(
    "section, key, value",
    [
        ("BINS INST", "freqBin_cnt", "2.5"),
        ("BINS INST", "freqBin_cnt", "True"),
        ("BINS INST", "freqBin_cnt", ""),
        ("BINS INST", "mono_suggest", "maybe"),
        ("BINS INST", "spec_value", "['{-999}']"),
        ("BINS INST", "default_spec_value", "__import__('os').getcwd()"),
        ("DATA INST", "y", ""),
        ("DATA INST", "y", "None"),
        ("DATA INST", "y_label", "[0, 1]"),
        ("DATA INST", "exclude_cols", "LOAN"),
        ("CARD INST", "pdo", "yes"),
        ("PROJECT INST", "no_cores", "all"),
        ("REPORT INST", "show_lift", "{5: 1}"),
    ],
)
def test_a_value_of_the_wrong_kind_names_section_and_key(section, key, value):
    with pytest.raises(ValueError) as err:
        read(f"[{section}]\n{key} = {value}\n")
    assert f"[{section}]" in str(err.value) and key in str(err.value)


@pytest.mark.parametrize("section, key, text, expected", [
    ("MODEL INST", "fea_cnt", "20.0", 20), ("BINS INST", "freqBin_cnt", "5.", 5),
    ("REPORT INST", "fine_head", "0.0", 0), ("PROJECT INST", "no_cores", "-2.0", -2),
    ("PROJECT INST", "no_cores", "0", 0), ("REJECT INFER INST", "rej_iter_num", "1e1", 10),
    ("BINS INST", "default_bin_cnt_max", "3.0", 3),
])
def test_a_whole_number_written_with_a_fraction_of_0_is_read_as_that_int(section, key, text, expected):
    value = getattr(read(f"[{section}]\n{key} = {text}\n"), key)
    assert value == expected and type(value) is int


def test_an_unknown_key_names_section_and_key_but_default_keys_are_free():
    with pytest.raises(ValueError) as err:
        read("[BINS INST]\nfreqbin_count = 10\n")
    assert "[BINS INST]" in str(err.value) and "freqbin_count" in str(err.value)
    flow = read("[DEFAULT]\nroot = /srv\n[PROJECT INST]\nwork_space = ${root}/w\n[BINS INST]\nfreqBin_cnt = 5\n")
    assert (flow.work_space, flow.freqBin_cnt) == ("/srv/w", 5)


def test_a_default_key_that_names_a_setting_applies_to_its_section():
    flow = read("[DEFAULT]\ny = BAD\n[DATA INST]\ntrain_data_name = train\n[BINS INST]\n")
    assert flow.y == "BAD"


@pytest.mark.parametrize(
    "value, expected",
    [("'train'", "train"), ('"2020"', "2020"), ("2020", "2020"), ("[1, 2]", "[1, 2]"), ("'a'b'", "a'b")],
)
def test_text_settings_stay_text_without_their_outer_quotes(value, expected):
    assert read(f"[DATA INST]\ntrain_data_name = {value}\n").train_data_name == expected


@pytest.mark.parametrize("value, expected", [("A", "A"), ("'F'", "F"), ("{'{-1}': 'L'}", {"{-1}": "L"})])
def test_text_or_mapping_settings(value, expected):
    assert read(f"[BINS INST]\ndefault_spec_comb_policy = {value}\n").default_spec_comb_policy == expected


def test_a_broken_interpolation_is_noted_with_section_and_key():
    with pytest.raises(configparser.InterpolationError) as err:
        read("[PROJECT INST]\nwork_space = ${nowhere}/w\n")
    assert any("work_space" in note and "PROJECT INST" in note for note in err.value.__notes__)


@pytest.mark.parametrize("title", ["MODEL INSTS", "model inst", "REJECT INFERENCE INST", "SETTINGS"])
def test_a_section_that_is_none_of_the_ten_is_refused_with_their_names(title):
    with pytest.raises(ValueError) as err:
        read(f"[PROJECT INST]\nwork_space = w\n[{title}]\nfea_cnt = 3\n")
    text = str(err.value)
    assert text.startswith(f"the instruction file has the section [{title}], which is none of the known ones: ")
    assert "[PROJECT INST], [DATA INST], [CATE DATA INST], [BINS INST]" in text and "[REJECT INFER INST]" in text
    # every reader refuses it, also one called alone
    parser = configparser.ConfigParser(interpolation=configparser.ExtendedInterpolation())
    parser.read_string(f"[{title}]\n")
    with pytest.raises(ValueError, match=re.escape(f"[{title}]")):
        Config.card_inst(Flow(), parser)


def test_the_flow_refuses_a_misspelt_section_before_it_creates_its_work_space(tmp_path):
    from quorvex.Brevant import ZireDuve

    ini = tmp_path / "card.ini"
    ini.write_text("[DEFAULT]\nroot = %s\n[PROJECT INST]\nwork_space = ${root}/ws\n[DATA INST]\ny = BAD\n"
                   "train_data_name = train\n[MODEL INSTS]\nfea_cnt = 3\n" % tmp_path)
    with pytest.raises(ValueError, match=r"section \[MODEL INSTS\]"):
        ZireDuve(str(ini))
    assert not (tmp_path / "ws").exists()


# A switch reads None (written or left empty) as off and a whole number written as a float as that number, as a
# keyword does; the flow holds True or False.
@pytest.mark.parametrize("key, section", [("mono_suggest", "BINS INST"), ("score_reverse", "REPORT INST"),
                                          ("only_base_feas", "REJECT INFER INST")])
@pytest.mark.parametrize("text, on", [("None", False), ("", False), ("1.0", True), ("0.0", False), ("1e0", True),
                                      ("'yes'", True), ("OFF", False)])
def test_a_switch_reads_none_and_whole_floats(key, section, text, on):
    value = getattr(read(f"[{section}]\n{key} = {text}\n"), key)
    assert value is on


# Any other text or number is refused, naming the section and the key: read as off, a typo would turn the
# feature off without a word.
@pytest.mark.parametrize("text", ["maybe", "2", "0.5", "-1", "nan", "[1]", "'of'", "none"])
def test_a_switch_refuses_other_texts_and_numbers(text):
    with pytest.raises(ValueError) as err:
        read(f"[BINS INST]\nmono_suggest = {text}\n")
    assert str(err.value).startswith("[BINS INST] mono_suggest must be ")
    assert str(err.value).endswith(", got %r" % (text,))
