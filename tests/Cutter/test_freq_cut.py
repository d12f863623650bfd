import numpy as np
import pandas as pd
import pytest
import exact_specials
from extras import load_testkit

from quorvex import Cutter, Tool
from quorvex.Varnoth import DAGLP


@pytest.fixture(scope="module")
def lognormal():
    return pd.Series(np.random.default_rng(0).lognormal(size=10_000), name="x")


def bin_shares(data, bins):
    labels = Cutter.cut_by_bins(data, bins)[0]
    return labels.value_counts(normalize=True).to_dict()


def test_bin_count_and_share_give_the_same_bins(lognormal):
    ten = Cutter.freq_cut(lognormal, 10, 0.05)
    assert ten == Cutter.freq_cut(lognormal, 0.1, 0.05)
    assert len(ten) == 10 and ten[0].startswith("[0.02,") and ten[-1].endswith(",32.52]")
    assert all(s == pytest.approx(0.1, abs=0.01) for s in bin_shares(lognormal, ten).values())


def test_target_share_of_one_is_the_whole_column(lognormal):
    assert Cutter.freq_cut(lognormal, 1, 0.05) == ["[0.02,32.52]"]


def test_descending_bins_run_from_high_to_low(lognormal):
    down = Cutter.freq_cut(lognormal, 0.25, 0.1, ascending=False)
    assert len(down) == 4 and down[0].startswith("[32.52,") and down[-1].endswith(",0.02]")


def test_weights_count_not_rows():
    data = pd.Series([1.0, 2, 3, 4, 5, 6, 7, 8, 9, 10])
    weight = pd.Series([9.0] + [1.0] * 9)
    assert Cutter.freq_cut(data, 0.5, 0.1, weight=weight) == ["[1.0,2.0)", "[2.0,10.0]"]
    assert Cutter.freq_cut(data, 0.5, 0.1) == ["[1.0,6.0)", "[6.0,10.0]"]


def test_special_values_count_in_the_shares_without_rescaling():
    data = pd.Series(np.r_[np.full(60, -997.0), np.arange(40.0)])
    bins = Cutter.freq_cut(data, 0.1, 0.05, spec_value=["{-997}"])
    assert bins == ["[0.0,10.0)", "[10.0,20.0)", "[20.0,30.0)", "[30.0,39.0]", "{-997}"]


@pytest.mark.parametrize(
    "values, spec_value, min_distr, expected",
    [
        # one ordinary value holding enough of the column: one closed interval
        ([5, 5, 5, -997, -997], ["{-997}"], 0.5, ["[5,5]", "{-997}"]),
        # missing values no label covers get "{None}" after the given labels,
        # a label that does not occur keeps its place
        ([1.0, 2.0, np.nan, 3.0, 3.0], ["{-1}", "{-997}"], 0.1, ["[1.0,3.0)", "[3.0,3.0]", "{-1}", "{-997}", "{None}"]),
        ([1.0, 2.0, np.nan, 3.0, 3.0], ["{-997,None}"], 0.1, ["[1.0,3.0)", "[3.0,3.0]", "{-997,None}"]),
        # ordinary values below min_distr in total: no complete path, one interval over them
        ([5.0, 6.0, -997, -997, -997, -997, -997, -997, -997, -997], ["{-997}"], 0.3, ["[5.0,6.0]", "{-997}"]),
        # nothing ordinary, or nothing at all: the special-value labels alone
        ([-997.0, np.nan], ["{-997}"], 0.1, ["{-997}", "{None}"]),
        ([], ["{-997}"], 0.1, ["{-997}"]),
    ],
)
def test_cuts_with_special_values(values, spec_value, min_distr, expected):
    data = pd.Series(values, dtype=float if not all(isinstance(v, int) for v in values) else None)
    assert Cutter.freq_cut(data, 0.5, min_distr, spec_value=spec_value) == expected


def test_large_values_keep_the_share_of_the_largest():
    # millisecond timestamps: largest + 0.0001 would be the largest value itself
    data = pd.Series(1_700_000_000_000 + 1000 * np.arange(10))
    bins = Cutter.freq_cut(data, 0.5, 0.5)
    assert bins == ["[1700000000000,1700000005000)", "[1700000005000,1700000009000]"]


def test_whole_numbers_at_the_ends_of_the_counted_range_are_cut_apart():
    bins = Cutter.freq_cut(pd.Series([2**62, -(2**62), 0, 1]), 0.5, 0.1)
    assert bins == ["[-4611686018427387904,1)", "[1,4611686018427387904]"]


@pytest.mark.parametrize("seed", range(6))
def test_cut_is_the_best_path_of_the_edge_table(seed):
    rng = np.random.default_rng(seed)
    data = pd.Series(np.round(rng.gamma(2.0, size=400), 1))
    data[rng.random(400) < 0.2] = -1.0
    weight = pd.Series(rng.uniform(0.5, 2.0, size=400))
    threshold, min_distr = rng.uniform(0.08, 0.3), rng.uniform(0.01, 0.07)
    ascending = bool(seed % 2)

    distr = Tool.value_counts_weight(data, weight)[1]
    specials = Tool._spec_None(distr.index, ["{-1}"])
    distr = distr[~distr.index.isin([-1.0])].sort_index(ascending=ascending)
    tables = Cutter.gen_connect_table(Cutter.trancate_by_distr(distr, min_distr), distr.copy(), threshold, min_distr)
    expected = Cutter.gen_bins(DAGLP(tables).max_full_path, distr, specials)

    assert Cutter.freq_cut(data, threshold, min_distr, weight, ["{-1}"], ascending) == expected


def test_time_limit_that_cannot_be_met_ends_with_one_interval(monkeypatch, lognormal):
    monkeypatch.setattr(Cutter, "sec", -1)
    assert Cutter.freq_cut(lognormal, 0.1, 0.05, spec_value=["{-1}"]) == ["[0.02,32.52]", "{-1}"]


def test_freq_cut_data_labels_the_original_values_and_widens_the_bins():
    # lowered to units, the values run from 11.0 to 99.0; the bins are widened to the data's own extremes
    data = pd.Series(np.r_[np.linspace(10.6, 99.4, 999), [-997.0]], index=np.arange(1000) * 2)
    labels, bins = Cutter.freq_cut_data(data, 0.2, 0.1, spec_value=["{-997}"])
    assert bins[0].startswith("[10.6,") and bins[-2].endswith(",99.4]") and bins[-1] == "{-997}"
    pd.testing.assert_index_equal(labels.index, data.index)
    assert labels.iloc[0] == bins[0] and labels.iloc[-1] == "{-997}" and labels.notna().all()


def test_cut_array_widens_the_base_cut_over_every_column():
    a = pd.Series(np.arange(100.0))
    b = pd.Series(np.r_[np.arange(50.0), [500.0, np.nan]])
    labels, bins = Cutter.cut_array([a, b], 0.5, 0.2)
    assert bins == ["[0.0,50.0)", "[50.0,500.0]", "{None}"]
    assert isinstance(labels, list) and len(labels) == 2
    assert labels[0].iloc[-1] == labels[1].iloc[-2] == "[50.0,500.0]" and labels[1].iloc[-1] == "{None}"

    by_key, bins_b = Cutter.cut_array({"a": a, "b": b}, 0.5, 0.2, cutby="b")
    assert list(by_key) == ["a", "b"] and bins_b == ["[0.0,25.0)", "[25.0,500.0]", "{None}"]


@pytest.mark.parametrize("container", [tuple, iter])  # a one-shot iterator is walked once only
def test_cut_array_with_given_bins_only_widens_and_labels(container):
    given = ["[1.0,4.0)", "[4.0,6.0]", "{-997}"]
    columns = container([pd.Series([2.0, 7.0]), pd.Series([0.5, -997.0])])
    labels, bins = Cutter.cut_array(columns, 99, 99, cutby=given)
    assert given == ["[1.0,4.0)", "[4.0,6.0]", "{-997}"]
    assert bins == ["[0.5,4.0)", "[4.0,7.0]", "{-997}"]
    assert [list(x) for x in labels] == [["[0.5,4.0)", "[4.0,7.0]"], ["[0.5,4.0)", "{-997}"]]


def rare_values(count=1500, ascending=True):
    rng = np.random.default_rng(4)
    shares = rng.uniform(0.0001, 0.0011, count)
    distr = pd.Series(shares / shares.sum(), index=np.arange(count, dtype=float))
    return distr.sort_index(ascending=ascending)


@pytest.mark.parametrize("ascending", [True, False])
@pytest.mark.parametrize("timeouts", [1, 2])
def test_graph_out_of_time_is_retried_on_a_coarser_distribution(timeouts, ascending):
    tk = load_testkit()

    distr = rare_values(ascending=ascending)
    got = tk.equal_frequency_cut(list(distr.index), list(distr), ascending, 0.1, 0.05, timeouts=timeouts)

    expected, thv = distr, 0.001
    for _ in range(timeouts):
        thv += 0.0004
        expected = Cutter.shrink_distr(expected, ascending, thv)
    assert got["coarsened"] and got["passes"] == timeouts + 1
    assert list(distr.index[got["keys"]]) == list(expected.index)
    assert got["shares"] == pytest.approx(list(expected))
    # the cut is the best path of the coarsened graph
    tables = Cutter.gen_connect_table(Cutter.trancate_by_distr(expected, 0.05), expected.copy(), 0.1, 0.05)
    best = DAGLP(tables).max_full_path
    keys = list(expected.index)
    assert [keys[i] for i in got["path"][:-1]] == best[:-1] and got["end_marker"] == best[-1]


@pytest.mark.parametrize(
    "values, shares, at_once, expected_passes",
    [
        ([1.0, 2.0, 3.0], [0.3, 0.3, 0.4], 10**6, 1),  # out of time before any edge: no coarser try can help
        ([1.0, 2.0], [0.01, 0.02], 0, 1),  # the values hold less than the least share: no path
        ([], [], 0, 1),
    ],
)
def test_cut_without_a_path_ends(values, shares, at_once, expected_passes):
    tk = load_testkit()

    got = tk.equal_frequency_cut(values, shares, True, 0.5, 0.05, at_once=at_once)
    assert got["path"] == [] and got["passes"] == expected_passes


def test_graphs_always_out_of_time_coarsen_down_to_one_group():
    tk = load_testkit()

    distr = rare_values(count=40)
    got = tk.equal_frequency_cut(list(distr.index), list(distr), True, 0.1, 0.05, timeouts=10**6)
    # one group keyed by the last value, one interval from it to the end marker
    assert got["keys"] == [39] and got["shares"] == pytest.approx([1.0]) and got["path"] == [0, 1]


def _spread(rows, places, low, high, seed):
    return np.round(np.random.default_rng(seed).uniform(low, high, size=rows), places)


def _away_from_halves(rows, seed):
    x = _spread(rows, 8, 0, 50_000, seed)
    return np.where(np.abs(x % 1 - 0.5) < 0.1, x + 0.3, x)


@pytest.mark.parametrize(
    "values, spec_value, ascending",
    [
        # many places over many rows: every value beyond four places, lowered to units
        (_spread(30_000, 8, 0, 50_000, 1), ["{-999}"], True),
        # the same without values near a half unit, then with some just below one, which
        # rounding step by step carries up (3.49996 -> 3.5 -> 4.0) but straight away down
        (_away_from_halves(30_000, 1), ["{-999}"], True),
        (np.r_[_away_from_halves(30_000, 1), np.arange(2000) * 2 + 1.49996], ["{-999}"], True),
        # two places over many rows: a sample sets the places, then lowered step by step
        (np.r_[_spread(30_000, 2, 0, 100, 2), np.full(900, -999.0), np.full(700, np.nan)], ["{-999}"], True),
        (_spread(30_000, 4, 0, 1, 3), ["{-999}"], False),
        # whole numbers over many rows, as floats and as ints
        (np.r_[np.arange(25_000) % 37, [-999] * 50].astype(float), ["{-999}"], True),
        (np.r_[np.arange(25_000) % 37, [-999] * 50], ["{-999}"], False),
        # a sample that misses the few values with decimals: units, those values rounded there
        (np.r_[np.arange(25_000) % 37, [0.5, 1.5, 2.25, -0.25]], ["{-999}"], True),
        (np.r_[np.arange(3_000) * 7, [-999] * 500], ["{-999}", "{None}"], True),
        # values rounding to -0.0 and 0.0 meet in one group of zeros; raw zeros of both signs
        (np.r_[[0.03, -0.04, -0.0], _spread(3_000, 2, -3, 3, 5)], [], True),
        (np.r_[[-0.04, 0.03], _spread(3_000, 2, -3, 3, 5)], [], False),
        (np.r_[[-0.0, 0.0], np.arange(1, 600, 1.0)], [], True),
        # ordinary values rounding onto a special value leave with it
        (np.r_[[-1.0] * 40, _spread(3_000, 2, -3, 3, 6)], ["{-1}"], True),
        # missing values with and without a label that takes them
        (np.r_[[np.nan] * 30, _spread(3_000, 3, 0, 9, 7)], ["{-999,None}"], True),
        (np.r_[[np.nan] * 30, _spread(3_000, 3, 0, 9, 8)], ["{-999}"], True),
        # a whole-number member beyond 2**53
        (np.r_[[2**53 + 1] * 5, np.arange(200)], ["{9007199254740993}"], True),
    ],
)
def test_unweighted_cut_equals_the_cut_with_unit_weights(values, spec_value, ascending):
    data = pd.Series(values, index=np.arange(len(values))[::-1], name="v")
    ones = pd.Series(1.0, index=data.index)
    np.random.seed(11)
    unweighted = Cutter.freq_cut(data, 0.1, 0.03, spec_value=spec_value, ascending=ascending)
    state = np.random.get_state()
    np.random.seed(11)
    weighted = Cutter.freq_cut(data, 0.1, 0.03, weight=ones, spec_value=spec_value, ascending=ascending)
    assert unweighted == weighted
    after = np.random.get_state()
    assert state[2:] == after[2:] and (state[1] == after[1]).all()


@pytest.mark.parametrize("weighted", [False, True], ids=["unweighted", "unit weights"])
@pytest.mark.parametrize("values, dtype, label", exact_specials.CASES, ids=exact_specials.IDS)
def test_the_cut_sets_apart_the_values_exactly_equal_to_a_special_number(values, dtype, label, weighted):
    data = exact_specials.column(values * 10, dtype)
    weight = pd.Series(1.0, index=data.index) if weighted else None
    bins = Cutter.freq_cut(data, 0.5, 0.01, weight=weight, spec_value=[label])
    labels, changed, _ = Cutter.cut_by_bins(data, bins)
    assert [b == label for b in labels] == exact_specials.taken(values * 10, dtype, label)
    # the intervals were cut from the other values: they reach those values' extremes already
    assert label in bins and not changed


@pytest.mark.parametrize("spec_value, specials", [
    (["{0}", "{0}"], ["{0}"]),
    (["{-1}", "{0}", "{-1}", "{0}"], ["{-1}", "{0}"]),  # each at its first place
    ([["{-1}", "{-2}"], "{0}", ["{-2}", "{-1}"]], [["{-1}", "{-2}"], "{0}"]),  # one set of members
    # other texts are other labels, as matching keeps them: the second takes no value
    (["{0}", " {0}"], ["{0}", " {0}"]),
    (["{0}", "{0.0}"], ["{0}", "{0.0}"]),
    (["{0,-1}", "{-1,0}"], ["{0,-1}", "{-1,0}"]),
])
@pytest.mark.parametrize("weighted", [False, True], ids=["unweighted", "unit weights"])
def test_a_special_value_label_given_twice_is_one_bin(spec_value, specials, weighted):
    data = pd.Series([0.0, -1.0, -2.0, 3.0, 4.0, 5.0, np.nan] * 10, name="v")
    weight = pd.Series(1.0, index=data.index) if weighted else None
    bins = Cutter.freq_cut(data, 0.5, 0.1, weight=weight, spec_value=spec_value)
    assert [b for b in bins if Cutter._is_spec_bin(b)] == specials + ["{None}"]
    # labelling the column keeps the same list
    assert Cutter.freq_cut_data(data, 0.5, 0.1, weight=weight, spec_value=spec_value)[1] == bins


def test_the_special_values_of_the_example_given_twice(hmeq):
    data = hmeq.DELINQ.iloc[:800]
    assert Cutter.freq_cut(data, 5, 0.05, spec_value=["{0}", "{0}"]) == Cutter.freq_cut(data, 5, 0.05, spec_value=["{0}"])
