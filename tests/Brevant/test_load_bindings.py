import configparser
import copy
import os
import pickle

import numpy as np
import pandas as pd
import pytest

import quorvex
from quorvex import Bins, Brevant, Category, Config, Cutter, Filter, Report, Tool
from quorvex.Glosset import Glosset

BOUND = [
    (Bins, ["FreqBin", "FreqBin_mp", "get_bins_stats", "trans_woe_value", "trans_woe_value_mp", "is_cate_bins",
            "OptBin", "OptBin_mp", "repList", "MonoSuggest", "MonoSuggest_mp", "MonoSuggest_EventProba"]),
    (Category, ["cate_to_cateBin"]),
    (Cutter, ["cut_by_bins"]),
    (Tool, ["load_all_files", "get_decimals"]),
    (Filter, ["Filters", "user_save", "user_set", "user_del", "user_save_groups", "user_del_groups"]),
    (Report, ["bfy_df_like_excel_one", "write_card", "write_reg", "merge_desc", "write_feature_select",
              "write_y_stat"]),
    (configparser, ["ConfigParser", "ExtendedInterpolation"]),
    (os, ["makedirs", "cpu_count"]),
    (copy, ["deepcopy"]),
]


@pytest.mark.parametrize("source, names", BOUND, ids=[s.__name__ for s, _ in BOUND])
def test_services_are_bound_as_the_very_objects_of_their_modules(source, names):
    for name in names:
        assert getattr(Brevant, name) is getattr(source, name), name


def test_the_performance_sheet_is_bound_as_the_form_the_package_writes_its_own_reports_with():
    # The flow's report measures every data set it loaded, weights that carry nothing too, where the
    # public writer refuses them.
    assert Brevant.write_performance is Report._write_performance


def test_modules_and_texts_bound_at_load():
    assert Brevant.pd is pd and Brevant.np is np and Brevant.pickle is pickle and Brevant.Config is Config
    assert Brevant.__version__ == quorvex.__version__ and Brevant.Glosset is Glosset
