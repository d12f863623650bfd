// New workbooks written whole, and the sheet names of one workbook.
#pragma once

#include <functional>

#include "common/toolkit.hpp"

namespace quorvex {

// Writes a new workbook at `path`: work(writer) fills a pandas ExcelWriter
// opened on a temporary file of the same folder (its name ends like `path`,
// so pandas picks the engine by it); the file replaces `path` only once
// everything was written and saved. On an error the writer is closed and the
// temporary file dropped, and `path` stays as it was.
void write_new_workbook(const py::object& path, const std::function<void(const py::object& writer)>& work);

// A sheet name for `wanted` that Excel accepts and that none of `taken` (an
// iterable of sheet names, such as an ExcelWriter's `sheets`) holds, ignoring
// case as Excel compares names: the text with each of []:*?/\ made "_", no
// apostrophe at either end, cut to 31 characters, and a "~n" suffix when the
// name is taken.
py::str free_sheet_name(const py::object& taken, const py::object& wanted);

}  // namespace quorvex
