"""Reading styled workbooks back with openpyxl."""


def fill(cell):
    """The solid fill colour of a cell as six lower-case hex digits, or None."""
    if cell.fill is None or cell.fill.fill_type != "solid":
        return None
    return cell.fill.fgColor.rgb[-6:].lower()


def header_ranges(ws):
    """Ranges of the header fill kept as conditional formats (xlsxwriter)."""
    out = {}
    for cf in ws.conditional_formatting:
        kinds = sorted(r.type for r in cf.rules)
        colours = {r.dxf.fill.bgColor.rgb[-6:].lower() for r in cf.rules}
        out[str(cf.sqref)] = (kinds, colours)
    return out
