// Texts of the optimal-binning drivers (one variable, a table, a pool).
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable bins_optbin{
    {"3200", "%s holds no data set named %s; its data sets are %s"},
    {"3201", "%s must be a DataFrame or a mapping data name -> DataFrame, got %s"},
    {"3202", "x_dats is a %s but y_dats is a %s: give both as mappings data name -> Series or both as one Series"},
};
}  // namespace
}  // namespace quorvex::glosset
