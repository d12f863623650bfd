// Texts of the category encoding and category-set functions.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable category{
    {"3040", "a column of category values must be one-dimensional, not of shape %s"},
    {"3041", "the code interval %s needs two finite bounds"},
    {"3042", "an empty text is no bin label: %s"},
    {"3043", "unordered categories are coded by their event rate, so the target y is required"},
    {"3044",
     "the no-wildcard treatment %r gives the wildcard %r the code of another category, but there is "
     "no category: the data hold no value besides special and missing values, or order_list is empty"},
    // The merge share of cate_to_num (Category: cate_to_num).
    {"4960", "unorder_combine_thv must be None (no merging) or a number, the share of the rows below which a "
             "category merges into the wildcard, got %s"},
};
}  // namespace
}  // namespace quorvex::glosset
