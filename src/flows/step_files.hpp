// The step files of a flow: what each keeps, how it is written (whole or not
// at all, ending with the name it was written under) and how it is read back
// and checked.
#pragma once

#include <cstddef>
#include <vector>

#include "common/toolkit.hpp"

namespace quorvex::flows {

// What a step file keeps, as its restore checks it.
enum class Kept {
    data_sets,  // data use -> data name -> DataFrame
    mapping,    // one mapping
    pair,       // a tuple of two mappings (or None)
    first_pair, // a tuple whose first two items are mappings (or None)
    four,       // a tuple of four mappings (or None)
    model,      // a fitted stepwise model (in_vars, del_reasons)
    table,      // one DataFrame
};

// The object of a step file, checked to have the form of what the file keeps
// and to be the file's own: a step file ends with the name it was written
// under, so one put in the place of another (2_freqbins.pkl copied over
// 5_optbins.pkl, both pairs of mappings) is told apart. An error of reading
// it gets a note naming the file and `redo`, how to compute it again; an
// object of another form, or another step's file, is a ValueError saying so.
// A file that ends without a name (written before files carried one) is
// judged by its form alone.
py::object restore_step_file(const char* module, const py::object& path, Kept kept, const py::object& redo);

// A step file holding `value`, written through a temporary file so a failure
// leaves the earlier file as it was.
void write_step_file(const char* module, const py::object& path, const py::object& value);

// The suffix of the reject-inference run's mark, the synthetic set's file
// (<work_space>/rej_syn_data.pkl), written last of the run's files.
inline constexpr const char* kRejectRunMark = "_syn_data.pkl";

// The suffix of the reject-inference report beside the model's name.
inline constexpr const char* kRejectReportSuffix = "_Report[REJECT].xlsx";

// A report file of a flow: <work_space>/<model_name><suffix>. A model name
// that would lead out of the work space (a path separator, "..") is a
// ValueError.
py::str report_file(const py::object& work_space, const py::object& model_name, const char* suffix);

// The content of the step file `path` written into `file` (a temporary file
// that will be moved to `path`): `value` pickled, then the file's name, which
// pickle.load does not read; the file is closed after.
void dump_step_file(const char* module, const py::object& file, const py::object& value, const py::object& path);

// The `count` items of a restored tuple; any other length is the unpacking
// error Python gives.
std::vector<py::object> unpacked(const py::object& value, std::size_t count);

}  // namespace quorvex::flows
