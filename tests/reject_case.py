"""The instruction file of a flow run through reject inference (step 11) on hmeq, for the tests that run
one whole."""
import configparser

# hmeq's target and categories, five equal-frequency bins, two iterations of reject inference; the data
# folders and the work space are filled in per run.
SETTINGS = {
    "PROJECT INST": {"work_space": "{work_space}", "no_cores": "1", "model_name": "hmeq"},
    "DATA INST": {"model_data_file_path": "{data}/model", "reject_data_file_path": "{data}/rej",
                  "train_data_name": "train", "y": "BAD"},
    "CATE DATA INST": {"unorder_cate_vars": "{'REASON': None, 'JOB': None}"},
    "BINS INST": {"freqBin_cnt": "5"},
    "REJECT INFER INST": {"reject_train_data_name": "rej", "rej_iter_num": "2"},
}


def write_reject_instructions(path, work_space, data, more=None):
    """Writes to `path` the instruction file of a run in `work_space` on the data sets under `data`
    (`data`/model with the training set "train", `data`/rej with the rejected set "rej"); `more`
    (section -> key -> value as written in the file, "{data}" standing for `data`) adds settings or
    replaces them. Returns the path as a str."""
    places = {"{work_space}": str(work_space), "{data}": str(data)}
    config = configparser.ConfigParser(interpolation=None)
    config.optionxform = str  # the keys as written
    for settings in (SETTINGS, more or {}):
        for section, keys in settings.items():
            if not config.has_section(section):
                config.add_section(section)
            for key, value in keys.items():
                for place, text in places.items():
                    value = value.replace(place, text)
                config[section][key] = value
    with open(path, "w", encoding="utf-8") as f:
        config.write(f)
    return str(path)
