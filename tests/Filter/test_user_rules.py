import pytest

from quorvex import Filter


@pytest.mark.parametrize(
    "rule, args, step",
    [("user_save", (), 7), ("user_del", (), 7), ("user_set", (True,), 7), ("user_del_groups", (), 7),
     ("user_save_groups", (False,), 7)],
)
def test_rules_not_built_yet_say_which_step_brings_them(rule, args, step):
    with pytest.raises(NotImplementedError) as err:
        getattr(Filter, rule)(object(), *args)
    assert rule in str(err.value) and f"step {step}" in str(err.value)
