"""A special-value label whose whole number has more digits than the interpreter converts to an int is a
ValueError naming the argument that holds it, in every call that reads such labels, before any work."""
import numpy as np
import pandas as pd
import pytest
from long_numbers import LABEL, int_limit_text

from quorvex import Bins, Category, Cutter, Tool
from quorvex.Glosset import Glosset

X = pd.DataFrame({"a": np.tile([1.0, 2.0, 3.0, 4.0, -999.0], 8)})
Y = pd.Series(np.tile([0, 1, 1, 0], 10))
TEXTS = pd.Series(list("abcab") * 8)
GIVEN = ["{-999}", LABEL]

CALLS = {
    "Tool.is_spec_value": (lambda: Tool.is_spec_value(5, GIVEN), "spec_value"),
    "Tool._spec_del": (lambda: Tool._spec_del(X["a"], GIVEN), "spec_value"),
    "Tool._spec_None": (lambda: Tool._spec_None(X["a"], [GIVEN]), "spec_value"),
    "Cutter.freq_cut": (lambda: Cutter.freq_cut(X["a"], 0.2, 0.1, spec_value=GIVEN), "spec_value"),
    "Cutter.freq_cut_data": (lambda: Cutter.freq_cut_data(X["a"], 0.2, 0.1, spec_value=GIVEN), "spec_value"),
    "Cutter.cut_array": (lambda: Cutter.cut_array([X["a"]], 0.2, 0.1, spec_value=GIVEN), "spec_value"),
    "Cutter.auto_round_one": (lambda: Cutter.auto_round_one(X["a"], GIVEN), "spec_value"),
    "Cutter.auto_round default": (lambda: Cutter.auto_round(X.copy(), default_spec_value=GIVEN),
                                  "default_spec_value"),
    "Cutter.auto_round own": (lambda: Cutter.auto_round(X.copy(), spec_values={"a": GIVEN}), "spec_values['a']"),
    "Category.cate_to_num": (lambda: Category.cate_to_num(TEXTS, spec_value=GIVEN), "spec_value"),
    "Bins._x1Bin": (lambda: Bins._x1Bin(X["a"], Y, spec_value=GIVEN), "spec_value"),
    "Bins._x1FreqBin": (lambda: Bins._x1FreqBin(X["a"], spec_value=GIVEN), "spec_value"),
    "Bins._x1OptBin": (lambda: Bins._x1OptBin(X["a"], Y, spec_value=GIVEN), "spec_value"),
    "Bins._x1MonoSuggest": (lambda: Bins._x1MonoSuggest({"t": X["a"]}, {"t": Y}, None, "t", GIVEN), "spec_value"),
    "Bins.FreqBin": (lambda: Bins.FreqBin(X, Y, spec_value={"a": GIVEN}), "spec_value['a']"),
    "Bins.OptBin": (lambda: Bins.OptBin(X, Y, default_spec_value=GIVEN), "default_spec_value"),
    "Bins.MonoSuggest": (lambda: Bins.MonoSuggest({"t": X}, {"t": Y}, train_name="t", spec_value={"a": GIVEN}),
                         "spec_value['a']"),
}


@pytest.mark.parametrize("call, argument", CALLS.values(), ids=CALLS)
def test_a_whole_number_the_interpreter_does_not_convert_is_refused_naming_the_argument(call, argument, capsys):
    with pytest.raises(ValueError) as err:
        call()
    assert str(err.value) == Glosset["4907"] % (argument, repr(LABEL), int_limit_text())
    assert capsys.readouterr().out == ""  # before any progress line


def test_a_whole_number_beyond_int64_within_the_limit_is_matched():
    big = 2**70
    values = pd.Series([1, big, -big, 3], dtype=object)
    assert Tool._spec_del(values, [f"{{{big}}}", f"{{- {big}}}"]).tolist() == [1, 3]
    assert Tool.is_spec_value(big, [f"{{ {big} }}"])
