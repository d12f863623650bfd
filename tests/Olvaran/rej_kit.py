"""Helpers of the reject-inference tests: settings, a fitted-model stand-in and
statistics tables with chosen WOE values. Kept in a module of its own so that
the stand-ins pickle and deep-copy like the real estimator."""
import numpy as np
import pandas as pd

from quorvex.Glosset import Glosset


def settings(**changes):
    """Every setting the reject flow reads, for a target "y" and no weight column (work_space given)."""
    s = dict(
        no_cores=1, model_name="m", y="y", y_label=None, sample_weight_col=None,
        fit_weight_col=None, measure_weight_col=None, y_stat_group_cols=None, exclude_cols=None,
        model_data_file_path=None, performance_data_file_path=None, psi_data_file_path=None,
        oot_data_file_path=None, reject_data_file_path=None, train_data_name="train",
        reject_train_data_name="rej", rej_iter_num=3, only_base_feas=False, rej_optBin_prcs=1,
        order_cate_vars={}, unorder_cate_vars={}, no_wild_treat={}, default_no_wild_treat=None,
        freqBin_cnt=5, spec_value={}, default_spec_value=[], mono_suggest=False, mono={}, default_mono="N",
        distr_min={}, default_distr_min=0.05, rate_gain_min={}, default_rate_gain_min=0.001, bin_cnt_max={},
        default_bin_cnt_max=4, spec_distr_min={}, default_spec_distr_min=None, spec_comb_policy={},
        default_spec_comb_policy="N", cust_bins={}, fore_filters=None, filters={}, filter_data_names={},
        user_save=[], user_set=[], user_del=None, user_del_groups=None, user_save_groups=None, measure_index="roc_auc", measure_frac=1, pvalue_max=0.05, vif_max=3,
        corr_max=0.7, coef_sign={}, default_coef_sign=None, X_group_format=None, cnt_in_group={},
        default_cnt_in_group=None, fea_cnt=15, base_points=600, base_event_rate=0.05, pdo=20,
        var_describe_file_path=None, score_interval_cnt=20, fine_score_interval_cnt=100, fine_head=10,
        score_interval_cut_by=None, show_lift=None, score_reverse=True,
    )
    s.update(changes)
    return s


class Linear:
    """A fitted logistic model as statsmodels gives it: params (with "const") and predict."""

    def __init__(self, params):
        self.params = pd.Series(params, dtype="float64")

    def predict(self, exog):
        return 1.0 / (1.0 + np.exp(-(exog[list(self.params.index)].to_numpy() @ self.params.to_numpy())))


class Fitted:
    """What the reject flow reads of a fitted LogisticReg."""

    def __init__(self, params, left_out=()):
        self.estimator_ = Linear(params)
        coefs = {k: v for k, v in params.items() if k != "const"}
        self.coef_ = pd.Series(coefs, dtype="float64")
        self.intercept_ = float(params.get("const", 0.0))
        self.in_vars = list(coefs)
        self.coef = pd.DataFrame({"Standardized Coefficients": self.coef_})
        self.del_reasons = pd.Series([["dropped"]] * len(left_out), index=list(left_out), dtype=object)


def stat_table(bins, woe):
    """A statistics table with the given bins and WOE values (the columns the WOE functions read)."""
    index = range(1, len(bins) + 1)
    return pd.DataFrame({Glosset["Bins"]: pd.Series(bins, index=index, dtype=object), "woe": woe}, index=index)


def logit(p):
    return float(np.log(p / (1 - p)))
