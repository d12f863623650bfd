"""fit: the rounds and their lines, the set-up with forced or fixed variables, the stops, the final model's
tables, the removal reasons and the record workbook; held against hmeq and against Wendrel's search."""
import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm

from quorvex import Tessik, Wendrel
from quorvex.Glosset import Glosset
from tessik_data import logistic_table, redundant_pair_table

HMEQ_AIC = [1932.1758, 1777.2225, 1689.2039, 1645.2724, 1638.623, 1634.2718, 1631.5472]
HMEQ_VARS = ["DEBTINC", "DELINQ", "DEROG", "CLAGE", "NINQ", "CLNO", "LOAN"]


@pytest.fixture(scope="module")
def hmeq_fit(hmeq_numeric, tmp_path_factory):
    X, y = hmeq_numeric
    path = tmp_path_factory.mktemp("record") / "record.xlsx"
    return Tessik.LogisticReg(X, y, n_core=1, results_save=str(path)).fit(), path


def lines(capsys):
    return [line for line in capsys.readouterr().out.splitlines() if not line.lstrip().startswith(".")]


def test_hmeq_rounds(hmeq_fit):
    (in_vars, clf, perf, coef, reasons, step_proc), _ = hmeq_fit
    assert in_vars == HMEQ_VARS
    assert list(step_proc.index) == list(range(1, 9))
    assert list(step_proc[Glosset["0089"]].iloc[:7]) == HMEQ_VARS
    assert list(step_proc[Glosset["0099"]].iloc[:7]) == ["aic = %s" % (v,) for v in HMEQ_AIC]
    assert step_proc[Glosset["Description of the round"]].iloc[7] == Glosset["0098"] % (7,)
    assert list(step_proc[Glosset["0102"]].iloc[:7]) == [",".join(HMEQ_VARS[:k]) for k in range(1, 8)]
    assert coef.loc["const", "Standardized Coefficients"] == pytest.approx(-2.8694, abs=1e-12)
    assert coef.loc["DEBTINC", "Standardized Coefficients"] == pytest.approx(0.8427, abs=1e-12)
    assert list(coef.index) == ["const"] + HMEQ_VARS
    assert clf.aic == pytest.approx(1631.5472, abs=5e-5)
    expected = {
        col: [Glosset["0076"] % ("aic", aic, 1631.5472), Glosset["0080"] % (0.05,)]
        for col, aic in [("MORTDUE", 1633.2199), ("VALUE", 1631.9705), ("YOJ", 1632.0675)]
    }
    assert reasons.to_dict() == expected


def test_hmeq_record_workbook_blocks(hmeq_fit):
    (_, _, perf, coef, reasons, step_proc), path = hmeq_fit
    sheet = pd.read_excel(path, sheet_name=None, header=None)
    assert list(sheet) == [Glosset["Model Info"]]
    cells = sheet[Glosset["Model Info"]]
    starts = [k for k in range(len(cells)) if cells.iloc[k].notna().any() and (k == 0 or cells.iloc[k - 1].isna().all())]
    assert starts == [2, 14, 26, 33]
    assert cells.iloc[14, 1:].dropna().tolist() == list(coef.columns)
    assert cells.iloc[27, 0] == "MORTDUE" and cells.iloc[27, 1] == str(reasons["MORTDUE"])
    assert cells.iloc[33, :5].tolist() == [Glosset["Round"]] + list(step_proc.columns)[:4]


def test_hmeq_search_equals_wendrels(hmeq_numeric, hmeq_fit, capsys):
    (in_vars, clf, *_), _ = hmeq_fit
    X, y = hmeq_numeric
    ref = Wendrel.LogisticReg(measure="aic", corr_max=0.8, fea_cnt=20).fit(X, y)
    capsys.readouterr()
    assert in_vars == ref.in_vars
    np.testing.assert_allclose(clf.params, ref.estimator_.params, rtol=0, atol=1e-8)
    np.testing.assert_allclose(clf.pvalues, ref.estimator_.pvalues, rtol=0, atol=1e-6)


def test_a_removal_after_a_round_where_nothing_enters(capsys):
    # Wendrel stops at the first round where nothing enters; here the removal still runs in it.
    X, y = redundant_pair_table()
    settings = {"measure": "aic", "vif_max": None, "corr_max": None, "pvalue_max": None}
    in_vars, *_, step_proc = Tessik.LogisticReg(X, y, n_core=1, **settings).fit()
    assert in_vars == ["B", "D"]
    assert step_proc[Glosset["0091"]].iloc[3:5].tolist() == ["A", "C"]
    assert pd.isna(step_proc[Glosset["0089"]].iloc[4])
    assert Wendrel.LogisticReg(**settings).fit(X, y).in_vars == ["C", "B", "D"]
    assert Glosset["0094"] % (5, "C") in lines(capsys)


def test_lines_of_a_round(capsys):
    X, y = logistic_table()
    Tessik.LogisticReg(X, y, n_core=1, iter_num=1).fit()
    aic = sm.GLM(y, sm.add_constant(X[["a"]]), family=sm.families.Binomial()).fit().aic
    assert lines(capsys) == [
        Glosset["0088"] % (1, "a"), Glosset["0100"] % (1, "aic = %s" % (round(aic, 4),)), Glosset["0101"] % (1, ["a"]),
        Glosset["0103"] % (1, 1),
    ]


def noise_only(n=300):
    rng = np.random.default_rng(5)
    return pd.DataFrame({"noise": rng.normal(size=n)}), pd.Series((rng.random(n) < 0.3).astype(np.int64))


def test_a_removal_that_empties_the_model_ends_the_search(capsys):
    X, y = noise_only()
    in_vars, clf, perf, coef, reasons, step_proc = Tessik.LogisticReg(X, y, n_core=1, pvalue_max=None).fit()
    assert in_vars == []
    assert lines(capsys)[-1] == Glosset["0095"] % (1,)
    assert step_proc[Glosset["Description of the round"]].tolist() == [Glosset["0096"]]
    assert list(coef.index) == ["const"]
    # the search keeps the measure of the one-variable model the removal emptied: the reason compares the
    # model with noise to itself, not to the empty final model
    with_noise = round(sm.GLM(y, sm.add_constant(X), family=sm.families.Binomial()).fit().aic, 4)
    assert round(clf.aic, 4) < with_noise
    assert reasons["noise"] == [Glosset["0076"] % ("aic", with_noise, with_noise)]


@pytest.mark.parametrize("settings, in_vars, line, description", [
    ({"pvalue_max": 1e-300}, [], "0092", "0093"),
    ({"user_save_cols": ["b", "noise"], "iter_num": 2}, ["b", "noise"], "0084", "0085"),
    ({"user_save_cols": ["b", "noise"], "iter_num": 3}, ["b", "noise", "a"], "0103", "0104"),
    ({"iter_num": 0}, [], "0084", "0085"),
], ids=["nothing admissible", "forced fill the limit", "forced plus one", "no variable wanted"])
def test_where_the_search_stops(capsys, settings, in_vars, line, description):
    X, y = logistic_table()
    got, *_, step_proc = Tessik.LogisticReg(X, y, n_core=1, **settings).fit()
    assert got == in_vars
    rounds = len(step_proc)
    assert lines(capsys)[-1] == Glosset[line] % (rounds, len(in_vars))
    assert step_proc[Glosset["Description of the round"]].iloc[-1] == Glosset[description] % (len(in_vars),)


def test_forced_variables_list_the_rules_they_already_break():
    X, y = logistic_table()
    est = Tessik.LogisticReg(X, y, n_core=1, user_save_cols=["noise", "a", "a2"], vif_max=1.3,
                             coef_sign={"noise": "+"}, iter_num=3)
    in_vars, *_ = est.fit()
    assert in_vars == ["noise", "a", "a2"]
    assert est.given_large_vif_cols == ["a", "a2"]
    assert est.given_large_pvalue_cols == ["noise", "a2"]
    assert est.coef_incorret_cols == ["noise"]


def test_a_fixed_variable_set_is_fitted_as_it_is(capsys):
    X, y = logistic_table()
    in_vars, clf, _, coef, reasons, step_proc = Tessik.LogisticReg(X, y, n_core=1, user_set_cols=["noise", "b"]).fit()
    assert in_vars == ["noise", "b"]
    assert list(clf.params.index) == ["const", "noise", "b"]
    assert step_proc[Glosset["Description of the round"]].tolist() == [Glosset["0082"]]
    assert reasons.to_dict() == {c: [Glosset["0108"]] for c in ["a", "c", "a2"]}
    assert lines(capsys) == []


def test_a_constant_column_gets_its_one_reason():
    X, y = logistic_table()
    in_vars, *_, reasons, _ = Tessik.LogisticReg(X.assign(flat=2.0), y, n_core=1).fit()
    assert "flat" not in in_vars
    assert reasons["flat"] == [Glosset["3281"]]


def test_the_linear_search_fits_least_squares():
    rng = np.random.default_rng(0)
    X = pd.DataFrame(rng.normal(size=(300, 4)), columns=["a", "b", "c", "noise"])
    y = 1.0 + 2.0 * X["a"] - 1.0 * X["b"] + 0.3 * X["c"] + rng.normal(size=300)
    in_vars, clf, *_ = Tessik.LinearReg(X, y, n_core=1).fit()
    assert in_vars == ["a", "b", "c"]
    np.testing.assert_allclose(clf.params, [1.0, 2.0, -1.0, 0.3], atol=0.15)


@pytest.mark.parametrize("settings, notes", [
    ({"user_save_cols": ["a", "zz"]}, [("1111", (["a", "zz"],)), ("1083", (["a", "zz"],))]),
])
def test_fit_errors_carry_the_notes_of_their_phase(settings, notes):
    X, y = logistic_table()
    with pytest.raises(KeyError) as info:
        Tessik.LogisticReg(X, y, n_core=1, **settings).fit()
    assert info.value.__notes__ == [Glosset[k] % v for k, v in notes]


def test_a_failing_candidate_fit_in_the_rounds_carries_its_notes():
    X, y = logistic_table()

    class Failing(Tessik.LogisticReg):
        def _regression(self, in_vars, standardized=False):
            if "c" in in_vars:
                raise ArithmeticError("no fit")
            return super()._regression(in_vars, standardized)

    with pytest.raises(ArithmeticError) as info:
        Failing(X, y, n_core=1).fit()
    assert info.value.__notes__ == [Glosset["1074"] % ([], "c")]


@pytest.mark.parametrize("engine", ["openpyxl", "xlsxwriter"])
def test_the_record_replaces_a_workbook_only_when_written(tmp_path, monkeypatch, engine):
    X, y = logistic_table()
    path = tmp_path / "record.xlsx"
    with pd.option_context("io.excel.xlsx.writer", engine):
        Tessik.LogisticReg(X, y, n_core=1, iter_num=1, results_save=str(path)).fit()
        first = path.read_bytes()
        monkeypatch.setattr(pd.DataFrame, "to_excel", lambda *a, **k: (_ for _ in ()).throw(OSError("disk full")))
        with pytest.raises(OSError, match="disk full"):
            Tessik.LogisticReg(X, y, n_core=1, iter_num=2, results_save=str(path)).fit()
    assert path.read_bytes() == first
    assert [p.name for p in tmp_path.iterdir()] == ["record.xlsx"]


def test_swapped_labels_select_as_on_the_recoded_target():
    X, y = logistic_table()
    plain = Tessik.LogisticReg(X, y, n_core=1, measure="roc_auc").fit()
    swapped = Tessik.LogisticReg(X, 1 - y, y_label={"unevent": 1, "event": 0}, n_core=1, measure="roc_auc").fit()
    assert swapped[0] == plain[0]
    pd.testing.assert_frame_equal(swapped[5], plain[5])
    np.testing.assert_allclose(swapped[1].params, plain[1].params, rtol=1e-10)
