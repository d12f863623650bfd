// Monotonicity suggestions of a table on a pool of worker processes, with a
// progress thread counting the variables the workers report on a queue.
#include <algorithm>
#include <vector>

#include "Bins/bins.hpp"
#include "Bins/mono.hpp"
#include "common/binning_args.hpp"
#include "common/pool.hpp"
#include "common/target.hpp"

namespace quorvex::bins {

namespace {

constexpr double kProgressPause = 2.0;  // seconds between two looks at an empty queue

// Every argument is judged before the pool starts (mappings, category orders, the training table's
// columns, target coding, weights, special values), so a bad setting raises before any worker
// runs.
py::dict mono_suggest_mp(const SuggestSettings& s, py::object cores) {
    // A cores of None becomes the default count, one fewer than the processors.
    cores = cores_or_default(cores, "cores");
    require_suggest_mappings(s);
    check_category_orders(s.order_cate_vars, "order_cate_vars", PyExc_TypeError);
    py::object columns = training_table(s).attr("columns");
    require_y_label(s.y_label);
    require_call_weights(s.w_dats, "w_dats");
    require_spec_values(columns, s.spec_value, s.default_spec_value, "1047");
    // One report is expected per training column, so the progress thread counts up to that number,
    // looking again after kProgressPause seconds whenever the queue is empty.
    PoolRun run{cores, service("Pool"), service("Manager"), service("threading"), true,
                static_cast<py::ssize_t>(py::len(columns)), kProgressPause};
    run.one_blas_thread = true;  // the shape fits' algebra, one thread per worker
    return run_pool_by_label(
        run,
        [&](const py::object& queue) {
            py::object worker = service("_x1MonoSuggest");
            std::vector<PoolTask> tasks;
            for (py::handle c : columns) {
                py::object column = py::reinterpret_borrow<py::object>(c);
                // worker_args gives the worker's first ten arguments; the queue appended next
                // becomes its eleventh, q_info, on which it reports.
                py::list all(worker_args(s, column));
                all.append(queue);
                // Each task carries its column as its label, so the result mapping is keyed by
                // column.
                tasks.push_back({column, worker, py::tuple(all)});
            }
            return tasks;
        },
        [](const py::object& column) { return msgf("1047", column); });
}

}  // namespace

void register_mono_mp(py::module_& m) {
    m.def(
        "MonoSuggest_mp",
        [](py::object X_dats, py::object y_dats, py::object w_dats, py::object train_name, py::object spec_value,
           py::object default_spec_value, py::object order_cate_vars, py::object unorder_cate_vars,
           py::object no_wild_treat, py::object default_no_wild_treat, py::object y_label, py::object cores) {
            // The braces fill SuggestSettings by position, so their order must follow the struct's
            // field order exactly.
            return mono_suggest_mp({X_dats, y_dats, w_dats, train_name, spec_value, default_spec_value,
                                    order_cate_vars, unorder_cate_vars, no_wild_treat, default_no_wild_treat, y_label},
                                   cores);
        },
        "X_dats"_a, "y_dats"_a, "w_dats"_a = py::none(), "train_name"_a = "train", "spec_value"_a = py::dict(),
        "default_spec_value"_a = py::list(), "order_cate_vars"_a = py::dict(), "unorder_cate_vars"_a = py::dict(),
        "no_wild_treat"_a = py::none(), "default_no_wild_treat"_a = py::none(), "y_label"_a = py::none(),
        "cores"_a = py::none(),
        "MonoSuggest's result (the same suggestions, in column order) from a pool of `cores` worker\n"
        "processes (None: one fewer than the processors).");
}

}  // namespace quorvex::bins
