import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pytest  # noqa: E402
from extras import tree_library  # noqa: E402

from quorvex import Tree  # noqa: E402
from quorvex.Glosset import Glosset  # noqa: E402

tree_library("seaborn")


@pytest.fixture(autouse=True)
def no_figures_left():
    plt.close("all")
    yield
    plt.close("all")


def record(params, test, train=None):
    train = [t + 0.05 for t in test] if train is None else train
    return {"params": params, "mean_test_score": test, "mean_train_score": train, "rank": list(range(len(test)))}


def diagonal(fig, r, size):
    grid = [ax for ax in fig.axes if ax.get_subplotspec() is not None]
    ax = fig.axes[r * size + r]
    twin = next(t for t in grid[size * size:] if t.get_shared_x_axes().joined(t, ax))
    return ax, twin


def annotations(ax):
    return [t.get_text() for t in ax.texts]


@pytest.mark.parametrize("values, bound", [([3] * 4, 2), (list(range(40)), 15), ([1, 2, 3, 4, 5, 6] * 2, 6)])
def test_x_tick_bound_follows_the_distinct_values(values, bound):
    Tree.param_plot(record([{"p": v} for v in values], list(np.linspace(0.6, 0.7, len(values)))))
    ax, twin = diagonal(plt.gcf(), 0, 1)
    assert ax.xaxis.get_major_locator()._nbins == bound
    assert ax.yaxis.get_major_locator()._nbins == 15 and twin.yaxis.get_major_locator()._nbins == 15


def test_one_parameter_is_one_annotated_cell():
    params = [{"n": v} for v in [1, 5, 5, 9]]
    Tree.param_plot(record(params, [0.7, 0.75, 0.75, 0.6], [0.75, 0.8, 0.8, 0.9]), figsize=(6, 5))
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (6, 5) and len(fig.axes) == 2
    ax, twin = diagonal(fig, 0, 1)
    assert annotations(ax) == ["* Max=0.75 on 5"] and annotations(twin) == ["* Min=0.05 on 1"]
    assert [t.get_text() for t in ax.get_legend().get_texts()] == ["mean_test_score", "mean_train_score",
                                                                     "|train-test|"]
    assert twin.get_legend() is None
    assert ax.get_xlabel() == "n" and ax.xaxis.get_label_position() == "top"
    assert ax.get_ylabel() == "" and twin.get_ylabel() == ""
    dx = ax.get_xticks()[1] - ax.get_xticks()[0]
    dy = ax.get_yticks()[1] - ax.get_yticks()[0]
    (mark,) = ax.texts
    assert mark.xy == (5, 0.75) and mark.xyann == pytest.approx((5 - 0.8 * dx, 0.75 + 1.5 * dy))
    assert mark.get_color() == "r"
    line_colours = [line.get_color() for line in ax.get_lines()[:2]] + [twin.get_lines()[0].get_color()]
    assert line_colours == ["r", "lightcoral", "b"] and twin.get_lines()[0].get_linestyle() == "--"


@pytest.mark.parametrize("test, at", [
    ([0.81234, 0.81236], "* Max=0.8124 on 0.2"),
    ([0.81236, 0.81244], "* Max=0.8124 on 0.1"),  # equal after rounding: the smaller value
])
def test_best_score_is_marked_after_rounding(test, at):
    Tree.param_plot(record([{"rate": 0.1}, {"rate": 0.2}], test, [0.9, 0.9]))
    ax, _ = diagonal(plt.gcf(), 0, 1)
    assert annotations(ax) == [at]


def test_smallest_gap_may_be_negative():
    Tree.param_plot(record([{"lr": 0.1}, {"lr": 0.0123}], [0.8, 0.7], [0.81, 0.6877]))
    _, twin = diagonal(plt.gcf(), 0, 1)
    assert annotations(twin) == ["* Min=-0.0123 on 0.0123"]


def test_min_mark_text():
    Tree.param_plot(record([{"lr": 0.1}, {"lr": 0.3}], [0.8, 0.7], [0.8123, 0.9]))
    _, twin = diagonal(plt.gcf(), 0, 1)
    assert annotations(twin) == ["* Min=0.0123 on 0.1"]


def two_parameters(drop_pair=False):
    params, test, train = [], [], []
    for a in [1, 2, 3]:
        for b in [10, 20]:
            if drop_pair and (a, b) == (2, 20):
                continue
            params.append({"A": a, "B": b})
            test.append(0.6 + 0.01 * a + 0.001 * b)
            train.append(0.7 + 0.02 * a)
    return record(params, test, train)


def test_two_parameters_layout():
    Tree.param_plot(two_parameters())
    fig = plt.gcf()
    grid = fig.axes[:4]
    a_diag, b_diag, gap, score = grid[0], grid[3], grid[1], grid[2]
    # Diagonals: A with the legend and its label on top; B labelled at the bottom.
    assert a_diag.get_legend() is not None and a_diag.get_xlabel() == "A"
    assert a_diag.xaxis.get_label_position() == "top"
    assert b_diag.get_legend() is None and b_diag.get_xlabel() == "B"
    assert b_diag.xaxis.get_label_position() == "bottom"
    # Above: the gap, rows A, columns B, label B on top, label A on the right.
    assert gap.get_xlabel() == "B" and gap.xaxis.get_label_position() == "top"
    assert gap.get_ylabel() == "A" and gap.yaxis.get_label_position() == "right"
    assert [t.get_text() for t in gap.get_yticklabels()] == ["1", "2", "3"]
    np.testing.assert_allclose(gap.collections[0].get_array().reshape(3, 2),
                               [[0.1, 0.09], [0.11, 0.1], [0.12, 0.11]], atol=1e-9)
    # Below: the validation score, rows B, columns A, label B left, A at the bottom.
    assert score.get_ylabel() == "B" and score.yaxis.get_label_position() == "left"
    assert score.get_xlabel() == "A" and score.xaxis.get_label_position() == "bottom"
    np.testing.assert_allclose(score.collections[0].get_array().reshape(2, 3),
                               [[0.62, 0.63, 0.64], [0.63, 0.64, 0.65]], atol=1e-9)
    assert {t.get_fontsize() for t in score.texts} == {7}


def test_missing_pair_leaves_an_empty_cell():
    Tree.param_plot(two_parameters(drop_pair=True))
    gap = plt.gcf().axes[1]
    cells_ = gap.collections[0].get_array().reshape(3, 2)
    assert np.ma.is_masked(cells_[1, 1]) and not np.ma.is_masked(cells_[1, 0])
    assert len(gap.texts) == 5


def test_text_parameter_is_marked_at_the_place_its_value_is_drawn():
    # booster: means 0.71 (gbtree), 0.72 (dart) and gaps 0.015, 0.08; seaborn draws the texts in the order
    # they come, gbtree at 0 and dart at 1
    params = [{"depth": d, "booster": b} for d in [2, 3] for b in ["gbtree", "dart"]]
    Tree.param_plot(record(params, [0.7, 0.71, 0.72, 0.73], [0.72, 0.8, 0.73, 0.8]))
    fig = plt.gcf()
    assert len(fig.axes) == 6  # every cell drawn, the two diagonals with their twins
    ax, twin = diagonal(fig, 1, 2)
    assert annotations(ax) == ["* Max=0.72 on dart"] and annotations(twin) == ["* Min=0.015 on gbtree"]
    fig.canvas.draw()
    label_at = {tick: label.get_text() for tick, label in zip(ax.get_xticks(), ax.get_xticklabels())}
    dx = ax.get_xticks()[1] - ax.get_xticks()[0]
    dy = ax.get_yticks()[1] - ax.get_yticks()[0]
    dy2 = twin.get_yticks()[1] - twin.get_yticks()[0]
    (top,), (low,) = ax.texts, twin.texts
    assert label_at[top.xy[0]] == "dart" and label_at[low.xy[0]] == "gbtree"
    assert top.xy == pytest.approx((1, 0.72)) and top.xyann == pytest.approx((1 - 0.8 * dx, 0.72 + 1.5 * dy))
    assert low.xy == pytest.approx((0, 0.015)) and low.xyann == pytest.approx((0.8 * dx, 0.015 + 1.5 * dy2))
    # the numeric parameter beside it is marked at its values, as ever
    depth_ax, _ = diagonal(fig, 0, 2)
    assert annotations(depth_ax) == ["* Max=0.725 on 3"] and depth_ax.texts[0].xy == pytest.approx((3, 0.725))


def test_no_parameter_draws_nothing():
    assert Tree.param_plot(record([{}, {}], [0.5, 0.6])) is None
    assert plt.get_fignums() == []


@pytest.mark.parametrize("bad", [
    {"params": [{"a": 1}], "mean_test_score": [0.5]},
    {"params": [{"a": 1}, {"a": 2}], "mean_test_score": [0.5], "mean_train_score": [0.6, 0.7]},
])
def test_incomplete_record_fails_before_any_figure(bad):
    with pytest.raises((KeyError, ValueError)):
        Tree.param_plot(bad)
    assert plt.get_fignums() == []


NAN = float("nan")


@pytest.mark.parametrize("params, test, train, key, values", [
    # every fit failed: scikit-learn records NaN for each
    ([{"a": 1}, {"a": 2}], [NAN, NAN], [NAN, NAN], "4701", ("'mean_test_score'", 2)),
    ([{"a": 1}, {"a": 2}], [NAN, NAN], [0.7, 0.8], "4701", ("'mean_test_score'", 2)),
    ([{"a": 1}, {"a": 2}], [0.5, 0.6], [NAN, None], "4701", ("'mean_train_score'", 2)),
    # scores, but never both of one candidate: no gap
    ([{"a": 1}, {"a": 2}], [0.5, NAN], [NAN, 0.6], "4702", ("'a'", "'|train-test|'")),
    # the one candidate with a value of b failed
    ([{"a": 1}, {"a": 2, "b": 3}], [0.5, NAN], [0.6, 0.7], "4702", ("'b'", "'mean_test_score'")),
])
def test_a_search_with_no_score_to_mark_fails_before_any_figure(params, test, train, key, values):
    with pytest.raises(ValueError) as info:
        Tree.param_plot(record(params, test, train))
    assert str(info.value) == Glosset[key] % values
    assert plt.get_fignums() == []


def test_figure_is_left_open_and_current():
    assert Tree.param_plot(record([{"a": 1}, {"a": 2}], [0.5, 0.6])) is None
    assert plt.get_fignums() == [plt.gcf().number]


@pytest.mark.filterwarnings("ignore:All-NaN slice encountered")
def test_candidates_with_other_parameters_join_in_first_seen_order():
    Tree.param_plot(record([{"b": 1}, {"a": 2, "b": 3}, {"b": 2, "c": 1}], [0.5, 0.6, 0.7]))
    fig = plt.gcf()
    assert [ax.get_xlabel() for ax in fig.axes[:3]] == ["b", "a", "c"]
    # a and c share no candidate: their heat map is one empty cell.
    a_c = fig.axes[5]
    assert a_c.get_ylabel() == "a" and np.ma.getmaskarray(a_c.collections[0].get_array()).all()


def test_integer_parameters_beside_float_ones_stay_integers():
    params = [{"max_depth": d, "learning_rate": r} for d in [3, 5] for r in [0.5, 0.75]]
    test = [0.6, 0.7, 0.72, 0.75]
    Tree.param_plot(record(params, test))
    fig = plt.gcf()
    depth_diag, _ = diagonal(fig, 0, 2)
    assert annotations(depth_diag) == ["* Max=0.735 on 5"]
    rate_diag, _ = diagonal(fig, 1, 2)
    assert annotations(rate_diag) == ["* Max=0.725 on 0.75"]
    gap, score = fig.axes[1], fig.axes[2]
    assert [t.get_text() for t in gap.get_yticklabels()] == ["3", "5"]
    assert [t.get_text() for t in score.get_xticklabels()] == ["3", "5"]
    assert [t.get_text() for t in score.get_yticklabels()] == ["0.5", "0.75"]


@pytest.mark.parametrize("name, values", [
    ("max_features", [0.5, "sqrt", "log2"]),  # numbers beside texts
    ("hidden_layer_sizes", [(10,), (20, 10)]),  # tuples
    ("hidden_layer_sizes", [[10], [20, 10]]),  # lists: unhashable
    ("class_weight", [None, {0: 1, 1: 5}]),  # None beside a mapping: unhashable
    ("max_depth", [None, 3, 5]),  # None is a value of its own, not a candidate without the parameter
])
def test_parameter_of_any_values_is_drawn_on_categories(name, values):
    # per value i: mean validation score rises with i, the gap too, so the max is marked at the last value
    # and the smallest gap at the first
    params, test, train = [], [], []
    for i, v in enumerate(values):
        for depth in [2, 3]:
            params.append({name: v, "depth": depth})
            test.append(0.6 + 0.01 * i + 0.001 * depth)
            train.append(test[-1] + 0.05 + 0.01 * i)
    Tree.param_plot(record(params, test, train))
    fig = plt.gcf()
    fig.canvas.draw()
    texts = [str(v) for v in values]
    ax, twin = diagonal(fig, 0, 2)
    # one whole-number place per value, in the order the values come, labelled with its text
    label_at = {tick: label.get_text() for tick, label in zip(ax.get_xticks(), ax.get_xticklabels())}
    assert [label_at[k] for k in range(len(values))] == texts
    assert {t for t in label_at.values() if t} == set(texts)
    (top,), (low,) = ax.texts, twin.texts
    assert top.get_text().startswith("* Max=") and top.get_text().endswith(" on " + texts[-1])
    assert low.get_text() == "* Min=0.05 on " + texts[0]
    assert label_at[top.xy[0]] == texts[-1] and label_at[low.xy[0]] == texts[0]
    # the heat maps hold one row or column per value, labelled with its text
    gap, score = fig.axes[1], fig.axes[2]
    assert [t.get_text() for t in gap.get_yticklabels()] == sorted(texts)
    assert [t.get_text() for t in score.get_xticklabels()] == sorted(texts)
    np.testing.assert_allclose(gap.collections[0].get_array().reshape(len(values), 2)[:, 0],
                               [0.05 + 0.01 * texts.index(t) for t in sorted(texts)], atol=1e-9)
    assert annotations(diagonal(fig, 1, 2)[0]) == ["* Max=%s on 3" % round(0.6 + 0.01 * (len(values) - 1) / 2
                                                                          + 0.003, 4)]


def test_a_grid_search_record_over_texts_and_mappings_is_drawn():
    from sklearn.datasets import make_classification
    from sklearn.model_selection import GridSearchCV
    from sklearn.tree import DecisionTreeClassifier

    X, y = make_classification(n_samples=120, n_features=6, random_state=0)
    grid = {"max_features": [0.5, "sqrt", "log2"], "class_weight": [None, {0: 1, 1: 5}]}
    search = GridSearchCV(DecisionTreeClassifier(max_depth=3, random_state=0), grid, cv=3,
                          return_train_score=True).fit(X, y)
    Tree.param_plot(search.cv_results_)
    fig = plt.gcf()
    fig.canvas.draw()
    assert len(fig.axes) == 6
    features, weights = ["0.5", "sqrt", "log2"], ["None", "{0: 1, 1: 5}"]
    # grid search lists the parameters by name: class_weight first
    weight_diag, _ = diagonal(fig, 0, 2)
    features_diag, _ = diagonal(fig, 1, 2)
    assert [t.get_text() for t in weight_diag.get_xticklabels() if t.get_text()] == weights
    assert [t.get_text() for t in features_diag.get_xticklabels() if t.get_text()] == features
    gap, score = fig.axes[1], fig.axes[2]
    assert [t.get_text() for t in gap.get_yticklabels()] == sorted(weights)
    assert [t.get_text() for t in gap.get_xticklabels()] == sorted(features)
    assert [t.get_text() for t in score.get_yticklabels()] == sorted(features)
    assert not np.ma.getmaskarray(score.collections[0].get_array()).any()
