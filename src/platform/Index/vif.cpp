// VIF: the variance inflation factor of every column of a table.
#include "core/correlation.hpp"
#include "platform/Index/index.hpp"
#include "stepwise/frames.hpp"

namespace quorvex::index {

namespace {

py::object vif(py::handle X) {
    stepwise::FrameBlock block = stepwise::frame_block(X, "X");
    std::vector<double> factors;
    {
        // The GIL is released only while the C++ computation runs; building the NumPy array and
        // the DataFrame after the block needs it again.
        py::gil_scoped_release free;
        core::Correlations corr(block.data(), block.rows, block.cols);
        // `all` holds every column index from 0 to cols-1, so one factor comes back per column in
        // table order, matching `block.columns` used as the index.
        std::vector<std::size_t> all(block.cols);
        for (std::size_t j = 0; j < block.cols; ++j) all[j] = j;
        // When `corr` reports itself complete, core::vif is used; otherwise
        // core::vif_complete_rows is used, which per the docstring leaves out rows with a missing
        // value.
        factors = corr.complete() ? core::vif(corr, all) : core::vif_complete_rows(corr, all);
    }
    py::array_t<double> values(static_cast<py::ssize_t>(factors.size()), factors.data());
    py::dict data;
    data["VIF Factor"] = values;
    return pandas().attr("DataFrame")(data, "index"_a = block.columns);
}

}  // namespace

void register_vif(py::module_& m) {
    m.def("VIF", &vif, "X"_a,
          "VIF(X): a DataFrame indexed by the columns of X, in order, whose column\n"
          "\"VIF Factor\" holds each column's variance inflation factor: the diagonal of\n"
          "the inverse of the Pearson correlation matrix (each column regressed on the\n"
          "others with an intercept). Rows with a missing value are left out. One\n"
          "column gives 1.0; a constant column gives NaN for every column, a singular\n"
          "(collinear) table +inf for every column.");
}

}  // namespace quorvex::index
