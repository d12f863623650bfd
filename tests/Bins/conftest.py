import pytest

from quorvex import Bins


@pytest.fixture
def refused_before_work(monkeypatch, capsys):
    """refused(error, run): runs run(), which must raise `error` before any work: no pool opened,
    nothing printed. Returns the error."""
    def refused(error, run):
        monkeypatch.setattr(Bins, "Pool", lambda *a, **k: pytest.fail("a pool was opened"))
        capsys.readouterr()
        with pytest.raises(error) as err:
            run()
        assert capsys.readouterr().out == ""
        return err.value
    return refused
