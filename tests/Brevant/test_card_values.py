"""One categorical column through the four roads a value takes to its bin: bin statistics, the WOE
transformation, table scoring and record scoring. Each value is labelled by its own text (a
whole-number float by its integer's text as well)."""
import numpy as np
import pandas as pd
import pytest
from scoring_cards import table

from quorvex import Bins, Brevant
from quorvex.Glosset import Glosset

BINS = ["<A,B>", "<1,2>", "<**>"]
POINTS = [1.0, 2.0, 3.0]


def four_roads(values, bins, points):
    """The bin each road gives every value, as the index of its row among `bins`."""
    column = pd.Series(values, dtype=object)
    y = pd.Series([k % 2 for k in range(len(values))])
    stats = Bins.get_bins_stats(pd.DataFrame({"c": column}), y, {"c": list(bins)})["c"]
    counted = {str(b): q for b, q in zip(stats[Glosset["Bins"]], stats[Glosset["Quantity"]])}
    # WOE with a table whose woe is the row's index: the WOE names the row
    stat = pd.DataFrame({Glosset["Bins"]: pd.Series(bins, dtype=object), "woe": np.arange(len(bins), dtype=float),
                         Glosset["Event rate"]: 0.1})
    woe = Bins.trans_woe_value(pd.DataFrame({"c": column}), {"c": stat}, sync_bins=False)["c"].tolist()
    card = {"c": table(bins, points)}
    scores = Brevant.get_X_score(card, pd.DataFrame({"c": column}))[0]["c"].tolist()
    records = [Brevant.get_row_score(card, {"c": v}) for v in values]
    return counted, [int(w) for w in woe], scores, records


@pytest.mark.parametrize(
    "values, rows",
    [
        ([1, 1.0, 1, 1.0], [1, 1, 1, 1]),
        ([1.5, 1, 1, 1.5], [2, 1, 1, 2]),
        ([True, 1, "1", 2.0, "2.0", "B"], [2, 1, 1, 1, 2, 0]),
    ],
)
def test_values_go_by_their_own_text(values, rows):
    counted, woe, scores, records = four_roads(values, BINS, POINTS)
    assert woe == rows
    assert scores == records == [POINTS[r] for r in rows]
    assert counted == {BINS[r]: rows.count(r) for r in set(rows)}


@pytest.mark.parametrize("missing", [None, np.nan, "None"])
def test_missing_values_go_to_the_first_label_holding_none(missing):
    bins = ["<a>", "<NoneOfAbove,x>"]
    counted, woe, scores, records = four_roads([missing, "a", missing], bins, [10.0, 20.0])
    assert woe == [1, 0, 1]
    assert scores == records == [20.0, 10.0, 20.0]
    assert counted == {"<a>": 1, "<NoneOfAbove,x>": 2}
