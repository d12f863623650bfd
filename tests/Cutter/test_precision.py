import numpy as np
import pandas as pd
import pytest
from extras import load_testkit

from quorvex import Cutter, Tool
from quorvex.Glosset import Glosset


def column(top_counts, rest_pairs, rest_singles, name="x"):
    """Integers 0, 1, ... with the given row counts: the top values first, then
    `rest_pairs` values twice and `rest_singles` values once."""
    counts = list(top_counts) + [2] * rest_pairs + [1] * rest_singles
    return pd.Series(np.repeat(np.arange(len(counts)) * 1000, counts), name=name)


@pytest.mark.parametrize(
    "data",
    [
        pd.Series([np.nan, np.nan], name="m"),
        pd.Series([-997.0, -997.0, np.nan], name="s"),
        pd.Series([], dtype=float, name="e"),
    ],
)
def test_column_without_ordinary_values_comes_back_itself(data):
    before = data.copy()
    assert Cutter.auto_round_one(data, ["{-997}"]) is data
    pd.testing.assert_series_equal(data, before)


def test_integers_0_to_999_are_rounded_to_tens_half_to_even():
    got = Cutter.auto_round_one(pd.Series(np.arange(1000), name="n"))
    assert got.dtype == np.float64 and got.name == "n"
    assert got[[5, 15, 25, 994, 995]].tolist() == [0.0, 20.0, 20.0, 990.0, 1000.0]
    assert got.nunique() == 101


@pytest.mark.parametrize("trunc_int", [True, False])
def test_integers_that_need_no_lowering_come_back_unchanged(trunc_int):
    data = pd.Series(np.arange(1000) if not trunc_int else np.arange(0, 5000, 10), index=None, name="i")
    got = Cutter.auto_round_one(data, trunc_int=trunc_int)
    assert got is not data
    pd.testing.assert_series_equal(got, data)


@pytest.mark.parametrize(
    "data, unchanged",
    [
        (column([], 0, 500), True),  # exactly 500 distinct values pass
        (column([11, 10, 7, 6, 5, 3, 2, 2, 2, 2], 459, 32), False),  # 501 values, top ten hold exactly 5 %
        (column([11, 10, 7, 6, 5, 3, 3, 2, 2, 2], 458, 33), True),  # 501 values, top ten hold 5.1 %
    ],
)
def test_concentration_test_bounds(data, unchanged):
    got = Cutter.auto_round_one(data)
    assert data.nunique() in (500, 501)
    if unchanged:
        pd.testing.assert_series_equal(got, data)
    else:
        assert got.nunique() < data.nunique() and got.dtype == np.float64


def test_six_decimals_are_cut_to_four_and_special_values_keep_theirs():
    rng = np.random.default_rng(0)
    values = np.r_[np.round(rng.normal(size=3000), 6), [-997.123456, np.nan]]
    data = pd.Series(values, index=np.arange(3002)[::-1], name="v")
    got = Cutter.auto_round_one(data, ["{-997.123456}"])
    pd.testing.assert_index_equal(got.index, data.index)
    assert got.iloc[-2] == -997.123456 and np.isnan(got.iloc[-1])
    ordinary = got.iloc[:-2]
    assert (ordinary == np.around(ordinary, 4)).all()
    assert (ordinary == np.around(data.iloc[:-2], 2)).all()  # two decimals pass the test here


def test_output_is_rounded_once_from_the_input_values():
    # 1.46 is 1.5 in the working copy at one decimal, yet comes back as 1.0 at units
    spread = np.round(np.arange(2000) * 0.37, 2)
    data = pd.Series(np.r_[[1.46], spread])
    got = Cutter.auto_round_one(data, trunc_int=False)
    assert got.iloc[0] == 1.0
    assert (got == np.around(data)).all()


def test_below_units_the_value_is_scaled_rounded_and_scaled_back():
    data = pd.Series(np.r_[[10212, 10250, 10350], np.arange(0, 3_000_000, 3000)])
    got = Cutter.auto_round_one(data)
    assert got.iloc[:3].tolist() == [10000.0, 10000.0, 10000.0]  # units of ten thousand
    data = pd.Series(np.arange(10000, 14990))  # 500 multiples of ten after one step
    got = Cutter.auto_round_one(data)
    assert got[[212, 215, 225]].tolist() == [10210.0, 10220.0, 10220.0]


def test_concentrated_column_keeps_its_starting_precision():
    values = np.r_[np.full(1000, 0.5), np.round(np.linspace(1, 2, 900), 3)]
    data = pd.Series(values)
    pd.testing.assert_series_equal(Cutter.auto_round_one(data), data)


def test_decimal_count_of_a_large_column_comes_from_a_seeded_tenth():
    values = np.r_[np.full(5000, 0.5), np.round(np.linspace(0, 1000, 30000), 1), [0.125]]
    data = pd.Series(values)
    outcomes = set()
    for seed in range(6):
        np.random.seed(seed)
        odd_in_sample = data.iloc[-1:].index[0] in data.sample(frac=0.1).index
        np.random.seed(seed)
        got = Cutter.auto_round_one(data)
        # with the odd value drawn the search starts at three decimals, else at one
        assert got.iloc[-1] == (0.125 if odd_in_sample else 0.1)
        np.random.seed(seed)
        pd.testing.assert_series_equal(Cutter.auto_round_one(data), got)
        outcomes.add(odd_in_sample)
    assert outcomes == {True, False}


@pytest.mark.parametrize("seed", [0, 1, 2, 3])
def test_start_precision_is_that_of_numpys_own_sample(seed):
    # A concentrated column stays at its starting precision, the largest
    # decimal count among the rows numpy's choice draws: a few scattered rows
    # carry two or three decimals, so which rows are drawn shows in the result.
    rng = np.random.default_rng(seed)
    values = np.r_[np.full(5000, 0.5), np.round(rng.uniform(0, 1000, 25_000), 1)]
    odd = rng.choice(values.size, 60, replace=False)
    values[odd[:30]] += 0.01
    values[odd[30:]] += 0.001
    data = pd.Series(values)
    np.random.seed(seed)
    drawn = np.random.choice(values.size, size=3000, replace=False)
    after = np.random.random(3)
    places = 3 if np.isin(drawn, odd[30:]).any() else 2 if np.isin(drawn, odd[:30]).any() else 1
    np.random.seed(seed)
    got = Cutter.auto_round_one(data, trunc_int=False)
    assert np.random.random(3).tolist() == after.tolist()
    pd.testing.assert_series_equal(got, np.around(data, places))


@pytest.mark.parametrize("dtype", ["int64", "float64"])
def test_whole_large_column_moves_the_generator_as_the_sample_does(dtype, monkeypatch):
    # Whole numbers have no decimals whichever rows are drawn: the draw is made
    # without its sample, and the global generator must end where numpy's own
    # draw leaves it (the special value is not among the rows sampled).
    data = pd.Series(np.r_[np.arange(25_000) % 700, [-1]], dtype=dtype)
    np.random.seed(3)
    np.random.choice(25_000, size=2_500, replace=False)
    expected = np.random.random(3)
    np.random.seed(3)
    pd.testing.assert_series_equal(Cutter.auto_round_one(data, ["{-1}"], False), data)
    assert np.random.random(3).tolist() == expected.tolist()
    # a replaced choice is the one called
    calls = []
    monkeypatch.setattr(np.random, "choice", lambda n, **kw: calls.append((n, kw)) or np.arange(kw["size"]))
    Cutter.auto_round_one(data, ["{-1}"], False)
    assert calls == [(25_000, {"size": 2_500, "replace": False})]


def test_auto_round_changes_the_frame_in_place_with_per_column_settings():
    frame = pd.DataFrame(
        {
            "a": np.r_[np.arange(999), [-5]],
            "b": np.r_[np.arange(999), [-5]],
            "c": np.arange(1000) + 0.123456,
        }
    )
    got = Cutter.auto_round(frame, ex_cols=["c"], spec_values={"a": ["{-5}"]}, trunc_ints={"b": False})
    assert got is frame
    assert frame["a"].iloc[-1] == -5 and frame["a"].iloc[15] == 20.0  # special kept, rest in tens
    assert frame["b"].dtype == np.int64 and frame["b"].iloc[15] == 15
    assert frame["c"].iloc[0] == 0.123456


def test_auto_round_error_leaves_the_frame_unchanged():
    frame = pd.DataFrame({"a": np.arange(1000), "z": ["x"] * 1000})
    before = frame.copy()
    with pytest.raises(TypeError, match="data must hold numbers"):
        Cutter.auto_round(frame)
    pd.testing.assert_frame_equal(frame, before)


@pytest.mark.parametrize("column, expected", [
    (pd.Series([1, 2, 3, 2, 1] * 20, dtype=object), [1, 2, 3, 2, 1] * 20),
    (pd.Series([1, None, 3] * 20, dtype=object), [1, pd.NA, 3] * 20),
    (pd.Series([True, False, 2] * 20, dtype=object), [1, 0, 2] * 20),
    (pd.Series([np.int64(-4), True, np.uint8(7), 2**63 - 1] * 20, dtype=object), [-4, 1, 7, 2**63 - 1] * 20),
    (pd.Series([pd.NA, 5, np.nan, -(2**63)] * 20, dtype=object), [pd.NA, 5, pd.NA, -(2**63)] * 20),
], ids=["ints", "ints and None", "bools and ints", "numpy ints, int64's extreme", "pd.NA and NaN"])
def test_integers_held_as_objects_stay_integers(column, expected):
    got = Cutter.auto_round_one(column, [], False)
    assert [type(v) for v in got.tolist() if v is not pd.NA] == [int] * (len(got) - got.isna().sum())
    assert got.tolist() == expected
    # As pandas reads them: the same values, dtype and rows.
    pd.testing.assert_series_equal(got, column.astype("Int64" if column.hasnans else "int64"))


BEYOND_INT64 = [
    ([2**63, 1.5, 2, 3.5], 2**63),
    ([1, 2**63] * 20, 2**63),
    ([0.5, None, -(2**63) - 1, 7], -(2**63) - 1),
    ([np.uint64(2**64 - 1), 2.25, np.int64(3)], 2**64 - 1),
]
BEYOND_IDS = ["among floats", "ints only", "below int64 with a gap", "numpy's uint64"]


@pytest.mark.parametrize("trunc_int", [False, True])
@pytest.mark.parametrize("cells, shown", BEYOND_INT64, ids=BEYOND_IDS)
def test_objects_beyond_int64_are_refused_as_the_cut_refuses_them(cells, shown, trunc_int):
    column = pd.Series(cells, dtype=object, name="v")
    with pytest.raises(ValueError) as err:
        Cutter.auto_round_one(column, [], trunc_int)
    assert str(err.value) == Glosset["3166"] % ("data", shown)
    with pytest.raises(ValueError) as cut:
        Cutter.freq_cut(column, 3, 0.05)
    assert str(cut.value) == str(err.value)
    # The note names the column, as the rounding's other errors do.
    assert len(err.value.__notes__) == 1
    assert err.value.__notes__[0].startswith(Glosset["1155"].split("%s")[0] + "v")


def test_the_refusal_of_an_int_beyond_int64_notes_the_value_shares():
    with pytest.raises(ValueError) as err:
        Cutter.auto_round_one(pd.Series([2**63, 1.5, 2, 1.5], dtype=object, name="v"))
    shares = pd.Series([0.5, 0.25, 0.25], index=pd.Index([1.5, 2, 2**63], dtype=object, name="v"))
    assert err.value.__notes__ == [Glosset["1155"] % ("v", str(shares))]


@pytest.mark.parametrize("cells, shown", BEYOND_INT64, ids=BEYOND_IDS)
def test_auto_round_refuses_a_column_beyond_int64_naming_it(cells, shown):
    frame = pd.DataFrame({"a": np.arange(len(cells)) + 0.25, "v": pd.Series(cells, dtype=object)})
    before = frame.copy()
    with pytest.raises(ValueError) as err:
        Cutter.auto_round(frame)
    assert str(err.value) == Glosset["3166"] % ("data", shown)
    assert err.value.__notes__[0].startswith(Glosset["1155"].split("%s")[0] + "v")
    pd.testing.assert_frame_equal(frame, before)


def test_a_cell_that_is_no_number_is_told_before_an_int_beyond_int64():
    with pytest.raises(TypeError, match="data must hold numbers"):
        Cutter.auto_round_one(pd.Series([2**63, "a", 1.5], dtype=object, name="v"))


@pytest.mark.parametrize("column, expected", [
    (pd.Series([1, 2.5] * 20, dtype=object), [1, 2.5] * 20),
    (pd.Series([10**16 + 1, 0.125, np.int64(-3), True, None] * 8, dtype=object),
     [10**16 + 1, 0.125, -3, 1, np.nan] * 8),
    (pd.Series([7, 1.23456789] * 20, dtype=object), [7, 1.2346] * 20),  # the floats rounded
], ids=["a float among them", "beyond 2**53, numpy's, bool and None", "rounded floats"])
def test_ints_among_floats_stay_the_ints_they_are(column, expected):
    got = Cutter.auto_round_one(column, [], False)
    assert got.dtype == object
    # each int as a Python int of the same value (a bool as 1), each float a float
    assert [type(v) for v in got.tolist()] == [float if isinstance(e, float) else int for e in expected]
    assert got.tolist()[:5] == pytest.approx(expected[:5], nan_ok=True) and got.iloc[0] == expected[0]


@pytest.mark.parametrize("column", [pd.Series(["1.5", "2.25"], name="c"), pd.Series(["a", 1.0], name="c")])
def test_a_column_that_holds_no_numbers_fails_with_the_rounding_note(column):
    with pytest.raises(TypeError) as err:
        Cutter.auto_round_one(column)
    shares = Tool.value_counts_weight(column)[1]
    assert err.value.__notes__ == [Glosset["1155"] % ("c", str(shares))]


def test_input_without_a_name_fails_without_a_note():
    with pytest.raises(AttributeError) as err:
        Cutter.auto_round_one([1.0, 2.0])
    assert not getattr(err.value, "__notes__", None)


def _searched_precision(values, trunc_int):
    """The precision search written plainly: start at the values' decimals (at most 4), round the
    previous precision's values one place coarser until one of the tests passes."""
    places = max(len(repr(float(v)).split(".")[1].rstrip("0")) if "e" not in repr(float(v)) and v != int(v) else 0
                 for v in values)
    p, cur = min(places, 4), np.asarray(values, dtype=float)
    if places > 4:
        cur = np.around(cur, 4)
    rows = len(cur)
    while True:
        if not trunc_int and p == 0:
            return p
        uniq, counts = np.unique(cur, return_counts=True)
        if len(uniq) <= 500 or np.sort(counts)[::-1][:10].sum() / rows > 0.05:
            return p
        p -= 1
        cur = np.around(cur, p) if p >= 0 else np.rint(cur * 10.0**p) * 10**-p


def _rounded(values, p):
    return np.around(values, p) if p >= 0 else np.rint(values * 10.0**p) * 10**-p


@pytest.mark.parametrize("kind", ["spread, six decimals", "spread, two decimals", "units concentrated",
                                  "few at one decimal", "large spread"])
@pytest.mark.parametrize("trunc_int", [False, True])
def test_precision_search_matches_a_plain_search(kind, trunc_int):
    rng = np.random.default_rng(4)
    if kind == "spread, six decimals":  # units fail both tests: the search ends at units or below
        values = np.round(rng.lognormal(6, 1, 15_000), 6)
    elif kind == "spread, two decimals":
        values = np.round(rng.uniform(0, 3000, 15_000), 2)
    elif kind == "units concentrated":  # a few units hold most rows: the finer search decides
        values = np.round(np.r_[rng.uniform(0, 5, 9000), rng.uniform(0, 800, 6000)], 3)
    elif kind == "few at one decimal":
        values = np.round(rng.normal(10, 3, 15_000), 1)
    else:
        values = np.round(rng.uniform(-5e6, 5e6, 15_000), 3)
    p = _searched_precision(values, trunc_int)
    got = Cutter.auto_round_one(pd.Series(values), trunc_int=trunc_int)
    assert got.tolist() == _rounded(values, p).tolist()


@pytest.mark.parametrize("kind", ["many distinct, units spread", "many distinct, units concentrated",
                                  "few distinct at four places", "many distinct and a spike",
                                  "few distinct on the halves"])
@pytest.mark.parametrize("trunc_int", [False, True])
def test_precision_search_of_a_large_column_matches_a_plain_search(kind, trunc_int):
    # Beyond 65,536 distinct values the units are counted from the rows; below, from the distinct
    # values; a level may be passed over on a histogram, or counted: either way the search must end
    # where the plain one does.
    rng = np.random.default_rng(8)
    if kind == "many distinct, units spread":
        values = np.round(rng.lognormal(6, 1, 80_000), 4)
    elif kind == "many distinct, units concentrated":
        values = np.round(np.r_[rng.uniform(0, 50, 60_000), rng.uniform(0, 800, 20_000)], 4)
    elif kind == "many distinct and a spike":  # every level passes on the spike, however many values
        values = np.r_[np.round(rng.uniform(0, 10_000, 80_000), 4), np.full(20_000, 7.0)]
    elif kind == "few distinct on the halves":  # rounded one place at a time, x.x45 goes up, then to even
        values = np.round(rng.integers(0, 300, 80_000) / 100 + rng.choice([0.0045, 0.0049, 0.0051], 80_000), 4)
    else:
        values = np.round(rng.uniform(0, 2, 80_000), 4)
    assert (len(np.unique(values)) > 65_536) == kind.startswith("many")
    np.random.seed(1)
    p = _searched_precision(values, trunc_int)
    got = Cutter.auto_round_one(pd.Series(values), trunc_int=trunc_int)
    assert got.tolist() == _rounded(values, p).tolist()


@pytest.mark.parametrize("trunc_int", [False, True])
def test_large_column_of_many_decimals_moves_the_generator_as_the_sample_does(trunc_int):
    # Every value has more than four places: so has any sample, and only the
    # draw itself must happen, as numpy's choice makes it.
    rng = np.random.default_rng(8)
    values = np.floor(rng.lognormal(5, 1, 30_000) * 1e5) / 1e5 + 3e-6
    data = pd.Series(values)
    np.random.seed(2)
    np.random.choice(values.size, size=3000, replace=False)
    after = np.random.random(3)
    np.random.seed(2)
    got = Cutter.auto_round_one(data, trunc_int=trunc_int)
    assert np.random.random(3).tolist() == after.tolist()
    assert got.tolist() == _rounded(values, _searched_precision(values, trunc_int)).tolist()


def test_units_are_reached_step_by_step_before_the_finer_places_are_tried():
    # 52 rows at k + 0.49996 and 52 at k + 0.50004 for ten odd k: one group of 104 rows at four places
    # (5.2 % each ten), which step by step stays one group at units (k + 1) but rounded straight away
    # splits in two; the units must not rule the four places out
    rng = np.random.default_rng(9)
    odd = np.arange(1, 21, 2)
    pairs = np.r_[np.repeat(odd + 0.49996, 52), np.repeat(odd + 0.50004, 52)]
    data = pd.Series(np.r_[np.round(rng.uniform(100, 50_000, 20_000 - len(pairs)), 8), pairs], name="p")
    got = Cutter.auto_round_one(data, trunc_int=False)
    assert (got == np.around(data, 4)).all()
    assert (got.iloc[-len(pairs):] == np.repeat(np.r_[odd, odd] + 0.5, 52)).all()


@pytest.mark.parametrize("before", [0, 1, 311, 623, 700])
@pytest.mark.parametrize("whole", [True, False])
def test_draws_continue_the_generator_from_wherever_it_stands(before, whole):
    # numbers already drawn leave the generator part way through its block of words
    values = np.arange(24_000) % 900 if whole else np.round(np.linspace(0, 900, 24_000), 2)
    data = pd.Series(values.astype(float))
    np.random.seed(8)
    np.random.random(before)
    np.random.choice(24_000, size=2_400, replace=False)
    expected = np.random.get_state()
    np.random.seed(8)
    np.random.random(before)
    Cutter.auto_round_one(data, [], False)
    got = np.random.get_state()
    assert got[2] == expected[2] and (got[1] == expected[1]).all()


def _places(v):
    """Decimal places of the shortest text Python writes for v (0 for nan and the infinities)."""
    if not np.isfinite(v):
        return 0
    text = repr(float(v))
    if "e" in text:
        mantissa, exponent = text.split("e")
        fraction = len(mantissa.split(".")[1]) if "." in mantissa else 0
        return max(0, fraction - int(exponent))
    fraction = text.split(".")[1]
    return 0 if fraction == "0" else len(fraction)


@pytest.mark.parametrize("enough", [0, 2, 4])
@pytest.mark.parametrize(
    "values",
    [
        [1.0, 2.5, 0.125, 3.0],
        [0.1 + 0.2, 1.0],  # seventeen places
        [5e-05, 0.0001, 1e-05, 1.5e-07],
        [-0.0, 0.0, -2.75, 1e10 + 0.5, 99999999999.5, 123456789012.25],
        [np.inf, -np.inf, np.nan, 7.0, 0.001],
        list(np.round(np.random.default_rng(3).uniform(-1e6, 1e6, 3000), 3)),
        list(np.random.default_rng(4).uniform(0, 1, 200)),
    ],
)
def test_largest_count_of_places_is_that_of_the_texts(values, enough):
    tk = load_testkit()

    expected = 0
    for v in values:  # the count stops once past `enough`
        if expected > enough:
            break
        expected = max(expected, _places(v))
    assert tk.max_decimal_places(np.array(values, dtype=float), enough) == expected


@pytest.mark.parametrize("values", [
    [1e308, 0.5, 1.25],
    [-1e308, 0.5, 1.25],
    [1.7976931348623157e308, -1.7976931348623157e308, 0.125],
])
def test_a_value_whose_rounding_overflows_keeps_its_value(values):
    # 1e308 scaled by 10**3 is infinite: rounded at three places it would come back as inf.
    assert Cutter.auto_round_one(pd.Series(values)).tolist() == values


@pytest.mark.parametrize("trunc_int", [True, False])
def test_huge_values_keep_their_value_while_the_others_are_rounded(trunc_int):
    rng = np.random.default_rng(0)
    values = rng.normal(size=3000).round(3)
    got = Cutter.auto_round_one(pd.Series(np.r_[values, [1e308, -1.5e308]]), trunc_int=trunc_int)
    assert got.iloc[-2:].tolist() == [1e308, -1.5e308]
    rounded = got.iloc[:-2].to_numpy()
    assert not np.array_equal(rounded, values)  # the search went below three places
    np.testing.assert_array_equal(rounded, Cutter.auto_round_one(pd.Series(values), trunc_int=trunc_int))


@pytest.mark.parametrize("values", [
    [1, 2.5, 3, None, 4, 5.5, 6, 7, 0, 9] * 4,
    [1, 2.25, np.nan, np.int64(4), 0, 7.125, pd.NA] * 6,
    [2**53 + 1, 2.0**53, 3.5, None, 2**53 + 3] * 6,
    [float(v) for v in range(3000)] + list(range(3000, 3100)) + [None] * 50,
], ids=["None gap", "NaN, NA and numpy", "beyond 2**53", "many values"])
def test_the_cut_of_ints_among_floats_counts_as_the_weighted_cut(values):
    # Without weights freq_cut counts the column in one pass; with unit weights it rounds and counts
    # through the Tool services: both see the same values, ints kept apart from nothing but their equals.
    column = pd.Series(values, dtype=object, name="v")
    np.random.seed(3)
    plain = Cutter.freq_cut(column, 5, 0.05)
    np.random.seed(3)
    weighted = Cutter.freq_cut(column, 5, 0.05, weight=pd.Series(1.0, index=column.index))
    assert plain == weighted
    if max(abs(v) for v in values if not pd.isna(v)) < 2**53:  # floats hold every value: the float column's cuts
        np.random.seed(3)
        floats = Cutter.freq_cut(pd.Series([np.nan if pd.isna(v) else float(v) for v in values]), 5, 0.05)
        assert [cut(b) for b in plain] == [cut(b) for b in floats]


def cut(label):
    return tuple(float(t) for t in label[1:-1].split(",")) if label[0] in "[(" else label


# Ints among floats at one decimal, few enough distinct values to keep it:
# rounding leaves every ordinary value as it is.
AT_ONE_PLACE = [k + 0.5 for k in range(50)] * 3 + list(range(100, 120))


@pytest.mark.parametrize("cells, changed", [
    (AT_ONE_PLACE, {}),
    (AT_ONE_PLACE + [None], {170: np.nan}),
    (AT_ONE_PLACE + [np.float64(7.5)], {170: 7.5}),
    (AT_ONE_PLACE + [2.123456], {170: 2.1235}),
], ids=["every cell kept", "a None gap", "a numpy float", "a float rounded"])
def test_ints_among_floats_already_at_their_precision_come_back_as_they_are(cells, changed):
    column = pd.Series(cells, dtype=object, name="v")
    got = Cutter.auto_round_one(column, [], False)
    expected = [changed.get(i, v) for i, v in enumerate(cells)]
    assert got.dtype == object and got.name == "v" and got.index.equals(column.index)
    assert [type(v) for v in got.tolist()] == [int if type(v) is int else float for v in expected]
    assert [v for v in got.tolist() if v == v] == [v for v in expected if v == v]
    # The column handed back is apart from the one given.
    got.iloc[0] = -1
    assert column.iloc[0] == 0.5
