// quorvex.Config: the readers of the flows' instruction file, one per section.
// Each is called with the flow and the parsed file and sets the settings of
// its section as attributes of the flow.
#include "common/toolkit.hpp"
#include "common/arguments.hpp"

namespace quorvex::config {
void register_readers(py::module_& m);
}

QUORVEX_MODULE(Config, m) {
    m.doc() =
        "Readers of the flows' instruction file, one per section, called in this order: project_inst\n"
        "[PROJECT INST], data_inst [DATA INST], cate_data_inst [CATE DATA INST], bins_inst [BINS INST],\n"
        "filter_inst [FILTER INST], model_inst [MODEL INST], card_inst [CARD INST], report_inst\n"
        "[REPORT INST], modify_inst [MODIFY BINS INST], reject_infer_inst [REJECT INFER INST]. Each takes\n"
        "the flow and the parsed file and sets every key of its section as an attribute of the flow.\n\n"
        "Values: names, columns and paths are taken as written (one pair of outer quotes removed);\n"
        "switches are 1/yes/true/on or 0/no/false/off; numbers, lists and mappings are Python literals\n"
        "(None, True, [\"a\"], {\"a\": 1}); an empty value or None means None where a key allows it.\n"
        "Key names ignore case; [DEFAULT] holds shared values for ${...} interpolation. help() on a\n"
        "reader lists its keys with their kinds and defaults.";
    quorvex::bind_messages();
    quorvex::config::register_readers(m);
    quorvex::guard_arguments(m);  // last: every function and method is defined
}
