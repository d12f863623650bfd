// Texts of the performance service: the columns of its score-band tables and
// the errors of perf_summary.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable performance{
    // Columns of a band table, in their order.
    {"3240", "Total"},
    {"3241", "Events"},
    {"3242", "Non-events"},
    {"3243", "Cumulative total"},
    {"3244", "Cumulative events"},
    {"3245", "Cumulative non-events"},
    {"3246", "Share of total"},
    {"3247", "Share of events"},
    {"3248", "Share of non-events"},
    {"3249", "Cumulative share of total"},
    {"3250", "Cumulative share of events"},
    {"3251", "Cumulative share of non-events"},
    {"3252", "Band event rate"},
    {"3253", "Cumulative event rate"},
    {"3254", "Band odds"},
    {"3255", "Cumulative odds"},
    {"3256", "Cumulative lift"},
    // The index of a band table: the band's score interval.
    {"3257", "Score band"},
    // Errors.
    {"3258", "datas must be a mapping of data-set name -> (target, score, weight or None), got %s"},
    {"3259", "data set %r must be a triple (target, score, weight or None), got %s"},
    {"3260", "cut_data_name %r is not a data set of datas; the data sets are %s"},
    {"3261", "%s must be a share of the weight above 0, or None, got %r"},
    {"3262", "thin_head must be a whole number of 0 or more, or None, got %r"},
    {"3263", "lift must be None or a sequence of percentages above 0 and at most 100, got %r"},
    {"3264", "y_label must be None or a mapping with the keys 'unevent' and 'event', got %r"},
    {"3265", "in data set %r"},
};
}  // namespace
}  // namespace quorvex::glosset
