"""docs/settings.md against Config's own table of settings: every section in reading order, every
key of it, and each default as the document writes it, read back through the section's reader."""
import ast
import configparser
import pathlib
import re

import pytest

from quorvex import Config

DOC = pathlib.Path(__file__).resolve().parents[2] / "docs" / "settings.md"
TABLE = Config._settings()


class Flow:
    pass


def documented():
    """Section -> [(key, default cell)] in the document's order, from the tables under '## [SECTION]'."""
    sections, current = {}, None
    for line in DOC.read_text(encoding="utf-8").splitlines():
        heading = re.fullmatch(r"## \[([A-Z ]+)\]", line)
        if heading:
            current = sections.setdefault(heading.group(1), [])
        elif line.startswith("#"):
            current = None
        elif current is not None and line.startswith("| `"):
            cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
            current.append((cells[0].strip("`"), cells[2]))
    return sections


DOCUMENTED = documented()


def read(reader, text):
    parser = configparser.ConfigParser(interpolation=configparser.ExtendedInterpolation())
    parser.read_string(text)
    flow = Flow()
    getattr(Config, reader)(flow, parser)
    return flow


def same(a, b):
    """Equal values of the same types, containers included (1 is not 1.0, True is not 1)."""
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def test_the_document_has_every_section_in_reading_order():
    assert list(DOCUMENTED) == [section for section, _, _ in TABLE]


@pytest.mark.parametrize("section, keys", [pytest.param(section, keys, id=section) for section, _, keys in TABLE])
def test_the_document_has_every_key_of_a_section_and_no_other(section, keys):
    assert [key for key, _ in DOCUMENTED.get(section, [])] == [key for key, _ in keys]


@pytest.mark.parametrize(
    "section, reader, key, default",
    [pytest.param(section, reader, key, default, id=f"{section}:{key}")
     for section, reader, keys in TABLE for key, default in keys],
)
def test_a_documented_default_is_the_readers_default(section, reader, key, default):
    cell = dict(DOCUMENTED.get(section, [])).get(key)
    assert cell is not None, f"{key} of [{section}] is not in {DOC.name}"
    if default is None:
        assert cell == "required"
        return
    assert re.fullmatch(r"`[^`]*`", cell), f"the default of {key} is not written as a value: {cell}"
    # The value as the document writes it, written into a file and read back.
    got = getattr(read(reader, f"[{section}]\n{key} = {cell.strip('`')}\n"), key)
    assert same(got, ast.literal_eval(default)), (key, cell, default)


def test_the_readers_start_from_the_table():
    parser = configparser.ConfigParser(interpolation=configparser.ExtendedInterpolation())
    flow = Flow()
    for _, reader, _ in TABLE:
        getattr(Config, reader)(flow, parser)
    expected = {key: ast.literal_eval(default) for _, _, keys in TABLE for key, default in keys
                if default is not None}
    assert list(vars(flow)) == list(expected)
    assert all(same(getattr(flow, key), value) for key, value in expected.items())
    assert [section for section, _, _ in TABLE] == [
        "PROJECT INST", "DATA INST", "CATE DATA INST", "BINS INST", "FILTER INST", "MODEL INST", "CARD INST",
        "REPORT INST", "MODIFY BINS INST", "REJECT INFER INST"]
