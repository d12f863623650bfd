// Seeing, cheaply, whether columns of a DataFrame still hold what they held:
// for a result read from a table once and used again while the table has not
// changed. A user may change a table in many ways (a new table, cells edited
// in place, a row added, columns relabelled, a list in a cell grown); pandas
// keeps a table's columns in blocks of a block manager, and every such change
// either replaces the manager, its blocks, its column labels or a block's
// array, or writes into an array in place. The watch keeps what it saw of
// each of these and compares it all on every look: the same objects, and in
// the arrays the same cells (the same objects, lists with the same members)
// or the same bytes. Where pandas keeps a column otherwise, or a cell could
// change unseen, no watch is taken and the caller reads the table every time.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "common/toolkit.hpp"

namespace quorvex {

class FrameWatch {
  public:
    // Which cells a watched column may hold: objects that never change
    // (texts, floats, ints, bools), or texts and lists of texts (whose
    // members are watched too). Number arrays are watched by their bytes.
    enum class Cells { Immutable, TextsOrTextLists };

    // Watches the columns of `frame` labelled by the keys; nullopt when one
    // of them cannot be watched (a label that is not one column, a frame or
    // a column held otherwise, a cell of another kind).
    static std::optional<FrameWatch> take(const py::object& frame,
                                          const std::vector<std::pair<py::object, Cells>>& columns);

    // Whether `frame` is the frame watched, its columns holding what they held.
    bool holds(PyObject* frame) const;

  private:
    struct Column {
        std::size_t block = 0;   // position in the manager's blocks
        py::object held;         // that block's values: a 2-D array or an extension array
        py::object cells_array;  // the array of the cells: `held`, or the one inside it
        py::object arrow;        // or the immutable arrow data of `held`
        py::ssize_t loc = -1;    // the column's row in a 2-D `held`; -1 for one dimension
        bool objects = false;
        std::vector<unsigned char> bytes;              // numbers: the column's bytes
        std::vector<py::object> cells;                 // objects: the cells, kept alive
        std::vector<std::vector<py::object>> members;  // lists: their members

        bool holds(PyObject* blocks) const;
        py::ssize_t rows(const py::array& a) const { return loc < 0 ? a.shape(0) : a.shape(1); }
        const char* cell(const py::array& a, py::ssize_t r) const;
    };
    static std::optional<Column> watch_column(const py::object& mgr, const py::tuple& blocks, py::ssize_t position,
                                              Cells kind);

    py::object frame_, mgr_, blocks_, items_;
    std::vector<Column> columns_;
};

}  // namespace quorvex
