/*
 * Takes a watch over chosen columns of a pandas DataFrame and later checks it. take checks the
 * frame's exact type and its block manager, finds each column's position through the column
 * labels' get_loc, and has watch_column record the block, the array behind it and a copy of its
 * cells. FrameWatch::holds walks the same chain again: frame, manager, blocks tuple, label axis,
 * then each Column::holds. It answers false at the first object that is no longer the one recorded
 * or the first cell that differs.
 */
#include "common/frame_watch.hpp"

#include <cstring>
#include <string_view>

namespace quorvex {

namespace {

// Attribute names looked up on every look, made once (and never freed: a
// look may come while the interpreter shuts down).
struct Names {
    // One str per attribute that the holds checks look up through attr_or_null, so a look builds
    // no new strings.
    py::str values{"values"}, mgr{"_mgr"}, blocks{"blocks"}, axes{"axes"}, ndarray{"_ndarray"}, pa_array{"_pa_array"};
};

// A function-local static pointer: the strings are built during the first call, and the heap
// object is never destroyed at exit.
const Names& names() {
    static const Names* made = new Names();
    return *made;
}

// getattr(obj, name), or null when it has none (an AttributeError); any
// other error of the lookup travels on.
py::object attr_or_null(PyObject* obj, const py::str& name) {
    // An empty handle as the default: compared with .is against a recorded object it gives false,
    // so a vanished attribute reads as a change.
    return attr_or(obj, name, py::handle());
}

}  // namespace

// In a 1-D array a row is one step along its only stride. In a 2-D block the column is row `loc`
// of the first axis and the cell is its r-th entry. For example, with loc 2 and strides (80, 8), r
// 3 lies at base + 160 + 24.
const char* FrameWatch::Column::cell(const py::array& a, py::ssize_t r) const {
    const auto* base = static_cast<const char*>(a.data());
    return loc < 0 ? base + r * a.strides(0) : base + loc * a.strides(0) + r * a.strides(1);
}

std::optional<FrameWatch::Column> FrameWatch::watch_column(const py::object& mgr, const py::tuple& blocks,
                                                           py::ssize_t position, Cells kind) {
    Column c;
    py::array blknos = mgr.attr("blknos"), blklocs = mgr.attr("blklocs");
    // blknos[position] is the block number and blklocs[position] the column's place inside that
    // block's values.
    c.block = py::int_(blknos.attr("__getitem__")(position)).cast<std::size_t>();
    const auto at = py::int_(blklocs.attr("__getitem__")(position)).cast<py::ssize_t>();
    // A block number past the end of the tuple refuses the watch instead of indexing out of range.
    if (c.block >= py::len(blocks)) return std::nullopt;
    c.held = blocks[c.block].attr("values");
    // A numpy block keeps its columns as rows of a 2-D array, so loc records the row. Any other
    // values hold a single column, hence the at != 0 refusal, and loc stays -1.
    if (py::isinstance<py::array>(c.held)) {
        c.cells_array = c.held;
        c.loc = at;
    } else if (at != 0) {
        return std::nullopt;
    } else if (has_attr(c.held, "_ndarray")) {
        c.cells_array = c.held.attr("_ndarray");
    } else if (has_attr(c.held, "_pa_array")) {
        // Arrow data is recorded by identity only: no cells are copied, and holds compares this
        // object alone.
        c.arrow = c.held.attr("_pa_array");
        return c;
    } else {
        return std::nullopt;
    }
    if (!py::isinstance<py::array>(c.cells_array)) return std::nullopt;
    py::array a = py::reinterpret_borrow<py::array>(c.cells_array);
    // The array must have the dimensions that loc implies, and loc must be a valid row of a 2-D
    // block.
    if (a.ndim() != (c.loc < 0 ? 1 : 2) || (c.loc >= 0 && c.loc >= a.shape(0))) return std::nullopt;
    const char letter = a.dtype().kind();
    c.objects = letter == 'O';
    const py::ssize_t n = c.rows(a);
    if (!c.objects) {
        // Only float, signed, unsigned and bool kinds are kept as bytes; any other non-object
        // dtype gets no watch.
        if (std::string_view("fiub").find(letter) == std::string_view::npos) return std::nullopt;
        const auto width = static_cast<std::size_t>(a.itemsize());
        c.bytes.resize(static_cast<std::size_t>(n) * width);
        // Copied row by row through cell because a column of a 2-D block need not be contiguous;
        // bytes ends as n times itemsize bytes in row order.
        for (py::ssize_t r = 0; r < n; ++r)
            std::memcpy(c.bytes.data() + static_cast<std::size_t>(r) * width, c.cell(a, r), width);
        return c;
    }
    // Every object cell is kept by reference so that holds can compare pointers. A members entry
    // is pushed for each row (empty unless the cell is a list), keeping members aligned with
    // cells.
    for (py::ssize_t r = 0; r < n; ++r) {
        PyObject* cell = *reinterpret_cast<PyObject* const*>(c.cell(a, r));
        c.cells.push_back(py::reinterpret_borrow<py::object>(cell));
        c.members.emplace_back();
        if (PyUnicode_CheckExact(cell)) continue;
        if (kind == Cells::Immutable) {
            if (PyFloat_CheckExact(cell) || PyLong_CheckExact(cell) || PyBool_Check(cell)) continue;
            return std::nullopt;
        }
        // Under TextsOrTextLists any cell that is neither an exact str nor an exact list refuses
        // the watch, as does a list member that is not an exact str.
        if (!PyList_CheckExact(cell)) return std::nullopt;
        for (py::handle m : py::reinterpret_borrow<py::list>(cell)) {
            if (!PyUnicode_CheckExact(m.ptr())) return std::nullopt;
            c.members.back().push_back(py::reinterpret_borrow<py::object>(m));
        }
    }
    return c;
}

// Identity comes first: the block at `block` must still have `held` as its values, and held must
// still hold the same array or arrow object. Only then are the cells compared.
bool FrameWatch::Column::holds(PyObject* blocks) const {
    if (!PyTuple_Check(blocks) || static_cast<std::size_t>(PyTuple_GET_SIZE(blocks)) <= block) return false;
    if (!attr_or_null(PyTuple_GET_ITEM(blocks, static_cast<py::ssize_t>(block)), names().values).is(held)) return false;
    if (arrow) return attr_or_null(held.ptr(), names().pa_array).is(arrow);
    if (!cells_array.is(held) && !attr_or_null(held.ptr(), names().ndarray).is(cells_array)) return false;
    py::array a = py::reinterpret_borrow<py::array>(cells_array);
    const py::ssize_t n = rows(a);
    if (!objects) {
        const auto width = static_cast<std::size_t>(a.itemsize());
        // A changed row count shows as a size mismatch before any memcmp.
        if (bytes.size() != static_cast<std::size_t>(n) * width) return false;
        for (py::ssize_t r = 0; r < n; ++r)
            if (std::memcmp(bytes.data() + static_cast<std::size_t>(r) * width, cell(a, r), width) != 0) return false;
        return true;
    }
    if (cells.size() != static_cast<std::size_t>(n)) return false;
    for (py::ssize_t r = 0; r < n; ++r) {
        PyObject* now = *reinterpret_cast<PyObject* const*>(cell(a, r));
        const auto k = static_cast<std::size_t>(r);
        if (now != cells[k].ptr()) return false;
        // Only lists can change without a new pointer, so other cells need just the pointer test.
        // A list must keep its length and each member pointer, which catches one grown or edited
        // in place.
        if (!PyList_CheckExact(now)) continue;
        const auto& m = members[k];
        if (static_cast<std::size_t>(PyList_GET_SIZE(now)) != m.size()) return false;
        for (std::size_t j = 0; j < m.size(); ++j)
            if (PyList_GET_ITEM(now, static_cast<py::ssize_t>(j)) != m[j].ptr()) return false;
    }
    return true;
}

std::optional<FrameWatch> FrameWatch::take(const py::object& frame,
                                           const std::vector<std::pair<py::object, Cells>>& columns) {
    // The type must be DataFrame itself, so a subclass of it gets no watch.
    if (!py::type::of(frame).is(pandas().attr("DataFrame")) || !has_attr(frame, "_mgr")) return std::nullopt;
    FrameWatch w;
    w.frame_ = frame;
    w.mgr_ = frame.attr("_mgr");
    if (!has_attr(w.mgr_, "blocks") || !has_attr(w.mgr_, "axes") || !has_attr(w.mgr_, "blknos"))
        return std::nullopt;
    w.blocks_ = w.mgr_.attr("blocks");
    py::object axes = w.mgr_.attr("axes");
    // Blocks must be a tuple and axes a list of two indexes, whose first is the column labels.
    if (!PyTuple_Check(w.blocks_.ptr()) || !PyList_Check(axes.ptr()) || py::len(axes) != 2) return std::nullopt;
    w.items_ = axes.attr("__getitem__")(0);
    // The labels axis must be the very object frame.columns gives, or no watch is taken.
    if (!w.items_.is(frame.attr("columns"))) return std::nullopt;
    const py::tuple blocks = w.blocks_;
    for (const auto& [key, kind] : columns) {
        py::object at = w.items_.attr("get_loc")(key);
        // get_loc gives an int only for a label naming one column; a slice or mask from a repeated
        // label refuses the watch.
        if (!PyLong_CheckExact(at.ptr())) return std::nullopt;
        std::optional<Column> c = watch_column(w.mgr_, blocks, at.cast<py::ssize_t>(), kind);
        if (!c) return std::nullopt;
        w.columns_.push_back(std::move(*c));
    }
    return w;
}

bool FrameWatch::holds(PyObject* frame) const {
    if (frame != frame_.ptr()) return false;
    // Each attribute is looked up afresh and compared by identity with what take recorded. Lookup
    // errors other than AttributeError still propagate.
    if (!attr_or_null(frame, names().mgr).is(mgr_)) return false;
    py::object blocks = attr_or_null(mgr_.ptr(), names().blocks);
    py::object axes = attr_or_null(mgr_.ptr(), names().axes);
    if (!blocks.is(blocks_) || !axes || !PyList_Check(axes.ptr()) || PyList_GET_SIZE(axes.ptr()) < 1 ||
        PyList_GET_ITEM(axes.ptr(), 0) != items_.ptr())
        return false;
    for (const Column& c : columns_)
        if (!c.holds(blocks_.ptr())) return false;
    return true;
}

}  // namespace quorvex
