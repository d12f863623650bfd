// What the two flows (ZireDuve of Brevant, CardRej of Olvaran) share, one
// header per job: reading the instruction file and the settings, the slices
// of a data set, the checks of the data sets as they are loaded, the bins
// over every data set, the merged filter results and the model step, and
// the step files. Each function that reads a service of the flow's module
// gets the full name of that module ("quorvex.Brevant") and reads the
// service at call time, so that a replacement on either module is obeyed by
// that module's flow. Only the two flows link this layer; the table of
// settings it judges them by lies below it (src/settings), where Config
// reads it as well.
#pragma once

#include "flows/bins.hpp"
#include "flows/filter_merges.hpp"
#include "flows/instructions.hpp"
#include "flows/load_checks.hpp"
#include "flows/model.hpp"
#include "flows/slices.hpp"
#include "flows/step_files.hpp"
