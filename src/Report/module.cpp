// quorvex.Report: styled Excel tables (title, header fills, number formats,
// colour scales, fitted widths), grids of such tables on one sheet, and the
// report sheet writers built on them.
#include "Report/sheet_writers.hpp"
#include "common/arguments.hpp"

QUORVEX_MODULE(Report, m) {
    m.doc() = "Styled Excel tables, table grids and the report sheet writers.";
    quorvex::report::bind_services(m);
    quorvex::bind_messages();
    // The defaults must be read before the functions that carry them are defined.
    quorvex::report::read_load_defaults();
    quorvex::report::register_styled_table(m);
    quorvex::report::register_auto_fit(m);
    quorvex::report::register_table_grid(m);
    quorvex::report::register_merge_desc(m);
    quorvex::report::register_write_reg(m);
    quorvex::report::register_write_y_stat(m);
    quorvex::report::register_write_feature_select(m);
    quorvex::report::register_write_card(m);
    quorvex::report::register_write_performance(m);
    quorvex::guard_arguments(m);  // last: every function and method is defined
}
