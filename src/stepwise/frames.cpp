/*
 * Turns pandas DataFrames into column-major float64 blocks and runs the checks a training frame
 * must pass before any model is fitted on it. frame_block converts one column at a time into its
 * slot of the block. TrainingFrame::read builds the block for X and a label-to-column map, which
 * columns_of and labels_of use to translate between labels and column numbers. require_finite,
 * require_two_rows and require_regular then inspect the block's raw doubles, using the row weights
 * where given. The GIL is released only while pure numeric loops run, and every failure becomes a
 * Python exception.
 */
#include "stepwise/frames.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include "core/glmfit.hpp"

namespace quorvex::stepwise {

void require_frame(py::handle frame, const char* what) {
    // The message names the offending type by its class's __name__, not by its repr.
    if (!is_frame(frame)) raise(PyExc_ValueError, msgf("3292", what, py::str(py::type::of(frame).attr("__name__"))));
}

void require_column_labels(py::handle frame, const char* what, const char* group_setting, py::handle group) {
    py::object columns = frame.attr("columns");
    // Uniqueness matters because TrainingFrame::read maps each label to one column, and a repeated
    // label would silently point at its last column only.
    if (!py::bool_(columns.attr("is_unique"))) raise(PyExc_ValueError, msgf("4786", what, py::list(columns)));
    // Texts are demanded only while a group setting is active; with group None any hashable label
    // passes.
    if (group.is_none()) return;
    for (py::handle c : columns)
        if (!py::isinstance<py::str>(c)) raise(PyExc_ValueError, msgf("4787", what, group_setting, py::list(columns)));
}

FrameBlock frame_block(py::handle frame, const char* what) {
    require_frame(frame, what);
    FrameBlock b;
    b.columns = frame.attr("columns");
    b.index = frame.attr("index");
    b.rows = static_cast<std::size_t>(py::len(frame));
    b.cols = static_cast<std::size_t>(py::len(b.columns));
    // Fortran order makes each column contiguous, so column j starts at j * rows, which
    // FrameBlock::column relies on.
    b.values = ArrayF64Cols({static_cast<py::ssize_t>(b.rows), static_cast<py::ssize_t>(b.cols)});
    py::object iloc = frame.attr("iloc");
    for (std::size_t j = 0; j < b.cols; ++j) {
        py::object label = b.columns[py::int_(j)];
        const std::string column_what = std::string(what) + "[" + py::repr(label).cast<std::string>() + "]";
        // Positional selection through iloc[:, j] keeps the block's column order equal to the
        // frame's column order, whatever the labels are.
        py::object column = iloc[py::make_tuple(py::slice(std::nullopt, std::nullopt, std::nullopt), j)];
        // The range check runs before the conversion, so an out-of-range uint64 raises instead of
        // reaching the float conversion.
        require_int64_range(column, column_what);
        ArrayF64 values = as_f64(column, column_what);
        // Guarded because an empty array may have a null data pointer, and memcpy from null is
        // undefined even for zero bytes.
        if (b.rows) std::memcpy(b.values.mutable_data() + j * b.rows, values.data(), b.rows * sizeof(double));
    }
    return b;
}

std::vector<char> constant_columns(const FrameBlock& b, const double* w) {
    // Every column starts as constant and is cleared at its first differing value. A column with
    // no usable row, all NaN or all weight 0, therefore stays marked constant.
    std::vector<char> out(b.cols, 1);
    for (std::size_t j = 0; j < b.cols; ++j) {
        const double* x = b.column(j);
        bool seen = false;
        double first = 0.0;
        for (std::size_t i = 0; i < b.rows; ++i) {
            // Missing values and zero-weight rows are skipped rather than compared. With x = [1,
            // 1, 1, 5] and w = [1, 1, 1, 0], the 5 is ignored and the column counts as constant.
            if (std::isnan(x[i]) || (w && w[i] == 0.0)) continue;
            if (!seen) {
                first = x[i];
                seen = true;
            } else if (x[i] != first) {
                out[j] = 0;
                break;
            }
        }
    }
    return out;
}

void require_columns(py::handle frame, py::handle labels, const char* what) {
    py::object columns = frame.attr("columns");
    py::list missing;
    // All absent labels are collected first, so a single KeyError lists every one of them.
    for (py::handle label : labels) {
        if (!py::bool_(columns.attr("__contains__")(label))) missing.append(label);
    }
    if (!missing.empty()) {
        // The message object becomes the KeyError's argument, and error_already_set carries the
        // pending Python error out through C++.
        PyErr_SetObject(PyExc_KeyError, msgf("3294", what, missing).ptr());
        throw py::error_already_set();
    }
}

void TrainingFrame::read(py::handle frame) {
    require_frame(frame, "X");
    require_column_labels(frame, "X", nullptr, py::none());
    // A borrowed reference is turned into an owned one, so X keeps the frame alive for as long as
    // the TrainingFrame lives.
    X = py::reinterpret_borrow<py::object>(frame);
    train = frame_block(frame, "X");
    names = py::list(train.columns);
    position = py::dict();
    // Uniqueness was checked above, so each label maps to exactly one column number.
    for (std::size_t j = 0; j < train.cols; ++j) position[names[j]] = py::int_(j);
}

py::list TrainingFrame::labels_of(const std::vector<std::size_t>& cols) const {
    py::list out;
    for (std::size_t c : cols) out.append(names[c]);
    return out;
}

// The result follows the order of `labels`; a label given twice yields its column number twice.
std::vector<std::size_t> TrainingFrame::columns_of(py::handle labels) const {
    std::vector<std::size_t> cols;
    py::list missing;
    for (py::handle label : labels) {
        if (position.contains(label)) {
            cols.push_back(position[label].cast<std::size_t>());
        } else {
            missing.append(label);
        }
    }
    if (!missing.empty()) {
        PyErr_SetObject(PyExc_KeyError, msgf("3294", "X", missing).ptr());
        throw py::error_already_set();
    }
    return cols;
}

void require_finite(const FrameBlock& block, const std::vector<std::size_t>& cols, const char* what) {
    for (std::size_t c : cols) {
        const double* x = block.column(c);
        // The value rows serves as a sentinel meaning no non-finite value was found in this
        // column.
        std::size_t bad = block.rows;
        {
            // Only raw doubles are read while the GIL is released; the label and index lookups for
            // the message happen after it is reacquired.
            py::gil_scoped_release free;
            for (std::size_t i = 0; i < block.rows; ++i) {
                if (!std::isfinite(x[i])) {
                    bad = i;
                    break;
                }
            }
        }
        if (bad == block.rows) continue;
        py::object label = block.columns[py::int_(c)];
        const std::string column = std::string(what) + "[" + py::repr(label).cast<std::string>() + "]";
        raise(PyExc_ValueError,
              msgf("4408", column, py::repr(py::float_(x[bad])), py::repr(block.index[py::int_(bad)])));
    }
}

void require_two_rows(std::size_t rows, py::handle index, const double* w, const char* what,
                      py::handle weights_name) {
    // Without weights only a single row fails this check; zero rows pass it.
    if (!w) {
        if (rows == 1) raise(PyExc_ValueError, msgf("4406", what));
        return;
    }
    std::size_t carrying = 0, last = 0;
    // The scan stops as soon as two positive weights are seen. With w = [0, 3, 0], carrying ends
    // at 1 and last at 1, so the error names index[1]. With no positive weight at all, carrying is
    // 0 and nothing is raised here.
    for (std::size_t i = 0; i < rows && carrying < 2; ++i) {
        if (w[i] > 0.0) {
            ++carrying;
            last = i;
        }
    }
    if (carrying == 1) raise(PyExc_ValueError, msgf("4407", what, weights_name, py::repr(index[py::int_(last)])));
}

std::vector<std::size_t> dependent_columns(const FrameBlock& block, const std::vector<std::size_t>& cols,
                                           const double* w) {
    // The lambda gathers column pointers for a subset and asks core::glm_singular whether that
    // design is singular under the weights w.
    auto singular = [&](const std::vector<std::size_t>& subset) {
        std::vector<const double*> columns;
        for (std::size_t c : subset) columns.push_back(block.column(c));
        const core::GlmDesign design{block.rows, columns.data(), columns.size()};
        // The columns vector outlives the GIL release because it lives until the lambda returns.
        py::gil_scoped_release free;
        return core::glm_singular(design, w);
    };
    std::vector<std::size_t> dependent;
    // One check on the full set avoids the column-by-column walk in the common regular case.
    if (!singular(cols)) return dependent;
    // Column by column, so that the message names the ones the others do not explain.
    std::vector<std::size_t> kept;
    for (std::size_t c : cols) {
        kept.push_back(c);
        // Columns are kept in the order of cols. If c = a + b, then a and then b are kept, and
        // adding c makes the design singular, so c alone is reported.
        if (singular(kept)) {
            kept.pop_back();
            dependent.push_back(c);
        }
    }
    return dependent;
}

void require_regular(const TrainingFrame& frame, const std::vector<std::size_t>& cols, const double* w,
                     const char* setting) {
    std::vector<std::size_t> dependent = dependent_columns(frame.train, cols, w);
    if (dependent.empty()) return;
    // The message carries both the setting's full list of columns and the dependent subset, each
    // as labels.
    raise(PyExc_ValueError, msgf("4409", setting, frame.labels_of(cols), frame.labels_of(dependent)));
}

}  // namespace quorvex::stepwise
