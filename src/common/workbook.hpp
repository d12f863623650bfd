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

// Sheet names of one workbook: at most 31 characters, none of []:*?/\, no
// apostrophe at either end, and unique ignoring case, as Excel compares them.
class SheetNames {
  public:
    // A name Excel accepts for `wanted` (its text, forbidden characters made
    // "_", cut to 31 characters) that no earlier name of this workbook takes;
    // a clash gets a short suffix "~2", "~3", ...
    py::str add(const py::object& wanted);

  private:
    py::set taken_;  // the names given so far, case-folded
};

}  // namespace quorvex
