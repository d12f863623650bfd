import copy
import pickle

import pytest

from quorvex import Brevant, Config
from quorvex.Glosset import Glosset

from flow_kit import construction_settings

BANNER = [Glosset["0130"], Glosset["0131"], Glosset["0136"] % (Brevant.__version__,), Glosset["0141"],
          Glosset["0142"], Glosset["0137"]]


def test_keyword_settings_alone(tmp_path, capsys):
    settings = construction_settings(tmp_path / "ws", model_name="m")
    flow = Brevant.ZireDuve(**settings)
    assert capsys.readouterr().out.split("\n") == [Glosset["0002"], ""] + BANNER + ["", ""]
    assert flow.insts == settings and flow.insts is not flow.__dict__
    with open(tmp_path / "ws" / "0_insts.pkl", "rb") as f:
        assert pickle.load(f) == settings
    # The settings copy is deep: changing a setting later leaves it alone.
    flow.order_cate_vars["JOB"] = None
    assert flow.insts["order_cate_vars"] == {}
    assert set(vars(flow)) == set(settings) | {"insts", "not_X_cols", "use_data_file_path"}


def test_instruction_file_then_keywords(tmp_path, capsys):
    ini = tmp_path / "card.ini"
    ini.write_text(
        "[PROJECT INST]\nwork_space = %s\nno_cores = 1\nmodel_name = mod\u00e8le\n"
        "[DATA INST]\ntrain_data_name = train\ny = BAD\n[BINS INST]\nfreqBin_cnt = 10\n" % (tmp_path / "ws"),
        encoding="latin-1",
    )
    flow = Brevant.ZireDuve(str(ini), "latin-1", freqBin_cnt=5, extra=[1])
    assert capsys.readouterr().out.startswith(Glosset["0001"] % (str(ini),) + "\n")
    assert (flow.y, flow.freqBin_cnt, flow.extra, flow.optBin_prcs) == ("BAD", 5, [1], 2)
    assert flow.model_name == "mod\u00e8le"
    with open(tmp_path / "ws" / "0_insts.pkl", "rb") as f:
        saved = pickle.load(f)
    assert saved == flow.insts and saved["freqBin_cnt"] == 5 and "insts" not in saved


READERS = ["project_inst", "data_inst", "cate_data_inst", "bins_inst", "filter_inst", "model_inst", "card_inst",
           "report_inst", "modify_inst", "reject_infer_inst"]


def test_readers_are_called_in_order_with_flow_and_parser(tmp_path, monkeypatch):
    calls = []
    for reader in READERS:
        monkeypatch.setattr(Config, reader, lambda flow, parser, r=reader: calls.append((r, flow, parser)))
    ini = tmp_path / "card.ini"
    ini.write_text("[PROJECT INST]\nwork_space = x\n")
    flow = Brevant.ZireDuve(ini, **construction_settings(tmp_path / "ws"))
    assert [c[0] for c in calls] == READERS
    assert all(c[1] is flow and c[2].get("PROJECT INST", "work_space") == "x" for c in calls)


def test_a_reader_error_stops_construction_before_anything_is_printed(tmp_path, monkeypatch, capsys):
    def broken(flow, parser):
        raise ValueError("bad")

    monkeypatch.setattr(Config, "bins_inst", broken)
    ini = tmp_path / "card.ini"
    ini.write_text("")
    with pytest.raises(ValueError, match="bad"):
        Brevant.ZireDuve(str(ini), **construction_settings(tmp_path / "ws"))
    assert capsys.readouterr().out == "" and not (tmp_path / "ws").exists()


def test_an_instruction_file_that_cannot_be_opened_is_an_error(tmp_path, capsys):
    with pytest.raises(FileNotFoundError):
        Brevant.ZireDuve(str(tmp_path / "missing.ini"), **construction_settings(tmp_path / "ws"))
    assert capsys.readouterr().out == "" and not (tmp_path / "ws").exists()


@pytest.mark.parametrize("given, resolved", [(None, 8), (-2, 10), (1, 1), (3, 3)])
def test_no_cores_is_resolved_against_the_processor_count(make_flow, monkeypatch, given, resolved):
    monkeypatch.setattr(Brevant, "cpu_count", lambda: 8)
    flow = make_flow(no_cores=given)
    assert flow.no_cores == resolved and flow.insts["no_cores"] == resolved


def test_no_settings_at_all_fails_on_no_cores_before_the_work_space(tmp_path, capsys, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(AttributeError, match="no_cores"):
        Brevant.ZireDuve()
    assert capsys.readouterr().out == Glosset["0002"] + "\n"
    assert list(tmp_path.iterdir()) == []


def test_a_work_space_that_cannot_be_made_prints_no_banner(tmp_path, capsys):
    (tmp_path / "taken").write_text("a file")
    with pytest.raises(OSError):
        Brevant.ZireDuve(**construction_settings(tmp_path / "taken" / "ws"))
    assert Glosset["0130"] not in capsys.readouterr().out


def test_never_variables_keep_order_and_repeats(make_flow):
    flow = make_flow(y="BAD", fit_weight_col="fw", y_stat_group_cols=["REASON"], exclude_cols=["ID", "fw"])
    assert flow.not_X_cols == ["BAD", "fw", "REASON", "ID", "fw", "__synSampleWeight", "__synFitWeight",
                               "__synMeasureWeight"]


@pytest.mark.parametrize(
    "folders, expected",
    [
        ({"model_data_file_path": "m"}, {"modelData": "m"}),
        ({}, {"modelData": None}),
        (
            {"reject_data_file_path": "r", "oot_data_file_path": "o", "psi_data_file_path": "s",
             "performance_data_file_path": "p", "model_data_file_path": "m"},
            {"modelData": "m", "perfData": "p", "psiData": "s", "ootData": "o", "rejData": "r"},
        ),
    ],
)
def test_data_use_folders_in_use_order(make_flow, folders, expected):
    use_data = make_flow(**folders).use_data_file_path
    assert list(use_data.items()) == list(expected.items())


def test_an_existing_work_space_keeps_its_step_files(make_flow, tmp_path):
    make_flow()
    step_file = tmp_path / "ws" / "2_freqbins.pkl"
    step_file.write_bytes(b"kept")
    make_flow(model_name="second")
    assert step_file.read_bytes() == b"kept"
    with open(tmp_path / "ws" / "0_insts.pkl", "rb") as f:
        assert pickle.load(f)["model_name"] == "second"


def test_constants_on_module_and_class():
    expected = {"MODEL_DATA": "modelData", "PERFORMANCE_DATA": "perfData", "PSI_DATA": "psiData",
                "OOT_DATA": "ootData", "REJECT_MODEL_DATA": "rejData", "LOAD_DATAS_STEP": 1, "FREQ_BINS_STEP": 2,
                "FORE_FILTER_STEP": 3, "MONO_SUGGEST_STEP": 4, "OPT_BINS_STEP": 5, "WOE_STEP": 6, "FILTER_STEP": 7,
                "MODEL_STEP": 8, "CARD_STEP": 9, "REPORT_STEP": 10, "REJECT_STEP": 11, "SYN_DATA_NAME": "__synData",
                "SYN_SAMPLE_WEIGHT_COL_DEFAULT": "__synSampleWeight", "SYN_FIT_WEIGHT_COL_DEFAULT": "__synFitWeight",
                "SYN_MEASURE_WEIGHT_COL_DEFAULT": "__synMeasureWeight"}
    for name, value in expected.items():
        assert getattr(Brevant, name) == value and getattr(Brevant.ZireDuve, name) == value


def test_a_flow_pickles_and_deep_copies_with_its_state(make_flow):
    flow = make_flow()
    for twin in (pickle.loads(pickle.dumps(flow)), copy.deepcopy(flow)):
        assert type(twin) is Brevant.ZireDuve and vars(twin) == vars(flow)
