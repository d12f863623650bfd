// New workbooks written whole, and the sheet names of one workbook.
#pragma once

#include <functional>

#include "common/toolkit.hpp"

namespace quorvex {

// What a failing write leaves at the workbook's path: the earlier file, or
// the sheets written before the error (when there are any).
enum class OnError { keep_earlier, keep_written };

// Writes a new workbook at `path`: work(writer) fills a pandas ExcelWriter
// opened on a temporary file of the same folder (unless `engine` names one,
// the writer pandas picks for the ending of `path` read in small letters, so
// "OUT.XLSX" is written as an .xlsx workbook under the name given); the file
// replaces `path` only once it was saved. On an error the writer is closed;
// with keep_earlier the temporary file is dropped and `path` stays as it was;
// with keep_written a workbook that got at least one sheet is saved in place
// of `path`; either way the error of work() travels on (not one the writer
// raises on closing). Every cell work() exports through the writer holds its
// text as text (see TextCells).
// A path whose ending pandas has no writer for, with no engine named, is
// refused before anything is written, as require_writer_for_ending says it.
void write_new_workbook(const py::object& path, const std::function<void(const py::object& writer)>& work,
                        OnError on_error = OnError::keep_earlier, const py::object& engine = py::none(),
                        const char* what = "path");

// The path `path` (a str; the argument or setting `what`) of a workbook that
// pandas is to open without a named engine, which it chooses by the ending
// (read in small letters): an ending pandas has no writer for (none at all,
// ".csv", ".xls") is the ValueError pandas raises, said of `what` and the
// path as given. Gives the ending, in small letters, that chooses the writer.
py::str require_writer_for_ending(const py::object& path, const char* what);

// While it lives, the cells that pandas exports through `writer` (a pandas
// ExcelWriter; DataFrame.to_excel and Styler.to_excel alike) keep text as
// text: a label, value or title read from data, settings or messages that
// begins with "=" (or looks like an error code, an array formula or a link)
// is written as a text cell, never as a live formula, under the openpyxl and
// the xlsxwriter engine alike. The package builds no formulas of its own.
// Scopes nest: an inner one on a guarded writer changes nothing. Other
// engines are left as they are.
class TextCells {
  public:
    explicit TextCells(const py::object& writer);
    ~TextCells() noexcept(false);
    TextCells(const TextCells&) = delete;
    TextCells& operator=(const TextCells&) = delete;

  private:
    py::object writer_;
    py::object previous_;  // an own _write_cells the writer had before
    bool installed_ = false;
};

// The path `path` (a str or path object; the argument or setting `what`) of
// a workbook that is yet to be written, judged before the work it is written
// after: a name pandas has no writer for (an ending other than .xlsx or
// .xlsm) is a ValueError, a folder that does not exist a FileNotFoundError,
// each naming `what`, the path and, for the folder, the folder.
void require_workbook_path(const py::object& path, const char* what);

// A sheet name for `wanted` that Excel accepts and that none of `taken` (an
// iterable of sheet names, such as an ExcelWriter's `sheets`) holds, ignoring
// case as Excel compares names: the text with each of []:*?/\ made "_", no
// apostrophe at either end, cut to 31 characters, and a "~n" suffix when the
// name is taken.
py::str free_sheet_name(const py::object& taken, const py::object& wanted);

}  // namespace quorvex
