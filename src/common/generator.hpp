// numpy's global random generator driven from C++: the draws a numpy.random
// function makes, made without the Python objects it would build, so that
// the generator ends exactly where that function would leave it.
#pragma once

#include <functional>

#include "common/toolkit.hpp"
#include "core/shuffle.hpp"

namespace quorvex {

// Runs draw(bit generator) on numpy's global generator, under its lock and
// without the GIL, when numpy.random.<function> is still the global
// generator's own method; false, with nothing drawn, otherwise (a function
// replaced by the user, or a numpy without these inner attributes: the caller
// then calls the function the ordinary way).
bool on_global_generator(const char* function, const std::function<void(core::BitGenerator&)>& draw);

// The same on a copy of the global generator's state when its bit generator
// is numpy's MT19937 (the state goes back once drawn): the draws cost no call
// through numpy per draw. False, with nothing drawn, where on_global_generator
// would answer false or the bit generator is another.
bool on_global_mt19937(const char* function, const std::function<void(core::Mt19937&)>& draw);

}  // namespace quorvex
