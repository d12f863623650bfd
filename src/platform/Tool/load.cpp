// load_all_files: the data sets of one data folder, one per .csv or .xlsx
// file, named by the file name without its extension.
#include <algorithm>
#include <string>
#include <vector>

#include "common/paths.hpp"
#include "common/toolkit.hpp"
#include "platform/Tool/tool.hpp"

namespace quorvex::tool {

namespace {

// A file the loader reads: its data name, and whether it is a workbook.
struct DataFile {
    py::str file;
    py::str name;
    bool workbook = false;
};

py::list quoted(const py::list& names) {
    py::list out;
    for (py::handle n : names) out.append(py::repr(n));
    return out;
}

py::str joined(const py::list& names) { return py::str(", ").attr("join")(quoted(names)); }

py::dict load_all_files(py::object folder) {
    if (folder.is_none()) raise(PyExc_ValueError, msg("3384"));
    // The folder as text from here on; the messages show it as given.
    const py::str dir = path_text(folder, "folder");
    py::module_ os = py::module_::import("os");
    py::object path = os.attr("path");
    if (!py::bool_(path.attr("isdir")(dir))) raise(PyExc_FileNotFoundError, msgf("3385", py::repr(folder)));

    py::list entries = py::module_::import("builtins").attr("sorted")(os.attr("listdir")(dir));
    std::vector<DataFile> files;
    py::list others;
    for (py::handle entry : entries) {
        py::str file = py::reinterpret_borrow<py::str>(entry);
        const std::string text = file;
        // Hidden files and the lock files office programs leave beside an open workbook.
        if (text.rfind(".", 0) == 0 || text.rfind("~$", 0) == 0) continue;
        py::tuple parts = path.attr("splitext")(file);
        const std::string ext = py::str(parts[1].attr("lower")());
        const bool is_file = py::bool_(path.attr("isfile")(path.attr("join")(dir, file)));
        if (is_file && (ext == ".csv" || ext == ".xlsx")) {
            files.push_back({file, py::str(parts[0]), ext == ".xlsx"});
        } else {
            others.append(file);
        }
    }
    if (!others.empty()) raise(PyExc_ValueError, msgf("3387", py::repr(folder), joined(others)));
    if (files.empty()) raise(PyExc_ValueError, msgf("3386", py::repr(folder)));

    // Data sets in the order of their names.
    std::stable_sort(files.begin(), files.end(), [](const DataFile& a, const DataFile& b) {
        return py::bool_(a.name.attr("__lt__")(b.name));
    });
    for (std::size_t k = 1; k < files.size(); ++k) {
        if (!files[k].name.equal(files[k - 1].name)) continue;
        py::list clash;
        for (const DataFile& f : files)
            if (f.name.equal(files[k].name)) clash.append(f.file);
        raise(PyExc_ValueError, msgf("3388", py::repr(folder), joined(clash), py::repr(files[k].name)));
    }

    py::object pd = pandas();
    py::dict datas;
    for (const DataFile& f : files) {
        py::object full = path.attr("join")(dir, f.file);
        py::object table = noted(
            [&] {
                return f.workbook ? pd.attr("read_excel")(full, "sheet_name"_a = 0) : pd.attr("read_csv")(full);
            },
            [&] { return msgf("3389", py::repr(full)); });
        if (!py::isinstance(table.attr("index"), pd.attr("RangeIndex")))
            table = table.attr("reset_index")("drop"_a = true);
        datas[f.name] = table;
    }
    return datas;
}

}  // namespace

void register_load(py::module_& m) {
    m.def("load_all_files", &load_all_files, "folder"_a,
          "The data sets of a folder: one per .csv file (read_csv) or .xlsx file (its first sheet),\n"
          "named by the file name without extension, in the order of their names, each with a\n"
          "RangeIndex. Hidden files and '~$' lock files are skipped; any other file, a missing\n"
          "folder, a folder without data files or two files giving one name raise. `folder` is a\n"
          "path (a str, bytes or os.PathLike object); anything else, such as a number, is a TypeError.");
}

}  // namespace quorvex::tool
