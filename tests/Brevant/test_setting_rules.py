"""Settings the flow would run with and misread, or fail on deep inside a step, are refused when they
are read: from the instruction file, from keyword arguments, or from the flow when a step reads them."""
import codecs

import pandas as pd
import pytest

from quorvex import Bins, Brevant
from quorvex.Glosset import Glosset

from flow_kit import construction_settings

RULES = {"freqBin_cnt": "4061", "redo_type": "4062", "y_label": "4063", "show_lift": "4064"}

REFUSED = [
    ("BINS INST", "freqBin_cnt", -5),  # ran as 5 bins
    ("BINS INST", "freqBin_cnt", 0),  # a ZeroDivisionError in step 2
    ("MODIFY BINS INST", "redo_type", ["otp"]),  # redo_bins did nothing, without a word
    ("MODIFY BINS INST", "redo_type", []),
    ("MODIFY BINS INST", "redo_type", "nothing"),
    ("DATA INST", "y_label", {"good": 0, "bad": 1}),  # KeyError: 'event' in step 1
    ("DATA INST", "y_label", {"unevent": 0}),
    ("DATA INST", "y_label", {"unevent": 1, "event": 1}),
    ("REPORT INST", "show_lift", [0]),
    ("REPORT INST", "show_lift", [5, 101]),
    ("REPORT INST", "show_lift", ["5"]),
]


@pytest.mark.parametrize("section, key, value", REFUSED)
def test_a_keyword_setting_out_of_its_range_is_refused_before_the_work_space(tmp_path, capsys, section, key, value):
    with pytest.raises(ValueError) as err:
        Brevant.ZireDuve(**construction_settings(tmp_path / "ws", **{key: value}))
    assert str(err.value) == Glosset["3381"] % (section, key, Glosset[RULES[key]], repr(value))
    assert not (tmp_path / "ws").exists()


@pytest.mark.parametrize("section, key, value", REFUSED)
def test_a_file_setting_out_of_its_range_names_its_section(tmp_path, section, key, value):
    ini = tmp_path / "card.ini"
    ini.write_text("[PROJECT INST]\nwork_space = %s\n[%s]\n%s = %r\n" % (tmp_path / "ws", section, key, value))
    with pytest.raises(ValueError) as err:
        Brevant.ZireDuve(str(ini), train_data_name="train", y="y")
    assert str(err.value) == Glosset["3381"] % (section, key, Glosset[RULES[key]], repr(repr(value)))
    assert not (tmp_path / "ws").exists()


@pytest.mark.parametrize("key, value", [
    ("freqBin_cnt", 1), ("redo_type", "freq,opt"), ("redo_type", ("opt",)), ("redo_type", ["freq", "opt"]),
    ("y_label", None), ("y_label", {"event": "bad", "unevent": "good"}), ("show_lift", None),
    ("show_lift", [1, 2.5, 100]),
])
def test_values_within_the_rules_are_kept(make_flow, key, value):
    assert getattr(make_flow(**{key: value}), key) == value


@pytest.mark.parametrize("key, value, end_step", [
    ("freqBin_cnt", 0, 2), ("freqBin_cnt", -5, 2), ("freqBin_cnt", 2.5, 2), ("y_label", {"good": 0, "bad": 1}, 1),
])
def test_a_setting_changed_on_the_flow_is_refused_by_the_step_that_reads_it(make_flow, loader, key, value, end_step):
    flow = make_flow()
    setattr(flow, key, value)
    with pytest.raises(ValueError) as err:
        flow.start(end_step=end_step)
    assert str(err.value) == Glosset["4051"] % (key, Glosset[RULES[key]], repr(value))


def test_the_binning_function_itself_refuses_a_bin_count_of_zero_naming_it():
    # A ZeroDivisionError, which named no argument.
    with pytest.raises(ValueError) as err:
        Bins.FreqBin(pd.DataFrame({"x": [1.0, 2.0, 3.0]}), pd.Series([0, 1, 0]), freqBin_cnt=0)
    assert str(err.value) == Glosset["4554"] % ("freqBin_cnt", "0")


@pytest.mark.parametrize("left_out, section", [("work_space", "PROJECT INST"), ("train_data_name", "DATA INST"),
                                               ("y", "DATA INST")])
def test_a_required_key_the_file_lacks_is_named_with_its_section(tmp_path, capsys, left_out, section):
    keys = {"work_space": ("PROJECT INST", tmp_path / "ws"), "train_data_name": ("DATA INST", "train"),
            "y": ("DATA INST", "BAD")}
    text = ""
    for title in ("PROJECT INST", "DATA INST"):
        text += "[%s]\n" % title + "".join("%s = %s\n" % (k, v) for k, (s, v) in keys.items()
                                           if s == title and k != left_out)
    ini = tmp_path / "card.ini"
    ini.write_text(text)
    with pytest.raises(ValueError) as err:
        Brevant.ZireDuve(str(ini))
    assert str(err.value) == Glosset["4052"] % (left_out, section)
    assert not (tmp_path / "ws").exists()
    # A keyword argument gives it as well.
    given = tmp_path / "given" if left_out == "work_space" else keys[left_out][1]
    assert getattr(Brevant.ZireDuve(str(ini), **{left_out: given}), left_out) == given


TEXT = "[PROJECT INST]\nwork_space = %s\nmodel_name = mod\u00e8le\n[DATA INST]\ntrain_data_name = train\ny = BAD\n"


@pytest.mark.parametrize("encode, encoding, model_name", [
    (lambda t: codecs.BOM_UTF8 + t.encode("utf-8"), "utf-8", "mod\u00e8le"),  # as Windows editors save it
    (lambda t: codecs.BOM_UTF8 + t.encode("utf-8"), "UTF8", "mod\u00e8le"),
    (lambda t: t.encode("utf-8"), "utf-8", "mod\u00e8le"),
    (lambda t: t.encode("latin-1"), "latin-1", "mod\u00e8le"),
    (lambda t: t.encode("latin-1"), "utf-8", None),
    (lambda t: t.encode("utf-16"), "utf-8", None),
])
def test_the_instruction_file_encoding(tmp_path, capsys, encode, encoding, model_name):
    ini = tmp_path / "card.ini"
    ini.write_bytes(encode(TEXT % (tmp_path / "ws")))
    if model_name is not None:
        assert Brevant.ZireDuve(str(ini), encoding).model_name == model_name
        return
    with pytest.raises(UnicodeDecodeError) as err:
        Brevant.ZireDuve(str(ini), encoding)
    assert err.value.__notes__ == [Glosset["4053"] % (repr(str(ini)), repr(encoding))]
    assert not (tmp_path / "ws").exists()
