#include "common/workbook.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace quorvex {

namespace {

constexpr const char* kWriteCells = "_write_cells";
// Marks a writer whose exports are guarded, so that inner scopes leave it be.
constexpr const char* kGuarded = "_quorvex_text_cells";

// An argument of pandas' call writer._write_cells(cells, sheet_name,
// startrow=..., startcol=..., ...), by position or by name.
py::object argument(const py::args& args, const py::kwargs& kwargs, std::size_t position, const char* name,
                    py::object fallback) {
    if (args.size() > position) return args[position];
    if (kwargs.contains(name)) return kwargs[name];
    return fallback;
}

py::object sheet_of(const py::object& writer, const py::args& args, const py::kwargs& kwargs) {
    py::object sheet = argument(args, kwargs, 1, "sheet_name", py::none());
    if (sheet.is_none() && has_attr(writer, "_get_sheet_name")) sheet = writer.attr("_get_sheet_name")(sheet);
    return sheet;
}

// xlsxwriter's handler of text cells: the text as a string cell, whatever it
// begins with ("=", "{=", a link); "" goes on to the engine's own blank.
py::object text_as_string(py::object worksheet, py::object row, py::object col, py::args rest) {
    if (py::len(rest[0]) == 0) return py::none();
    py::object written = worksheet.attr("write_string")(row, col, *rest);
    // None would hand the cell back to the engine's own reading of the text.
    return written.is_none() ? py::object(py::int_(0)) : written;
}

void write_cells_xlsxwriter(const py::object& writer, const py::object& original, const py::args& args,
                            const py::kwargs& kwargs) {
    py::object sheet = sheet_of(writer, args, kwargs);
    py::object book = writer.attr("book");
    // The sheet is made here, as the export would make it, so that its text
    // handler is in place before the first cell.
    py::object worksheet = book.attr("get_worksheet_by_name")(sheet);
    if (worksheet.is_none()) worksheet = book.attr("add_worksheet")(sheet);
    py::dict handlers = worksheet.attr("write_handlers");
    py::object text_type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyUnicode_Type));
    py::object before = handlers.contains(text_type) ? py::object(handlers[text_type]) : py::object();
    handlers[text_type] = py::cpp_function(&text_as_string);
    auto put_back = [&] {
        if (before)
            handlers[text_type] = before;
        else
            handlers.attr("pop")(text_type, py::none());
    };
    try {
        original(*args, **kwargs);
    } catch (...) {
        quietly(put_back);
        throw;
    }
    put_back();
}

void write_cells_openpyxl(const py::object& writer, const py::object& original, const py::args& args,
                          const py::kwargs& kwargs) {
    // The cells are read twice: by the export, then to find the text cells
    // openpyxl took for formulas or error codes.
    py::list cells;
    py::args given = args;
    py::kwargs named = kwargs;
    if (args.size() > 0) {
        cells = py::list(args[0]);
        py::list rest;
        rest.append(cells);
        for (std::size_t k = 1; k < args.size(); ++k) rest.append(args[k]);
        PyObject* made = PySequence_Tuple(rest.ptr());
        if (!made) throw py::error_already_set();
        given = py::reinterpret_steal<py::args>(made);
    } else {
        PyObject* copy = PyDict_Copy(kwargs.ptr());  // a new dict: the caller's keywords stay as given
        if (!copy) throw py::error_already_set();
        named = py::reinterpret_steal<py::kwargs>(copy);
        cells = py::list(kwargs["cells"]);
        named["cells"] = cells;
    }
    original(*given, **named);
    // A write-only book keeps no cell to look at again.
    if (py::bool_(attr_or(writer.attr("book"), "write_only", py::bool_(false)))) return;
    py::object worksheet = writer.attr("sheets")[sheet_of(writer, given, named)];
    const long long startrow = argument(given, named, 2, "startrow", py::int_(0)).cast<long long>();
    const long long startcol = argument(given, named, 3, "startcol", py::int_(0)).cast<long long>();
    py::object cell_at = worksheet.attr("cell");
    const py::str formula("f"), error_code("e"), text("s");
    for (py::handle c : cells) {
        py::object val = c.attr("val");
        // Numbers never become formulas; only a text (or a value written as
        // its text) can.
        if (val.is_none() || PyFloat_Check(val.ptr()) || PyLong_Check(val.ptr())) continue;
        const long long row = c.attr("row").cast<long long>(), col = c.attr("col").cast<long long>();
        py::object cell = cell_at("row"_a = startrow + row + 1, "column"_a = startcol + col + 1);
        py::object kind = cell.attr("data_type");
        if (!kind.equal(formula) && !kind.equal(error_code)) continue;
        // Only a cell that holds the text exported (another sheet took the
        // name in a book opened to append to: its cells are not ours).
        if (py::object(cell.attr("value")).equal(py::str(val))) cell.attr("data_type") = text;
    }
}

// Closes, without a word, every zip archive in writing that the frames of
// `error`, and of the errors it chains to, still hold open: what a save that
// failed left of the workbook. Left open, an archive finishes itself when it
// is collected, long after the error; on a disk still full, that prints
// "Exception ignored in: ZipFile.__del__ ... OSError" after the error.
void close_abandoned_archives(const py::object& error) {
    py::object zip_file = py::module_::import("zipfile").attr("ZipFile");
    std::vector<py::object> errors{error};
    std::vector<PyObject*> seen;
    while (!errors.empty()) {
        py::object e = errors.back();
        errors.pop_back();
        if (e.is_none() || std::find(seen.begin(), seen.end(), e.ptr()) != seen.end()) continue;
        seen.push_back(e.ptr());
        for (py::object tb = e.attr("__traceback__"); !tb.is_none(); tb = tb.attr("tb_next")) {
            for (auto item : py::dict(tb.attr("tb_frame").attr("f_locals"))) {
                py::handle value = item.second;
                if (!py::isinstance(value, zip_file) || value.attr("fp").is_none()) continue;
                if (py::str(value.attr("mode")).equal(py::str("r"))) continue;
                quietly([&] { value.attr("close")(); });
            }
        }
        errors.push_back(e.attr("__context__"));
        errors.push_back(e.attr("__cause__"));
    }
}

// Closes `writer`, which saves the workbook; on an error, closes what the
// save left open.
void close_writer(const py::object& writer) {
    try {
        writer.attr("close")();
    } catch (py::error_already_set& e) {
        quietly([&] { close_abandoned_archives(e.value()); });
        throw;
    }
}

}  // namespace

TextCells::TextCells(const py::object& writer) {
    if (!has_attr(writer, "__dict__") || !has_attr(writer, kWriteCells)) return;
    py::dict own = writer.attr("__dict__");
    if (own.contains(kGuarded)) return;
    const std::string engine = py::str(attr_or(writer, "engine", py::str("")));
    const bool xlsxwriter = engine == "xlsxwriter";
    if (!xlsxwriter && engine != "openpyxl") return;
    py::object original = writer.attr(kWriteCells);
    py::cpp_function guard(
        [writer, original, xlsxwriter](py::args args, py::kwargs kwargs) {
            if (xlsxwriter)
                write_cells_xlsxwriter(writer, original, args, kwargs);
            else
                write_cells_openpyxl(writer, original, args, kwargs);
        },
        py::name(kWriteCells));
    if (own.contains(kWriteCells)) previous_ = own[kWriteCells];
    own[kGuarded] = py::bool_(true);
    own[kWriteCells] = guard;
    writer_ = writer;
    installed_ = true;
}

TextCells::~TextCells() noexcept(false) {
    if (!installed_) return;
    // The writer is the caller's again (the guard holds the writer: taking
    // it off also ends that loop of references).
    CleanUp clean_up;
    clean_up([&] {
        py::dict own = writer_.attr("__dict__");
        if (previous_)
            own[kWriteCells] = previous_;
        else
            own.attr("pop")(kWriteCells, py::none());
        own.attr("pop")(kGuarded, py::none());
    });
    clean_up.finish();
}

namespace {

// The ending of `path` (after its last dot) in small letters: the kind of
// workbook it names, "OUT.XLSX" as "out.xlsx" (Excel and the file systems
// take either).
py::str workbook_ending(const py::object& path, py::str& as_written) {
    py::module_ os = py::module_::import("os");
    py::str text = os.attr("fsdecode")(path);
    as_written = py::str(os.attr("path").attr("splitext")(text)[py::int_(1)])
                     .attr("__getitem__")(py::slice(py::int_(1), py::none(), py::none()));
    return as_written.attr("lower")();
}

// The writer class pandas picks, without a named engine, for a workbook of
// the ending `ending`: pandas reads the ending as written and has none for
// "XLSX", so the class is asked for by a name in small letters (ExcelWriter's
// own choice; its __new__ opens nothing).
py::object writer_class_for(const py::str& ending) {
    py::object excel_writer = pandas().attr("ExcelWriter");
    py::object probe = excel_writer.attr("__new__")(excel_writer, py::str("workbook.") + ending);
    return py::type::of(probe);
}

}  // namespace

py::str require_writer_for_ending(const py::object& path, const char* what) {
    // pandas' own choice: the default writer of the ending, read in small
    // letters.
    py::str ending;
    py::str lower = workbook_ending(path, ending);
    try {
        pandas().attr("get_option")(py::str("io.excel.{}.writer").format(lower));
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_KeyError)) throw;
        raise(PyExc_ValueError, msgf("4652", what, py::repr(path), py::repr(ending)));
    }
    return lower;
}

void write_new_workbook(const py::object& path, const std::function<void(const py::object& writer)>& work,
                        OnError on_error, const py::object& engine, const char* what) {
    // pandas would say it of the temporary file, whose name is not the user's.
    py::object writer_class;
    if (engine.is_none()) writer_class = writer_class_for(require_writer_for_ending(path, what));
    std::exception_ptr failure;
    atomic_write(
        path,
        [&](const py::str& tmp) {
            // As a path object: the class would judge a text's ending as
            // written again.
            py::object writer = writer_class
                                    ? writer_class(py::module_::import("pathlib").attr("Path")(tmp))
                                    : pandas().attr("ExcelWriter")(tmp, "engine"_a = engine);
            failure = caught([&] {
                TextCells text_cells(writer);
                work(writer);
            });
            if (!failure) {
                close_writer(writer);
                return;
            }
            bool keep = on_error == OnError::keep_written;
            const bool closed = quietly(
                [&] {
                    keep = keep && py::len(writer.attr("sheets")) > 0;
                    close_writer(writer);
                },
                failure);
            keep = keep && closed;
            // Not kept: the temporary file is dropped and the error travels on.
            if (!keep) rethrow(failure);
        });
    if (failure) rethrow(failure);
}

void require_workbook_path(const py::object& path, const char* what) {
    py::object os_path = py::module_::import("os").attr("path");
    py::object text = py::module_::import("os").attr("fspath")(path);
    // pandas picks its writer by the ending as written, in small letters.
    py::object ending = os_path.attr("splitext")(text)[py::int_(1)];
    if (!ending.equal(py::str(".xlsx")) && !ending.equal(py::str(".xlsm")))
        raise(PyExc_ValueError, msgf("4788", what, ".xlsx or .xlsm", py::repr(path)));
    py::object folder = os_path.attr("dirname")(text);
    if (py::len(folder) > 0 && !py::bool_(os_path.attr("isdir")(folder)))
        raise(PyExc_FileNotFoundError, msgf("4789", what, py::repr(text), py::repr(folder)));
}

py::str free_sheet_name(const py::object& taken, const py::object& wanted) {
    py::object text = py::str(wanted);
    for (const char* bad : {"[", "]", ":", "*", "?", "/", "\\"}) text = text.attr("replace")(bad, "_");
    text = text.attr("strip")("'");
    if (py::len(text) == 0) text = py::str("_");
    py::set folded;
    for (py::handle name : taken) folded.add(py::str(name).attr("casefold")());
    py::str name = py::str(text[py::slice(0, 31, 1)]).attr("rstrip")("'");
    for (long long k = 1; folded.contains(name.attr("casefold")()); ++k) {
        std::string suffix = std::to_string(k);
        suffix.insert(suffix.begin(), '~');
        const py::ssize_t keep = 31 - static_cast<py::ssize_t>(suffix.size());
        name = py::str(text[py::slice(0, keep, 1)].attr("rstrip")("'")) + py::str(suffix);
    }
    return name;
}

}  // namespace quorvex
