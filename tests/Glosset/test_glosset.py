import csv
import pickle
import pathlib
import re

import pytest

from quorvex.Glosset import Glosset

PLACEHOLDER = re.compile(r"%(?!%)[-#0 +]*\d*(?:\.\d+)?[sdirfgeExXocaGF]")


def test_red_max_is_a_boolean():
    assert Glosset["red_max"] is True or Glosset["red_max"] is False


def test_every_text_is_a_single_line_string():
    for key, text in Glosset.items():
        if key == "red_max":
            continue
        assert isinstance(text, str) and text, key
        assert "\n" not in text and "\r" not in text, key


@pytest.mark.parametrize(
    "key, count",
    [("1043", 1), ("1044", 1), ("1045", 1), ("1047", 1), ("1118", 3), ("1153", 3), ("1155", 2),
     ("1179", 5), ("1180", 2), ("1156", 4), ("1039", 0), ("1040", 0), ("1041", 0), ("3174", 3), ("3175", 3),
     ("3364", 1), ("4057", 1), ("4058", 2), ("4059", 2), ("4060", 2), ("4947", 2), ("4948", 2)],
)
def test_texts_take_exactly_their_values(key, count):
    text = Glosset[key]
    assert len(PLACEHOLDER.findall(text)) == count
    text % tuple(f"v{i}" for i in range(count))


def test_six_statistics_columns_differ_from_each_other_and_fixed_names():
    cols = [Glosset[k] for k in ("Bins", "Quantity", "Distribution", "Unevent", "Event", "Event rate")]
    assert len(set(cols + ["woe", "IV"])) == 8


@pytest.mark.parametrize("key", ["Unorder cate", "2046"])
def test_no_shape_texts_name_no_shape(key):
    text = Glosset[key]
    assert text[0] not in "LU" and text not in {"L+", "L-", "Uu", "Un"}
    assert Glosset["Unorder cate"] != Glosset["2046"]


def test_the_error_of_an_unknown_name_is_a_key_and_a_value_error_that_reads_as_written():
    from quorvex.Glosset import UnknownNameError

    text = "no data set is named 'trian'"
    for caught in (KeyError, ValueError, LookupError):
        with pytest.raises(caught) as info:
            raise UnknownNameError(text)
        assert str(info.value) == text  # a plain KeyError would show repr(text)
    # Raised in a worker process, it comes back whole.
    copy = pickle.loads(pickle.dumps(UnknownNameError(text)))
    assert type(copy) is UnknownNameError and str(copy) == text


def test_the_error_of_a_count_of_zero_is_a_value_error_and_a_division_by_zero():
    from quorvex.Glosset import ZeroCountError

    text = "freqBin_cnt must be a number of 1 or more, got 0"
    for caught in (ValueError, ZeroDivisionError, ArithmeticError):
        with pytest.raises(caught) as info:
            raise ZeroCountError(text)
        assert str(info.value) == text
    copy = pickle.loads(pickle.dumps(ZeroCountError(text)))
    assert type(copy) is ZeroCountError and str(copy) == text
