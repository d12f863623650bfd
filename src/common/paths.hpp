// The file and folder names users give: a path is a str, bytes or an
// os.PathLike object, never a number, which open() and the os functions
// would take for an open file's descriptor.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex {

// The path `value` given as the argument or setting `what`, as text (bytes
// decoded as the file system names them, os.PathLike objects through their
// __fspath__): what is handed on to open(), os.*, pandas' readers and
// writers is that text. Anything else (an int or bool, which would be read
// as a file descriptor, a float, a list, an object without __fspath__) is a
// TypeError naming `what` and the value, raised before anything is opened.
py::str path_text(const py::object& value, const char* what);

// As path_text, with None allowed and given back as None.
py::object path_text_or_none(const py::object& value, const char* what);

}  // namespace quorvex
