// WOE transformation: every value of a column replaced by the WOE of its bin,
// read from the variable's statistics table (one variable, then a table in one
// process or over a pool).
#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>

#include "Bins/bins.hpp"
#include "common/labels.hpp"
#include "common/pool.hpp"
#include "core/binstats.hpp"

namespace quorvex::bins {

namespace {

// The bins the cutter returned, put back on the rows they came from: a bin
// equal to a row's bin goes to the first such row not yet given one; the
// widened outer bins (equal to no row) go to the unmatched rows in sort-key
// order, which widening keeps. Returns the bin the cutter added for missing
// values, or None.
py::object place_cut_bins(std::vector<py::object>& cells, py::handle returned) {
    std::vector<py::object> cut;
    for (py::handle b : returned) cut.push_back(py::reinterpret_borrow<py::object>(b));
    // Rows by bin key, in row order; each list is used up from its front.
    py::dict rows_of;
    for (std::size_t r = 0; r < cells.size(); ++r) {
        py::object key = labels::bin_key(cells[r]);
        if (key.is_none()) continue;
        if (!rows_of.contains(key)) rows_of[key] = py::list();
        py::list(rows_of[key]).append(r);
    }
    std::unordered_map<PyObject*, std::size_t> used;  // key's rows list -> rows taken from it
    std::vector<bool> row_taken(cells.size(), false);
    std::vector<py::object> widened;
    py::object added = py::none();
    for (const auto& b : cut) {
        py::object key = labels::bin_key(b);
        py::object rows = key.is_none() ? py::object(py::none()) : rows_of.attr("get")(key);
        if (!rows.is_none()) {
            std::size_t& taken = used[rows.ptr()];
            if (taken < py::len(rows)) {
                const auto r = py::list(rows)[taken++].cast<std::size_t>();
                row_taken[r] = true;
                cells[r] = own_bin(b);
                continue;
            }
        }
        if (cut.size() > cells.size() && added.is_none() && py::bool_(name("_is_spec_bin")(b))) {
            added = b;
        } else {
            widened.push_back(b);
        }
    }
    std::vector<std::size_t> order = order_by_sort_label(widened);
    std::size_t next = 0;
    for (std::size_t r = 0; r < cells.size() && next < order.size(); ++r) {
        if (!row_taken[r]) cells[r] = own_bin(widened[order[next++]]);
    }
    return added;
}

py::tuple x1_trans_woe_value(py::object x, py::object bins_stat) {
    py::object bins_key = msg("Bins");
    py::object work = bins_stat.attr("copy")();
    std::vector<py::object> cells;
    for (py::handle b : work[bins_key]) cells.push_back(own_bin(b));
    auto cells_list = [&] {
        py::list l;
        for (const auto& c : cells) l.append(c);
        return l;
    };

    RowGroups groups;
    std::vector<py::str> override_text;  // per group: the merged bin's text, or empty
    if (py::bool_(name("is_cate_bins")(cells_list()))) {
        groups = group_categories(x, cells_list());
    } else {
        std::vector<std::size_t> order = order_by_sort_label(cells);
        std::vector<py::object> sorted;
        py::list positions;
        for (std::size_t p : order) {
            sorted.push_back(cells[p]);
            positions.append(p);
        }
        cells = std::move(sorted);
        work = work.attr("iloc")[positions];
        CutRows cut = cut_rows(x, cells_list(), "x");
        groups = std::move(cut.groups);
        if (cut.changed) {
            py::object added = place_cut_bins(cells, cut.bins);
            if (!added.is_none()) {
                // The missing values join the bin with the highest event rate.
                ArrayF64 rates = as_f64(work[msg("Event rate")], "the event rates of bins_stat");
                std::size_t absorbing = 0;
                double top = -std::numeric_limits<double>::infinity();
                for (py::ssize_t r = 0; r < rates.size(); ++r) {
                    if (rates.at(r) > top) {
                        top = rates.at(r);
                        absorbing = static_cast<std::size_t>(r);
                    }
                }
                py::object taker = cells[absorbing];
                py::list merged;
                if (py::isinstance<py::list>(taker)) {
                    for (py::handle member : taker) merged.append(member);
                } else {
                    merged.append(taker);
                }
                merged.append(added);
                cells[absorbing] = merged;
                py::str merged_text = bin_text(merged);
                for (std::size_t k = 0; k < groups.bins.size(); ++k) {
                    if (labels::eq_bin(groups.bins[k], taker) || labels::eq_bin(groups.bins[k], added))
                        groups.texts[k] = merged_text;
                }
            }
        }
    }
    work[bins_key] = pandas().attr("Series")(cells_list(), "index"_a = work.attr("index"), "dtype"_a = "object");

    // WOE by bin text.
    ArrayF64 woe = as_f64(work[py::str("woe")], "the woe column of bins_stat");
    std::unordered_map<std::string, double> by_text;
    for (std::size_t r = 0; r < cells.size(); ++r) by_text.emplace(std::string(bin_text(cells[r])), woe.at(r));
    std::vector<double> table;
    std::vector<bool> unknown(groups.texts.size(), false);
    bool any_unknown = false;
    for (std::size_t k = 0; k < groups.texts.size(); ++k) {
        auto it = by_text.find(std::string(groups.texts[k]));
        unknown[k] = it == by_text.end();
        any_unknown = any_unknown || unknown[k];
        table.push_back(unknown[k] ? std::numeric_limits<double>::quiet_NaN() : it->second);
    }
    if (any_unknown) {
        // The first row whose bin has no WOE names it (a group may hold no row).
        for (std::int64_t code : groups.codes) {
            if (code >= 0 && unknown[static_cast<std::size_t>(code)]) {
                PyErr_SetObject(PyExc_KeyError, groups.texts[static_cast<std::size_t>(code)].ptr());
                throw py::error_already_set();
            }
        }
    }
    ArrayF64 values(groups.codes.size());
    {
        py::gil_scoped_release free;
        core::gather(groups.codes.data(), groups.codes.size(), table.data(), values.mutable_data());
    }
    py::object column = pandas().attr("Series")(values, "index"_a = x.attr("index"), "name"_a = x.attr("name"),
                                                "copy"_a = false);
    return py::make_tuple(column, work);
}

// The WOE column of a worker's result (column, table) through shared memory:
// taken when it is a plain float64 Series over the rows of X (its index
// identical to X's, no attrs, the default flags); the caller builds it again
// over the slot, with X's index and the column's name. The
// table comes back only when it is kept (`sync`).
SharedColumn woe_columns(py::object index, py::ssize_t rows, bool sync) {
    SharedColumn shared;
    shared.length = rows;
    shared.store = [index, sync](std::size_t, const py::object& result,
                           py::array_t<double> slot) -> std::optional<py::object> {
        if (!py::isinstance<py::tuple>(result) || py::len(result) != 2) return std::nullopt;
        py::object column = py::tuple(result)[0];
        if (!py::type::of(column).is(pandas().attr("Series"))) return std::nullopt;
        if (!py::object(column.attr("dtype")).equal(py::dtype::of<double>())) return std::nullopt;
        if (static_cast<py::ssize_t>(py::len(column)) != slot.size()) return std::nullopt;
        if (!py::bool_(column.attr("index").attr("identical")(index))) return std::nullopt;
        if (py::len(column.attr("attrs")) != 0 || !py::bool_(column.attr("flags").attr("allows_duplicate_labels")))
            return std::nullopt;
        numpy().attr("copyto")(slot, column.attr("to_numpy")());
        return py::object(py::make_tuple(column.attr("name"), sync ? py::object(py::tuple(result)[1]) : py::none()));
    };
    shared.rebuild = [index](std::size_t, const py::object& rest, py::array_t<double> slot) -> py::object {
        py::tuple parts(rest);
        py::object column = pandas().attr("Series")(slot, "index"_a = index, "name"_a = parts[0], "copy"_a = false);
        return py::make_tuple(column, parts[1]);
    };
    return shared;
}

py::object join_columns(const py::dict& columns) { return pandas().attr("concat")(columns, "axis"_a = 1); }

py::object trans_woe_value(py::object X, py::object bins_stats, py::object sync_bins) {
    py::dict columns;
    py::list keys(bins_stats.attr("keys")());
    bool sync = py::bool_(sync_bins);
    for (py::handle i : keys) {
        py::tuple made = noted([&] { return py::tuple(name("_x1trans_woe_value")(X[i], bins_stats[i])); },
                               [&] { return msgf("1045", i); });
        columns[i] = made[0];
        if (sync) bins_stats[i] = made[1];
    }
    return join_columns(columns);
}

py::object trans_woe_value_mp(py::object X, py::object bins_stats, py::object sync_bins, py::object cores) {
    if (cores.is_none()) cores = py::int_(std::max<std::size_t>(1, processor_count() - 1));
    py::dict columns;
    py::list keys(bins_stats.attr("keys")());
    bool sync = py::bool_(sync_bins);
    // A pool without a progress line; each WOE column comes back through
    // shared memory where the workers inherit the tasks.
    PoolRun run{cores, name("Pool"), name("Manager"), name("threading")};
    py::object index = X.attr("index");
    run.shared_column = woe_columns(index, static_cast<py::ssize_t>(py::len(index)), sync);
    run_pool(
        run,
        [&](const py::object&) {
            py::object worker = name("_x1trans_woe_value");
            std::vector<PoolTask> tasks;
            for (py::handle i : keys)
                tasks.push_back({py::reinterpret_borrow<py::object>(i), worker, py::make_tuple(X[i], bins_stats[i])});
            return tasks;
        },
        [&](std::size_t k, const py::object& result) {
            py::tuple made(result);
            columns[keys[k]] = made[0];
            if (sync) bins_stats[keys[k]] = made[1];
        },
        [](const py::object& i) { return msgf("1045", i); });
    return join_columns(columns);
}

}  // namespace

void register_woe(py::module_& m) {
    m.def("_x1trans_woe_value", &x1_trans_woe_value, "x"_a, "bins_stat"_a,
          "The WOE of every value of one column and the statistics table adapted to it\n"
          "(outer bins widened, missing values merged into the highest event rate bin).");
    m.def("trans_woe_value", &trans_woe_value, "X"_a, "bins_stats"_a, "sync_bins"_a = true,
          "The WOE table of a data set: a DataFrame on X's rows with one column per variable of\n"
          "bins_stats (variable -> statistics table, as get_bins_stats makes it), in its order, each\n"
          "value replaced by the WOE of its bin. Values beyond the outer intervals take the outer bins'\n"
          "WOE, missing values without a bin that of the bin of highest event rate; with sync_bins the\n"
          "tables in bins_stats are replaced by the ones adapted to X. A value in no bin is a KeyError;\n"
          "an error gets a note naming the variable.");
    m.def("trans_woe_value_mp", &trans_woe_value_mp, "X"_a, "bins_stats"_a, "sync_bins"_a = true,
          "cores"_a = py::none(),
          "trans_woe_value's result from a pool of `cores` worker processes (None: one fewer than the\n"
          "processors).");
}

}  // namespace quorvex::bins
