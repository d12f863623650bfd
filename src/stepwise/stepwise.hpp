// What the two stepwise estimators (Wendrel's and Tessik's) share, one
// header per job: the training and validation frames as float64 blocks and
// their checks, the statistics library's models and their summaries, the
// rules a candidate model must keep, the validation measure, and the tables
// of round records with the path of their workbook. Only the two estimators (and Index, for the frame
// blocks of its VIF) link this layer.
#pragma once

#include "stepwise/frames.hpp"
#include "stepwise/measure.hpp"
#include "stepwise/models.hpp"
#include "stepwise/records.hpp"
#include "stepwise/rules.hpp"
