import multiprocessing
import re
import queue
import threading

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm
from extras import load_testkit

from quorvex import Bins
from quorvex.Glosset import Glosset


def _events(rate, seed):
    rng = np.random.default_rng(seed)
    return pd.Series((rng.uniform(size=len(rate)) < rate).astype(int), name="y")


def _logistic(z):
    return 1.0 / (1.0 + np.exp(-z))


@pytest.fixture(scope="module")
def shapes():
    """Three variables on 3,000 rows: rising, falling and U-shaped event rates."""
    rng = np.random.default_rng(7)
    n = 3000
    x = pd.Series(rng.uniform(-3, 3, n), name="u")
    frame = pd.DataFrame({
        "up": rng.uniform(0, 10, n),
        "down": rng.uniform(0, 10, n),
        "u": x,
    })
    z = 0.35 * frame["up"] - 0.35 * frame["down"] + 0.8 * (x - 0.5) ** 2 - 2.5
    y = _events(_logistic(z), 8)
    return frame, y


def _u_data(seed=3, n=3000):
    rng = np.random.default_rng(seed)
    x = pd.Series(rng.uniform(-3, 3, n), name="u")
    y = _events(_logistic(0.9 * (x - 0.5) ** 2 - 2.0), seed + 1)
    return x, y


def _ones(x):
    return pd.Series(1.0, index=x.index)


# ------------------------------------------------------------------ shape fits


@pytest.mark.parametrize("values", [[4.0] * 6, []])
def test_fewer_than_two_values_fit_nothing(values):
    x = pd.Series(values, dtype="float64", name="v")
    y = pd.Series([0, 1] * 3, dtype="int64")
    w = _ones(y)
    assert Bins._get_gradient(x, y, w) == (0, None)
    assert Bins._U_style_map(x, y, w) == (0, None, None)


@pytest.mark.filterwarnings("ignore:The design matrix is rank-deficient")
def test_two_values_are_enough():
    x = pd.Series([1.0, 2.0] * 10, name="v")
    y = pd.Series([0, 0, 1, 1] * 5)
    assert Bins._get_gradient(x, y, _ones(y))[1] is not None
    assert Bins._U_style_map(x, y, _ones(y))[2] is not None


def test_fits_agree_with_a_direct_logit():
    x, y = _u_data()
    # The quadratic fit is a plain maximum-likelihood logit on const, x2, x.
    a, opt_point, result = Bins._U_style_map(x, y, _ones(y))
    design = sm.add_constant(pd.DataFrame({"x2": x**2, "x": x}))
    direct = sm.Logit(y, design).fit(disp=0).params
    assert a == pytest.approx(direct["x2"], rel=1e-6)
    assert opt_point == pytest.approx(-direct["x"] / (2 * direct["x2"]), rel=1e-6)
    assert list(result.params.index) == ["const", "x2", "x"]
    assert a > 0 and x.min() < opt_point < x.max()

    # The gradient fit is regularised: compare the direction.
    for sign in (1, -1):
        yl = _events(_logistic(sign * 0.8 * x), 11)
        coef, clf = Bins._get_gradient(x, yl, _ones(yl))
        slope = sm.Logit(yl, sm.add_constant(x.to_frame())).fit(disp=0).params["u"]
        assert np.sign(coef) == np.sign(slope) == sign
        assert clf.predict_proba(x.to_frame())[:, 1].shape == (len(x),)


def test_inverted_u_gives_a_negative_curvature():
    rng = np.random.default_rng(5)
    x = pd.Series(rng.uniform(-3, 3, 3000), name="u")
    y = _events(_logistic(-0.9 * (x + 1.0) ** 2 + 1.0), 6)
    a, opt_point, _ = Bins._U_style_map(x, y, _ones(y))
    assert a < 0 and opt_point == pytest.approx(-1.0, abs=0.3)


def test_fits_take_target_and_weights_by_row_label():
    x, y = _u_data()
    w = pd.Series(np.random.default_rng(0).integers(1, 4, len(x)), dtype="float64")
    a, opt, _ = Bins._U_style_map(x, y, w)
    # Longer target and weights, in another row order, give the same fits.
    part = x.iloc[:2000]
    extra_y = pd.concat([y, pd.Series([1, 0], index=[9001, 9002])]).iloc[::-1]
    extra_w = pd.concat([w, pd.Series([50.0, 50.0], index=[9001, 9002])]).iloc[::-1]
    a_part, opt_part, _ = Bins._U_style_map(part, extra_y, extra_w)
    a_ref, opt_ref, _ = Bins._U_style_map(part, y.iloc[:2000], w.iloc[:2000])
    assert (a_part, opt_part) == pytest.approx((a_ref, opt_ref), rel=1e-6)
    # Frequency weights count a row that many times.
    rep = np.repeat(np.arange(len(x)), w.astype(int))
    xr, yr = x.iloc[rep].reset_index(drop=True), y.iloc[rep].reset_index(drop=True)
    a_rep, opt_rep, _ = Bins._U_style_map(xr, yr, _ones(yr))
    assert (a, opt) == pytest.approx((a_rep, opt_rep), rel=1e-6)
    coef_w, _ = Bins._get_gradient(x, y, w)
    coef_rep, _ = Bins._get_gradient(xr, yr, _ones(yr))
    assert coef_w == pytest.approx(coef_rep, rel=1e-3)


# ------------------------------------------------------------------ one variable


def test_suggestion_shapes(shapes):
    frame, y = shapes
    ask = lambda col: Bins._x1MonoSuggest({"train": frame[col], "test": frame[col]}, {"train": y, "test": y})
    assert ask("up") == ("L+", 1)
    assert ask("down") == ("L-", -1)
    shape, direction, opt_point = ask("u")
    assert (shape, direction) == ("Uu", 1)
    a, opt_ref, _ = Bins._U_style_map(frame["u"], y, _ones(y))
    assert opt_point == pytest.approx(opt_ref, rel=1e-6)
    assert frame["u"].min() < opt_point < frame["u"].max()
    # Data sets whose Series bear other names are scored all the same.
    renamed = Bins._x1MonoSuggest({"train": frame["u"], "oot": frame["u"].rename("u_oot")}, {"train": y, "oot": y})
    assert renamed[0] == "Uu"


def test_unordered_categorical_reads_nothing():
    q = queue.Queue()
    got = Bins._x1MonoSuggest(None, None, None, "train", [], True, False, Q_info=q)
    assert got == (Glosset["Unorder cate"], None)
    assert q.empty()


@pytest.mark.parametrize("values", [[2.0] * 8, [2.0] * 4 + [-999.0] * 4])
def test_single_value_gives_no_model_and_posts_nothing(values):
    x = pd.Series(values, name="k")
    y = pd.Series([0, 1] * 4)
    q = queue.Queue()
    got = Bins._x1MonoSuggest({"train": x}, {"train": y}, None, "train", ["{-999}"], Q_info=q)
    assert got == (Glosset["2046"], None)
    assert q.empty()


def test_zero_coefficient_gives_none():
    # Events and non-events mirror each other around 0: every fit is flat.
    x = pd.Series([-2.0, -2.0, -1.0, -1.0, 1.0, 1.0, 2.0, 2.0] * 5, name="flat")
    y = pd.Series([0, 1] * 20)
    assert Bins._get_gradient(x, y, _ones(y))[0] == 0.0
    assert Bins._x1MonoSuggest({"train": x}, {"train": y}) is None


def test_progress_queue_gets_the_name_once(shapes):
    frame, y = shapes
    q = queue.Queue()
    Bins._x1MonoSuggest({"train": frame["up"]}, {"train": y}, Q_info=q)
    assert q.get_nowait() == "up" and q.empty()


def _fake_ks(table):
    """KS by data set (the target's name) and model (the quadratic score is named "score")."""
    def ks(y, score, w=None):
        return table[y.name][1 if score.name == "score" else 0]
    return ks


@pytest.mark.parametrize(
    "ks_by_set, expected",
    [
        ({"train": (0.3, 0.5)}, "Uu"),                      # one data set weighs 1
        ({"train": (0.3, 0.5), "test": (0.3, 0.3)}, "L+"),  # 0.25 / 0.75: relative gain 0.14
        ({"train": (0.3, 0.3), "test": (0.3, 0.5)}, "Uu"),  # relative gain 0.33
        ({"train": (0.0, 0.06), "t1": (0.0, 0.02), "t2": None}, "L+"),  # t2 skipped: its 5/12 is lost
        ({"train": (0.0, 0.06), "t1": (0.0, 0.04), "t2": None}, "Uu"),
        ({"train": (0.0, 0.02)}, "Uu"),                     # gain of exactly 0.02 is enough
        ({"train": (0.5, 0.625)}, "Uu"),                    # relative gain of exactly 0.2 is enough
        ({"train": (0.5, 0.6249)}, "L+"),
    ],
)
def test_data_sets_weigh_into_the_decision(monkeypatch, ks_by_set, expected):
    x, y = _u_data()
    monkeypatch.setattr(Bins, "KS", _fake_ks({k: v for k, v in ks_by_set.items() if v}))
    x_dats = {k: (x if v else pd.Series(1.0, index=x.index, name="u")) for k, v in ks_by_set.items()}
    y_dats = {k: y.rename(k) for k in ks_by_set}
    # The U decision needs a positive curvature: the sign of the linear fit picks L+/L-.
    coef = Bins._get_gradient(x, y, _ones(y))[0]
    got = Bins._x1MonoSuggest(x_dats, y_dats)
    if expected == "L+":
        assert got == (("L+", 1) if coef > 0 else ("L-", -1))
    else:
        assert got[0] == "Uu"


def test_side_shares_count_special_rows_in_the_denominator(monkeypatch):
    x, y = _u_data()
    monkeypatch.setattr(Bins, "KS", _fake_ks({"train": (0.1, 0.4)}))
    special_rows = pd.Series(-999.0, index=range(10000, 10100), name="u")
    xs = pd.concat([x, special_rows])
    ys = pd.concat([y, pd.Series(0, index=special_rows.index)]).rename("train")

    def ask(special_weight):
        w = pd.Series(1.0, index=xs.index)
        w.loc[special_rows.index] = special_weight
        return Bins._x1MonoSuggest({"train": xs}, {"train": ys}, {"train": w}, "train", ["{-999}"])

    assert ask(1.0)[0] == "Uu"
    # The special rows now hold nearly all the weight: both sides become thin.
    assert ask(1e5)[0] in ("L+", "L-")


def test_missing_values_do_not_fail_the_table(shapes):
    frame, y = shapes
    x = frame["up"].copy()
    x.iloc[::50] = np.nan
    assert Bins._x1MonoSuggest({"train": x, "test": x}, {"train": y, "test": y}) == ("L+", 1)


@pytest.mark.parametrize("y_label", [None, {"unevent": 0, "event": 1}, {"unevent": "good", "event": "bad"}])
def test_target_labels(shapes, y_label):
    frame, y = shapes
    if y_label and y_label["event"] == "bad":
        y = y.map({0: "good", 1: "bad"})
    got = Bins._x1MonoSuggest({"train": frame["u"], "oot": frame["u"]}, {"train": y, "oot": y}, y_label=y_label)
    assert got[0] == "Uu"


def test_failing_data_set_carries_its_note(shapes):
    frame, y = shapes
    q = queue.Queue()
    with pytest.raises(KeyError) as info:
        Bins._x1MonoSuggest({"train": frame["up"], "oot": frame["up"]}, {"train": y}, Q_info=q)
    assert info.value.__notes__ == [Glosset["1118"] % ("oot", "up", frame["up"].value_counts())]
    assert q.empty()


@pytest.fixture(scope="module")
def grades():
    """An ordered categorical variable whose event rate rises with the grade."""
    rng = np.random.default_rng(2)
    n = 2000
    code = rng.integers(0, 5, n)
    x = pd.Series(np.array(list("abcde"), dtype=object)[code], name="grade", dtype=object)
    return x, _events(0.05 + 0.15 * code, 3)


def test_ordered_categories_keep_special_values_and_use_the_wildcard(grades):
    x, y = grades
    other = x.copy()
    other.iloc[:40] = "-999"     # a special value
    other.iloc[40:50] = None     # missing
    other.iloc[50:60] = "zz"     # unseen: takes the wildcard's code
    got = Bins._x1MonoSuggest({"train": x, "oot": other}, {"train": y, "oot": y}, None, "train", ["{-999}"],
                              True, True, "M")
    assert got == ("L+", 1)
    # An order that leaves categories out sends them to the wildcard, the training set included.
    got = Bins._x1MonoSuggest({"train": x}, {"train": y}, None, "train", [], True, True, "M",
                              ("a", "b", "**", "e"))
    assert got == ("L+", 1)


def test_unseen_category_without_wildcard_fails_with_note(grades):
    x, y = grades
    other = x.copy()
    other.iloc[:5] = "zz"
    with pytest.raises(KeyError, match="zz") as info:
        Bins._x1MonoSuggest({"train": x, "oot": other}, {"train": y, "oot": y}, None, "train", [], True, True,
                            None, ("a", "b", "c", "d", "e"))
    assert info.value.__notes__ == [Glosset["1118"] % ("oot", "grade", other.value_counts())]


# ------------------------------------------------------------------ tables


def _datasets(frame, y):
    X = {"train": frame, "oot": frame[frame.columns[::-1]].assign(extra=1.0)}
    return X, {"train": y, "oot": y}


def _same_suggestions(a, b):
    assert list(a) == list(b)
    for k in a:
        if a[k] is None or len(a[k]) == 2:
            assert a[k] == b[k], k
        else:
            assert a[k][:2] == b[k][:2] and a[k][2] == pytest.approx(b[k][2], rel=1e-6), k


def test_table_suggestions_and_progress_line(shapes, capsys):
    frame, y = shapes
    grade = pd.Series(np.array(list("abcde"))[np.minimum(frame["up"] // 2, 4).astype(int)], dtype=object)
    frame = frame.assign(g1=grade, g2=grade)
    X, y_dats = _datasets(frame, y)
    got = Bins.MonoSuggest(X, y_dats, None, "train", {}, [], {"g1": None}, ["g1", "g2"])
    assert list(got) == ["up", "down", "u", "g1", "g2"]
    assert got["up"] == ("L+", 1) and got["down"] == ("L-", -1) and got["u"][0] == "Uu"
    assert got["g1"][0] != Glosset["Unorder cate"] and got["g2"] == (Glosset["Unorder cate"], None)
    assert capsys.readouterr().out == f"        {Glosset['Completion']}:0/5...  5/5...\n"
    # unordered variables as a mapping give the same answers
    again = Bins.MonoSuggest(X, y_dats, None, "train", {}, [], {"g1": None}, {"g1": 0.1, "g2": 0.1})
    _same_suggestions(got, again)


def test_table_errors(shapes, capsys):
    frame, y = shapes
    X = {"train": frame, "oot": frame.drop(columns="down")}
    with pytest.raises(KeyError) as info:
        Bins.MonoSuggest(X, {"train": y, "oot": y})
    assert info.value.__notes__ == [Glosset["1047"] % ("down",)]
    assert capsys.readouterr().out == f"        {Glosset['Completion']}:0/3..."
    with pytest.raises(KeyError) as info:
        Bins.MonoSuggest({"dev": frame}, {"dev": y})
    assert not getattr(info.value, "__notes__", None)
    assert Bins.MonoSuggest({"train": frame[[]]}, {"train": y}) == {}


@pytest.mark.parametrize("method", ["fork", "spawn"])
def test_pool_gives_the_same_suggestions(shapes, monkeypatch, capsys, method):
    monkeypatch.setattr(Bins, "Pool", multiprocessing.get_context(method).Pool)
    frame, y = shapes
    X, y_dats = _datasets(frame.assign(g=np.where(frame["up"] > 5, "x", "y")), y)
    args = (X, y_dats, None, "train", {}, [], {}, ["g"])
    single = Bins.MonoSuggest(*args)
    capsys.readouterr()
    pooled = Bins.MonoSuggest_mp(*args, cores=2)
    _same_suggestions(single, pooled)
    out = capsys.readouterr().out
    assert out.startswith(f"        {Glosset['Completion']}:0/4...") and out.endswith("  4/4...\n")


def test_pool_reports_the_first_failing_variable_and_cleans_up(shapes, capsys):
    frame, y = shapes
    y_bad = pd.Series(np.nan, index=y.index)  # the fits refuse a missing target
    threads = threading.active_count()
    with pytest.raises(ValueError) as info:
        Bins.MonoSuggest_mp({"train": frame}, {"train": y_bad}, cores=2)
    assert info.value.__notes__[-1] == Glosset["1047"] % ("up",)
    assert threading.active_count() == threads
    assert multiprocessing.active_children() == []
    assert capsys.readouterr().out.endswith("  3/3...\n")


def test_pool_without_columns_or_with_only_unordered_variables(shapes, capsys):
    frame, y = shapes
    assert Bins.MonoSuggest_mp({"train": frame[[]]}, {"train": y}, cores=1) == {}
    assert capsys.readouterr().out == f"        {Glosset['Completion']}:0/0...  0/0...\n"
    got = Bins.MonoSuggest_mp({"train": frame}, {"train": y}, unorder_cate_vars=list(frame.columns), cores=1)
    assert set(got.values()) == {(Glosset["Unorder cate"], None)}
    assert capsys.readouterr().out == f"        {Glosset['Completion']}:0/3...  3/3...\n"


# ------------------------------------------------------------------ event rates


def _stat(bins, rates, with_rate=True):
    cols = {Glosset["Bins"]: pd.Series(bins, dtype=object), Glosset["Quantity"]: 10}
    if with_rate:
        cols[Glosset["Event rate"]] = rates
    return pd.DataFrame(cols)


def test_event_rate_table():
    a = _stat(["[1,2)", "[2,3]", "{None}"], [0.1, 0.2, 0.3])
    b = _stat(["[1,2)", "[2,3]"], [0.15, 0.25])
    c = _stat(["[1,2)"], None, with_rate=False)
    before = a.copy()
    got = Bins.MonoSuggest_EventProba({"v": ("L+", 1), "w": None},
                                      {"train": {"v": a, "w": b}, "oot": {"v": b, "w": b}, "nt": {"v": c, "w": c}})
    assert list(got) == ["v", "w"]
    v = got["v"]
    assert list(v.columns) == ["train", "oot"] and v.index.name == Glosset["Bins"]
    assert list(v.index) == ["[1,2)", "[2,3]", "{None}"]
    assert v.loc["[2,3]", "oot"] == 0.25 and np.isnan(v.loc["{None}", "oot"])
    pd.testing.assert_frame_equal(a, before)
    assert Bins.MonoSuggest_EventProba({}, None) == {}


def test_event_rate_table_aligns_combine_bins():
    merged = ["[1,2)", "{None}"]
    a = _stat([merged, "[2,3]"], [0.1, 0.2])
    b = _stat([list(merged)], [0.15])
    got = Bins.MonoSuggest_EventProba({"v": None}, {"train": {"v": a}, "oot": {"v": b}})["v"]
    assert list(got.index) == [merged, "[2,3]"]
    assert got["oot"].iloc[0] == 0.15 and np.isnan(got["oot"].iloc[1])


def _blas_threads(*args):
    """Stands in for the one-variable worker: the BLAS thread counts its process works with."""
    from threadpoolctl import threadpool_info

    return sorted({lib["num_threads"] for lib in threadpool_info() if lib["user_api"] == "blas"})


def test_pool_workers_fit_with_one_blas_thread_each(shapes, monkeypatch, capsys):
    # Four workers each spreading their fits over every processor would crowd them out many times over.
    from threadpoolctl import threadpool_info

    frame, y = shapes
    before = [lib["num_threads"] for lib in threadpool_info()]
    monkeypatch.setattr(Bins, "_x1MonoSuggest", _blas_threads)
    got = Bins.MonoSuggest_mp({"train": frame}, {"train": y}, cores=2)
    assert got == {c: [1] for c in frame.columns}
    assert [lib["num_threads"] for lib in threadpool_info()] == before
    capsys.readouterr()


@pytest.mark.parametrize("fails", [False, True])
def test_suggestion_runs_on_one_blas_thread_and_gives_the_limits_back(monkeypatch, fails):
    from threadpoolctl import threadpool_limits

    x, y = _u_data()
    seen = []

    def ks(y_, score, w=None):
        seen.append(_blas_threads())
        if fails:
            raise RuntimeError("KS failed")
        return 0.3

    monkeypatch.setattr(Bins, "KS", ks)
    with threadpool_limits(limits=2, user_api="blas"):
        if fails:
            with pytest.raises(RuntimeError, match="KS failed"):
                Bins._x1MonoSuggest({"train": x}, {"train": y})
        else:
            Bins._x1MonoSuggest({"train": x}, {"train": y})
        assert _blas_threads() == [2]
    assert seen and all(s == [1] for s in seen)


# ------------------------------------------------------------------ the suggestion on plain arrays


def _plain_way(monkeypatch):
    """A wrapped KS: with a service of its own replaced, the suggestion takes the plain way through the
    libraries' models."""
    ks = Bins.KS
    monkeypatch.setattr(Bins, "KS", lambda *args: ks(*args))


@pytest.fixture(scope="module")
def varied():
    """Three data sets of columns of the kinds the suggestion meets: continuous amounts, few repeated
    values, whole numbers, a U and an inverted U, special and missing values, a column without a link;
    targets and weights (a few of them missing)."""
    def data_set(n, seed, constant=False):
        r = np.random.default_rng(seed)
        score = r.normal(size=n)
        u = r.uniform(-3, 3, n)
        hill = r.uniform(0, 10, n)
        cols = {
            "amount": np.exp(7 + 0.8 * score + 0.5 * r.normal(size=n)),
            "few": np.round(score + r.normal(size=n)).clip(-3, 3),
            "count": r.poisson(np.exp(0.5 + 0.3 * score)).astype(np.int64),
            "u": np.round(u, 2),
            "hill": hill,
            "noise": r.normal(size=n),
        }
        cols["few"][r.uniform(size=n) < 0.1] = -999.0
        cols["amount"][r.uniform(size=n) < 0.05] = np.nan
        if constant:
            cols["noise"] = np.full(n, 2.0)  # one value: this data set is left out for it
        logit = -2.5 + 0.8 * score + 1.6 * (u - 0.5) ** 2 - 0.3 * (hill - 5) ** 2 + 2.5
        y = pd.Series((r.uniform(size=n) < 1 / (1 + np.exp(-logit))).astype(np.int64), name="y")
        w = pd.Series(r.integers(1, 4, n).astype(float))
        w[r.uniform(size=n) < 0.02] = np.nan
        return pd.DataFrame(cols), y, w

    return {"train": data_set(5000, 1), "test": data_set(3000, 2), "oot": data_set(2000, 3, constant=True)}


def _with_zeros(w, seed):
    """w with about a tenth of its weights 0."""
    return w.where(np.random.default_rng(seed).random(len(w)) >= 0.1, 0.0)


@pytest.mark.parametrize("names", [["train"], ["train", "test", "oot"]])
@pytest.mark.parametrize("weighted", [False, True, "with zeros"])
def test_arrays_give_the_plain_suggestions(varied, monkeypatch, capsys, names, weighted):
    X = {k: varied[k][0] for k in names}
    y = {k: varied[k][1] for k in names}
    w = {k: varied[k][2] for k in names} if weighted else None
    if weighted == "with zeros":
        w = {k: _with_zeros(v, seed) for seed, (k, v) in enumerate(w.items())}

    glm_fits = []
    glm = sm.GLM
    monkeypatch.setattr(sm, "GLM", lambda *a, **k: glm_fits.append(1) or glm(*a, **k))

    def run():
        np.random.seed(3)
        got = Bins.MonoSuggest(X, y, w, "train", {}, ["{-999}"])
        return got, np.random.get_state()[1].copy(), np.random.get_state()[2]

    fast, fast_state, fast_pos = run()
    assert glm_fits == []  # no library model on the arrays' way
    _plain_way(monkeypatch)
    plain, plain_state, plain_pos = run()
    assert glm_fits
    capsys.readouterr()
    _same_suggestions(fast, plain)
    # the generator moves on as the libraries' shuffles move it
    assert (fast_state == plain_state).all() and fast_pos == plain_pos
    shapes = {v: s[0] for v, s in fast.items()}
    assert shapes["u"] == "Uu" and shapes["hill"] == "Un"
    for v in ("u", "hill"):
        assert fast[v][2] == pytest.approx(plain[v][2], rel=1e-9)


def test_rows_of_weight_zero_count_nowhere_and_leave_the_same_bits_whatever_the_generator(varied, capsys):
    # Such rows sent the fits to the libraries, whose sums follow the unseeded shuffle: the turning point
    # moved in its last bits from run to run.
    X = {k: varied[k][0] for k in varied}
    y = {k: varied[k][1] for k in varied}
    w = {k: _with_zeros(varied[k][2], seed) for seed, k in enumerate(varied)}
    runs = []
    for seed in range(4):
        np.random.seed(seed)
        runs.append(Bins.MonoSuggest(X, y, w, "train", {}, ["{-999}"]))
    assert all(r == runs[0] for r in runs)
    assert runs[0]["u"][0] == "Uu" and runs[0]["hill"][0] == "Un"
    # The same suggestions, to the bit, as without those rows.
    kept = {k: v != 0 for k, v in w.items()}
    assert Bins.MonoSuggest({k: X[k][kept[k]] for k in X}, {k: y[k][kept[k]] for k in y},
                            {k: w[k][kept[k]] for k in w}, "train", {}, ["{-999}"]) == runs[0]
    capsys.readouterr()


@pytest.mark.parametrize("way", ["wrapped KS", "wrapped gradient"])
def test_a_data_set_whose_weight_lies_on_its_special_values_alone_still_gets_a_suggestion(monkeypatch, way):
    # The suggestion measures each data set's rows outside the special values, here all of weight 0 in
    # "test": the package's own KS measures them (0.0) where a caller's KS refuses such weights.
    x, y = _u_data()
    x_test, y_test = _u_data(seed=5, n=1000)
    x_test = x_test.where(np.arange(1000) >= 100, -999.0)
    w_test = pd.Series(np.where(np.arange(1000) < 100, 1.0, 0.0))
    args = ({"train": x.to_frame(), "test": x_test.to_frame()}, {"train": y, "test": y_test},
            {"train": _ones(x), "test": w_test}, "train", {}, ["{-999}"])
    expected = Bins.MonoSuggest(*args)  # on the arrays
    if way == "wrapped KS":
        _plain_way(monkeypatch)
    elif way == "wrapped gradient":  # the plain way, calling Bins.KS itself
        gradient = Bins._get_gradient
        monkeypatch.setattr(Bins, "_get_gradient", lambda *a: gradient(*a))
    got = Bins.MonoSuggest(*args)
    _same_suggestions(got, expected)
    assert got["u"][0] == "Uu"


def test_arrays_post_progress_once_and_answer_a_single_value(monkeypatch):
    x, y = _u_data()
    q = queue.Queue()
    Bins._x1MonoSuggest({"train": x}, {"train": y}, Q_info=q)
    assert q.get_nowait() == "u" and q.empty()
    # a single value after the special values: no model, nothing posted, the gradient's shuffle drawn
    flat = pd.Series([2.0] * 30 + [-999.0] * 10, name="k")
    target = pd.Series([0, 1] * 20)
    states = []
    for plain in (False, True):
        if plain:
            _plain_way(monkeypatch)
        np.random.seed(5)
        assert Bins._x1MonoSuggest({"train": flat}, {"train": target}, None, "train", ["{-999}"], Q_info=q) == (
            Glosset["2046"], None)
        states.append(np.random.get_state()[1].copy())
    assert q.empty() and (states[0] == states[1]).all()


def test_parabola_kernel_matches_the_library_fit():
    tk = load_testkit()

    rng = np.random.default_rng(4)
    n = 20000
    for values in (rng.uniform(-3, 3, n), np.round(rng.uniform(-3, 3, n), 1), 1e4 + 50 * rng.normal(size=n)):
        z = (values - values.mean()) / values.std()
        y = (rng.uniform(size=n) < _logistic(0.7 * (z - 0.3) ** 2 - 1.5)).astype(float)
        w = rng.integers(1, 5, n).astype(float)
        design = sm.add_constant(pd.DataFrame({"x2": values**2, "x": values}))
        params = sm.GLM(y, design, family=sm.families.Binomial(), freq_weights=w).fit().params
        a, turning, usable = tk.parabola_fit(values, y, w)
        assert usable
        assert a == pytest.approx(params["x2"], rel=1e-6)
        assert turning == pytest.approx(-params["x"] / (2 * params["x2"]), rel=1e-9)
    # targets a parabola separates have no finite optimum
    x = np.linspace(-2, 2, 200)
    assert tk.parabola_fit(x, (np.abs(x) > 1).astype(float))[2] is False


def test_scores_count_in_the_buckets_numpy_rounds_them_to():
    from scipy.special import expit

    tk = load_testkit()

    # log-odds at and around the middle of every two buckets, where a rounding error would show
    middles = np.log((np.arange(100) + 0.5) / (99.5 - np.arange(100)))
    t = np.concatenate([middles, np.nextafter(middles, np.inf), np.nextafter(middles, -np.inf),
                        np.random.default_rng(2).normal(0, 4, 5000), [np.nan, 800.0, -800.0]])
    y = (np.arange(len(t)) % 3 == 0).astype(float)
    w = np.random.default_rng(3).uniform(0.5, 2.0, len(t))
    w[7] = np.nan
    got = tk.line_score_counts(t, y, w, 1.0, 0.0)
    bucket = np.rint(np.round(expit(t), 2) * 100)
    keep = ~np.isnan(t) & ~np.isnan(w)
    for target, line, parabola in ((1.0, got[0], got[2]), (0.0, got[1], got[3])):
        rows = keep & (y == target)
        expected = np.bincount(bucket[rows].astype(int), weights=w[rows], minlength=101)
        np.testing.assert_allclose(line, expected, rtol=1e-12)
        np.testing.assert_allclose(parabola, expected, rtol=1e-12)


# ------------------------------------------------------------------ rows without a weight, overflowing squares


@pytest.mark.parametrize("plain", [False, True])
def test_rows_without_a_weight_count_nowhere(varied, monkeypatch, capsys, plain):
    if plain:
        _plain_way(monkeypatch)
    X, y, w = varied["train"]
    keep = w.notna()
    assert not keep.all()
    with_missing = Bins.MonoSuggest({"t": X}, {"t": y}, {"t": w}, "t", {}, ["{-999}"])
    without = Bins.MonoSuggest({"t": X[keep]}, {"t": y[keep]}, {"t": w[keep]}, "t", {}, ["{-999}"])
    capsys.readouterr()
    _same_suggestions(with_missing, without)
    x = X["u"]
    assert Bins._get_gradient(x, y, w)[0] == pytest.approx(Bins._get_gradient(x[keep], y, w)[0], rel=1e-12)
    a, turning, _ = Bins._U_style_map(x, y, w)
    assert (a, turning) == pytest.approx(Bins._U_style_map(x[keep], y, w)[:2], rel=1e-9)


@pytest.mark.parametrize("call", ["MonoSuggest", "MonoSuggest plain", "OptBin"])
@pytest.mark.parametrize("lacking", [["test"], ["train"], ["train", "oot"]])
def test_a_data_set_the_weights_lack_or_map_to_none_counts_each_row_once(varied, monkeypatch, capsys, call,
                                                                          lacking):
    # Such a set failed with a bare KeyError naming it. The training set is named with None (a mapping that
    # lacks it is refused); another set is left out.
    if call.endswith("plain"):
        _plain_way(monkeypatch)
    X = {k: v[0] for k, v in varied.items()}
    y = {k: v[1] for k, v in varied.items()}
    # Where a set has its weights, a tenth of them is 0: the lacking sets alone differ between the two runs.
    weighed = {k: v[2].where(np.arange(len(v[2])) % 10 != 4, 0.0) for k, v in varied.items()}
    without = {k: (None if k == "train" else w) for k, w in weighed.items() if k == "train" or k not in lacking}
    ones = dict(without, **{k: pd.Series(1.0, index=X[k].index) for k in lacking})

    def run(w):
        np.random.seed(3)
        if call == "OptBin":
            return Bins.OptBin(X, y, weight_dats=w, train_name="train", default_mono="A",
                               default_spec_value=["{-999}"])
        return Bins.MonoSuggest(X, y, w, "train", {}, ["{-999}"])

    got, expected = run(without), run(ones)
    capsys.readouterr()
    assert got == expected


def test_one_column_of_weights_beside_data_sets_weighs_the_training_set(varied, capsys):
    # The automatic shape's suggestion looked the training set up in the column itself, a KeyError listing
    # every weight.
    X = {k: v[0] for k, v in varied.items()}
    y = {k: v[1] for k, v in varied.items()}
    w = varied["train"][2]

    def run(weights):
        np.random.seed(3)
        return Bins.OptBin(X, y, weight_dats=weights, train_name="train", default_mono="A",
                           default_spec_value=["{-999}"])

    assert run(w) == run({"train": w})
    capsys.readouterr()


@pytest.mark.filterwarnings("ignore:lbfgs failed to converge")  # the gradient's fit on such values
def test_an_overflowing_square_names_the_variable_and_its_value(shapes, capsys):
    frame, y = shapes
    big = (frame["u"] * 100).round().rename("big")  # whole numbers: the rounding of _x1Bin leaves them
    big.iloc[3] = -1e308
    text = Glosset["3980"] % ("big", -1e308)
    with pytest.raises(ValueError) as info:
        Bins._U_style_map(big, y, _ones(y))
    assert str(info.value) == text
    with pytest.raises(ValueError, match=re.escape(text)):
        Bins._x1Bin(big, y, mono="U")
    with pytest.raises(ValueError, match=re.escape(text)) as info:
        Bins.MonoSuggest({"train": frame.assign(big=big)}, {"train": y})
    assert info.value.__notes__[-1] == Glosset["1047"] % ("big",)
    capsys.readouterr()
