// Sheet names of one workbook: at most 31 characters, none of []:*?/\, no
// apostrophe at either end, and unique ignoring case, as Excel compares them.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex {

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
