// Step 1, do_load_datas: the data sets of every data use, read by Tool's
// loader from the use's folder, into the DataSetMap `datas`.
#include "Brevant/brevant.hpp"

namespace quorvex::brevant {

namespace {

void do_load_datas(py::object self) {
    Gate gate = step_gate(self, "LOAD_DATAS_STEP", "0121", "0003");
    if (gate.mode == Mode::skip) return;
    py::str path = step_path(self, gate.number, "_datas.pkl");
    if (gate.mode == Mode::restore) {
        self.attr("datas") = read_step_file(path);
        return;
    }
    // Filled use by use: after a failure the flow keeps the uses loaded before it.
    py::dict datas;
    self.attr("datas") = datas;
    for (py::handle item : self.attr("use_data_file_path").attr("items")()) {
        py::object use = item[py::int_(0)], folder = item[py::int_(1)];
        datas[use] = noted([&] { return name("load_all_files")(folder); },
                           [&] { return msgf("1004", use, folder); });
    }
    write_step_file(path, datas);
}

}  // namespace

void register_load(ClassBuilder& flow) {
    flow.def("do_load_datas", &do_load_datas,
             "Step 1: loads the data sets of every data use from its folder into `datas` (step file\n"
             "1_datas.pkl).");
}

}  // namespace quorvex::brevant
