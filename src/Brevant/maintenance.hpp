// What the maintenance of a run (redo_bins, dat_update) shares: held results,
// step files that may be missing, and the data sets it visits.
#pragma once

#include <functional>
#include <vector>

#include "Brevant/brevant.hpp"

namespace quorvex::brevant {

// The flow holds a result when its own attribute dictionary has the name,
// whatever the value; class attributes do not count.
bool holds(const py::object& self, const char* attr);

// Whether a file exists at path.
bool file_exists(const py::str& path);

// The synthetic training set of reject inference: "__synData" under "rejData".
// Maintenance leaves it out of what it computes and writes.
bool synthetic(const py::handle& use, const py::handle& data_name);

// The data sets of `datas` without the synthetic set: data use -> list of data
// names, uses and names in the order of `datas`.
py::dict visited_data_sets(const py::object& datas);

// The comparison workbook of one re-binning branch: one sheet per data set,
// the new statistics at row 2, column 2 and the old ones (when any) at
// column 16 and `old_row` (None: the writer's default row).
struct CompareSheet {
    py::object use, data_name, new_stats, old_stats;
};
void write_compare_sheet(const py::object& writer, const CompareSheet& sheet, const py::object& old_row);

// Files to write: their paths, and what writes each to its temporary file.
struct Files {
    std::vector<py::object> paths;
    std::vector<std::function<void(const py::str&)>> writers;
    void add(const py::object& path, std::function<void(const py::str&)> writer) {
        paths.push_back(path);
        writers.push_back(std::move(writer));
    }
};

// Writes the workbooks and then the step files as one (atomic_write_all):
// every file whole in its temporary file first; then the step files there
// are taken away, the last first; then the workbooks take their names, and
// the step files last, in order. A failure before the moves leaves every
// file as it was; a process killed between two moves leaves no step file of
// before beside one of after.
void write_together(const Files& workbooks, const Files& step_files);

// The two operations, each registering its method.
void register_redo_bins(ClassBuilder& flow);   // redo_bins
void register_dat_update(ClassBuilder& flow);  // dat_update

}  // namespace quorvex::brevant
