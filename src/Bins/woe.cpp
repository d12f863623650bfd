// WOE transformation: every value of a column replaced by the WOE of its bin,
// read from the variable's statistics table (one variable, then a table in one
// process or over a pool).
#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>

#include "Bins/bins.hpp"
#include "common/bin_match.hpp"
#include "common/kinds.hpp"
#include "common/labels.hpp"
#include "common/pool.hpp"
#include "core/binstats.hpp"
#include "core/parallel.hpp"

namespace quorvex::bins {

namespace {

// The variable of a column as messages name it: its name, else "x".
py::str variable_shown(const py::object& x) {
    py::object name = attr_or(x, "name", py::none());
    return name.is_none() ? py::str("x") : py::repr(name);
}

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
        if (cut.size() > cells.size() && added.is_none() && py::bool_(service("_is_spec_bin")(b))) {
            added = b;
        } else {
            widened.push_back(b);
        }
    }
    // The rows left in sort-key order too: linked bins may stand against it.
    std::vector<std::size_t> order = order_by_sort_label(widened);
    std::vector<std::size_t> left;
    std::vector<py::object> left_bins;
    for (std::size_t r = 0; r < cells.size(); ++r) {
        if (row_taken[r]) continue;
        left.push_back(r);
        left_bins.push_back(cells[r]);
    }
    const std::vector<std::size_t> left_order = order_by_sort_label(left_bins);
    for (std::size_t q = 0; q < left_order.size() && q < order.size(); ++q)
        cells[left[left_order[q]]] = own_bin(widened[order[q]]);
    return added;
}

// The WOE of every row of one column, in three steps so that the rows of
// many columns can be filled on several threads:
//  1. the constructor reads the table and the column (interpreter lock held);
//  2. fill() writes the WOE of a piece of rows, touching no Python object;
//  3. finish() checks and completes the result (lock held): it raises what
//     the transformation raises, in the order it raises it, and returns the
//     table adapted to the column when it was asked for.
// A numeric column, while cut_by_bins is Cutter's own, is matched in step 2
// (common/bin_match's PreparedMatch); its WOE per bin is then known only
// from the table as adapted in step 3, so step 2 works with the WOE of the
// bins as they stand, and step 3 fills the rows again in the rare case that
// adapting the table gave a bin another WOE. Every other column gets its
// bins in step 1.
class WoeColumn {
  public:
    WoeColumn(const py::object& x, const py::object& bins_stat, bool keep_table)
        : x_(x), bins_stat_(bins_stat), keep_table_(keep_table) {
        bins_key_ = msg("Bins");
        table_ = keep_table ? bins_stat.attr("copy")() : bins_stat;
        for (py::handle b : table_[bins_key_]) cells_.push_back(own_bin(b));
        matching::require_sound_bins(cells_list(), variable_shown(x));
        order_.resize(cells_.size());
        for (std::size_t r = 0; r < order_.size(); ++r) order_[r] = r;
        if (py::bool_(service("is_cate_bins")(cells_list()))) {
            // A row without a bin (None: the categories no bin held when the
            // table was made) holds no category: a value that only it could
            // take is a category no bin holds.
            py::list held;
            for (const auto& c : cells_)
                if (!c.is_none()) held.append(c);
            RowGroups groups = group_categories(x, held);
            codes_ = std::move(groups.codes);
            code_bins_ = std::move(groups.bins);
            texts_ = std::move(groups.texts);
            adapt(false, py::none());  // the table's combine bins, lists of its own
            settle_woe();
            return;
        }
        // Bins linked by a value across runs of equal keys keep the table's
        // order, in which the bin that counted the value stands first.
        order_ = order_by_sort_label_linked(cells_);
        std::vector<py::object> sorted;
        py::list positions;
        for (std::size_t p : order_) {
            sorted.push_back(cells_[p]);
            positions.append(p);
        }
        cells_ = std::move(sorted);
        if (keep_table_) table_ = table_.attr("iloc")[positions];
        if (originals().service_own("cut_by_bins")) {
            match_.emplace(x, cells_list(), "x", true);  // checked above, in list order
            guess_woe();
            return;
        }
        CutRows cut = cut_rows(x, cells_list(), "x");
        codes_ = std::move(cut.groups.codes);
        code_bins_ = std::move(cut.groups.bins);
        texts_ = std::move(cut.groups.texts);
        adapt(cut.changed, cut.bins);
        settle_woe();
    }

    std::size_t size() const { return match_ ? match_->size() : codes_.size(); }

    // The WOE of rows [from, to) into out[from..to).
    matching::MatchedPiece fill(std::size_t from, std::size_t to, double* out) const {
        if (match_) return match_->rows(from, to, nullptr, &woe_, out + from);
        core::gather(codes_.data() + from, to - from, woe_.data(), out + from);
        return {};
    }

    // pieces[k]: what fill() gave for the rows from starts[k] on. Returns the
    // adapted table (None when it was not asked for).
    py::object finish(const std::vector<matching::MatchedPiece>& pieces, const std::vector<std::size_t>& starts,
                      double* out) {
        if (match_) {
            match_->finish(pieces, starts);  // a value no bin takes
            const std::vector<double> guessed = std::move(woe_);
            code_bins_.clear();
            texts_.clear();
            for (py::handle b : match_->bins()) {
                code_bins_.push_back(py::reinterpret_borrow<py::object>(b));
                texts_.push_back(bin_text(b));
            }
            adapt(match_->changed(), match_->bins());
            settle_woe();
            if (any_unknown()) {
                codes_ = std::vector<std::int64_t>(size());
                {
                    py::gil_scoped_release free;
                    match_->rows(0, size(), codes_.data(), nullptr, nullptr);
                }
                check_known();
            }
            if (!same_values(guessed, woe_)) {
                py::gil_scoped_release free;
                match_->rows(0, size(), nullptr, &woe_, out);
            }
        } else if (any_unknown()) {
            check_known();
        }
        return keep_table_ ? table_ : py::object(py::none());
    }

  private:
    py::list cells_list() const {
        py::list l;
        for (const auto& c : cells_) l.append(c);
        return l;
    }

    // The bins after cutting: widened bins back in their rows, and the bin
    // added for missing values merged into the one with the highest event
    // rate; then the table's bins column when the table is kept.
    void adapt(bool changed, const py::object& returned) {
        if (changed) {
            py::object added = place_cut_bins(cells_, returned);
            if (!added.is_none()) {
                ArrayF64 rates = as_f64(bins_stat_[msg("Event rate")], "the event rates of bins_stat");
                const std::size_t absorbing = highest(rates);
                py::object taker = cells_[absorbing];
                py::list merged;
                if (py::isinstance<py::list>(taker)) {
                    for (py::handle member : taker) merged.append(member);
                } else {
                    merged.append(taker);
                }
                merged.append(added);
                cells_[absorbing] = merged;
                py::str merged_text = bin_text(merged);
                for (std::size_t k = 0; k < code_bins_.size(); ++k) {
                    if (labels::eq_bin(code_bins_[k], taker) || labels::eq_bin(code_bins_[k], added))
                        texts_[k] = merged_text;
                }
            }
        }
        if (keep_table_)
            table_[bins_key_] =
                pandas().attr("Series")(cells_list(), "index"_a = table_.attr("index"), "dtype"_a = "object");
    }

    // The first row, in the working order, with the highest event rate.
    std::size_t highest(const ArrayF64& rates) const {
        std::size_t absorbing = 0;
        double top = -std::numeric_limits<double>::infinity();
        for (std::size_t r = 0; r < order_.size(); ++r) {
            const double rate = rates.at(static_cast<py::ssize_t>(order_[r]));
            if (rate > top) {
                top = rate;
                absorbing = r;
            }
        }
        return absorbing;
    }

    // The WOE of every code, by its bin text (the first row of a text gives it).
    void settle_woe() {
        ArrayF64 woe = as_f64(bins_stat_[py::str("woe")], "the woe column of bins_stat");
        std::unordered_map<std::string, double> by_text;
        for (std::size_t r = 0; r < cells_.size(); ++r)
            if (!cells_[r].is_none())
                by_text.emplace(std::string(bin_text(cells_[r])), woe.at(static_cast<py::ssize_t>(order_[r])));
        woe_.clear();
        unknown_.clear();
        for (const py::str& text : texts_) {
            auto it = by_text.find(std::string(text));
            unknown_.push_back(it == by_text.end());
            woe_.push_back(it == by_text.end() ? std::numeric_limits<double>::quiet_NaN() : it->second);
        }
    }

    // The WOE of the bins as they stand, before the column has been seen:
    // each listed bin's own row, and for the "{None}" that cutting adds for
    // missing values no bin takes, the row with the highest event rate. What
    // cannot be read now is left for finish() to raise.
    void guess_woe() {
        woe_.assign(py::len(match_->listed_bins()) + 1, std::numeric_limits<double>::quiet_NaN());
        quietly([&] {
            ArrayF64 woe = as_f64(bins_stat_[py::str("woe")], "the woe column of bins_stat");
            std::unordered_map<std::string, double> by_text;
            for (std::size_t r = 0; r < cells_.size(); ++r)
                by_text.emplace(std::string(bin_text(cells_[r])), woe.at(static_cast<py::ssize_t>(order_[r])));
            std::size_t q = 0;
            for (py::handle b : match_->listed_bins()) {
                auto it = by_text.find(std::string(bin_text(b)));
                if (it != by_text.end()) woe_[q] = it->second;
                ++q;
            }
            if (py::bool_(bins_stat_.attr("__contains__")(msg("Event rate")))) {
                ArrayF64 rates = as_f64(bins_stat_[msg("Event rate")], "the event rates of bins_stat");
                woe_.back() = woe.at(static_cast<py::ssize_t>(order_[highest(rates)]));
            }
        });
    }

    bool any_unknown() const { return std::find(unknown_.begin(), unknown_.end(), 1) != unknown_.end(); }

    // The KeyError of the first row whose bin text has no row: for a
    // category that no bin holds, naming the variable and the value.
    void check_known() const {
        for (std::size_t i = 0; i < codes_.size(); ++i) {
            const std::int64_t c = codes_[i];
            if (c < 0 || !unknown_[static_cast<std::size_t>(c)]) continue;
            py::object key = texts_[static_cast<std::size_t>(c)];
            if (code_bins_[static_cast<std::size_t>(c)].is_none())
                key = msgf("4202", x_.attr("name"), py::repr(x_.attr("iloc")[py::int_(i)]));
            PyErr_SetObject(PyExc_KeyError, key.ptr());
            throw py::error_already_set();
        }
    }

    static bool same_values(const std::vector<double>& a, const std::vector<double>& b) {
        if (a.size() < b.size()) return false;
        for (std::size_t k = 0; k < b.size(); ++k)
            if (std::memcmp(&a[k], &b[k], sizeof(double)) != 0) return false;
        return true;
    }

    py::object x_, bins_stat_, bins_key_, table_;
    bool keep_table_;
    std::vector<py::object> cells_;   // the table's bins in the working order
    std::vector<std::size_t> order_;  // row of the table of each working row
    std::optional<matching::PreparedMatch> match_;
    std::vector<std::int64_t> codes_;   // per row, its code (when not matched in fill)
    std::vector<py::object> code_bins_;  // per code, its bin
    std::vector<py::str> texts_;         // per code, its bin text
    std::vector<double> woe_;            // per code, its WOE
    std::vector<char> unknown_;          // per code, a bin text without a row
};

// Rows of a column matched as one piece of work.
constexpr std::size_t kPieceRows = std::size_t{1} << 18;

// Fills the WOE of the rows of several columns, in pieces on a few threads,
// outs[k] receiving column k; returns each column's pieces and their starts.
void fill_columns(const std::vector<WoeColumn*>& columns, const std::vector<double*>& outs,
                  std::vector<std::vector<matching::MatchedPiece>>& pieces,
                  std::vector<std::vector<std::size_t>>& starts) {
    struct Task {
        std::size_t column, piece, from, to;
    };
    std::vector<Task> tasks;
    pieces.assign(columns.size(), {});
    starts.assign(columns.size(), {});
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const std::size_t n = columns[k]->size();
        for (std::size_t from = 0; from < n || from == 0; from += kPieceRows) {
            tasks.push_back({k, starts[k].size(), from, std::min(n, from + kPieceRows)});
            starts[k].push_back(from);
            if (n == 0) break;
        }
        pieces[k].resize(starts[k].size());
    }
    // A thread for every piece of full size at most: small tables stay on the caller's thread.
    std::size_t rows = 0;
    for (const WoeColumn* c : columns) rows += c->size();
    const std::size_t threads = core::thread_count(rows / kPieceRows, processor_count());
    py::gil_scoped_release free;
    core::parallel_for(tasks.size(), threads, [&](std::size_t t) {
        const Task& task = tasks[t];
        pieces[task.column][task.piece] = columns[task.column]->fill(task.from, task.to, outs[task.column]);
    });
}

// ValueError when a variable's statistics table has no rows (that of a data
// set without rows, an empty month or slice): no bin, so no WOE for any
// value. variable() names the variable, asked for only then.
template <class Variable>
void require_table_rows(const py::object& bins_stat, Variable variable) {
    if (is_frame(bins_stat) && py::len(bins_stat) == 0) raise(PyExc_ValueError, msgf("4501", py::repr(variable())));
}

// Every table of bins_stats a DataFrame with rows, checked before any
// variable is transformed, while the one-variable transformation is the
// module's own (one put in its place takes what it takes); the error carries
// the note naming the variable, as one raised while transforming it does.
void require_tables_rows(const py::object& bins_stats, const py::list& keys) {
    if (!originals().service_own("_x1trans_woe_value")) return;
    for (py::handle i : keys)
        noted(
            [&] {
                py::object table = bins_stats[i];
                require_stats_table(table, i);
                require_table_rows(table, [&] { return py::reinterpret_borrow<py::object>(i); });
            },
            [&] { return msgf("1045", i); });
}

py::tuple x1_trans_woe_value(py::object x, py::object bins_stat) {
    require_table_rows(bins_stat, [&] { return attr_or(x, "name", py::none()); });
    WoeColumn column(x, bins_stat, true);
    ArrayF64 values(static_cast<py::ssize_t>(column.size()));
    std::vector<std::vector<matching::MatchedPiece>> pieces;
    std::vector<std::vector<std::size_t>> starts;
    fill_columns({&column}, {values.mutable_data()}, pieces, starts);
    py::object table = column.finish(pieces[0], starts[0], values.mutable_data());
    py::object woe = pandas().attr("Series")(values, "index"_a = x.attr("index"), "name"_a = x.attr("name"),
                                             "copy"_a = false);
    return py::make_tuple(woe, table);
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

// The WOE columns side by side; without a variable, a table of X's rows and
// no column.
py::object join_columns(const py::dict& columns, const py::object& X) {
    if (columns.empty()) return pandas().attr("DataFrame")("index"_a = attr_or(X, "index", py::none()));
    return pandas().attr("concat")(columns, "axis"_a = 1);
}

}  // namespace

void require_stats_table(const py::object& bins_stat, py::handle variable) {
    if (!is_frame(bins_stat)) raise(PyExc_TypeError, msgf("4914", py::repr(variable), py::repr(bins_stat)));
}

py::list variables_of(const py::object& bins_stats) {
    if (!is_mapping(bins_stats)) raise(PyExc_TypeError, msgf("4910", py::repr(bins_stats)));
    return py::list(bins_stats.attr("keys")());
}

namespace {

py::object trans_woe_value(py::object X, py::object bins_stats, py::object sync_bins) {
    py::dict columns;
    py::list keys = variables_of(bins_stats);
    bool sync = py::bool_(sync_bins);
    if (is_frame(X)) require_unique_columns(X, "X", keys);
    require_tables_rows(bins_stats, keys);
    // The table is filled in place only while the module still binds its own
    // one-variable transformation.
    const bool in_place = originals().service_own("_x1trans_woe_value") && is_frame(X) && py::len(keys) > 0 &&
                          py::bool_(X.attr("columns").attr("is_unique"));
    if (!in_place) {
        for (py::handle i : keys) {
            py::tuple made = noted([&] { return py::tuple(service("_x1trans_woe_value")(X[i], bins_stats[i])); },
                                   [&] { return msgf("1045", i); });
            columns[i] = made[0];
            if (sync) bins_stats[i] = made[1];
        }
        return join_columns(columns, X);
    }
    // Every variable's WOE straight into its column of the result, a few
    // variables at a time: each read in turn, their rows filled together on
    // a few threads, then each finished in turn. An error reaches the caller
    // as it would one variable after the other: after the write-backs of
    // the variables before it, before any of the variables after it.
    py::object index = X.attr("index");
    const auto rows = static_cast<py::ssize_t>(py::len(index));
    const auto width = static_cast<py::ssize_t>(py::len(keys));
    py::array_t<double, py::array::f_style> table(std::vector<py::ssize_t>{rows, width});
    constexpr std::size_t kBatch = 16;
    for (std::size_t first = 0; first < static_cast<std::size_t>(width); first += kBatch) {
        const std::size_t last = std::min<std::size_t>(first + kBatch, static_cast<std::size_t>(width));
        std::vector<std::unique_ptr<WoeColumn>> read;
        std::exception_ptr failed;
        for (std::size_t k = first; k < last && !failed; ++k) {
            py::object i = keys[k];
            failed = caught([&] {
                noted([&] { read.push_back(std::make_unique<WoeColumn>(X[i], bins_stats[i], sync)); },
                      [&] { return msgf("1045", i); });
            });
        }
        std::vector<WoeColumn*> columns;
        std::vector<double*> outs;
        for (std::size_t j = 0; j < read.size(); ++j) {
            columns.push_back(read[j].get());
            outs.push_back(table.mutable_data() + static_cast<py::ssize_t>(first + j) * rows);
        }
        std::vector<std::vector<matching::MatchedPiece>> pieces;
        std::vector<std::vector<std::size_t>> starts;
        fill_columns(columns, outs, pieces, starts);
        for (std::size_t j = 0; j < read.size(); ++j) {
            py::object i = keys[first + j];
            py::object kept = noted([&] { return read[j]->finish(pieces[j], starts[j], outs[j]); },
                                    [&] { return msgf("1045", i); });
            if (sync) bins_stats[i] = kept;
        }
        if (failed) std::rethrow_exception(failed);
    }
    py::object pd = pandas();
    return pd.attr("DataFrame")(table, "index"_a = index, "columns"_a = pd.attr("Index")(keys), "copy"_a = false);
}

py::object trans_woe_value_mp(py::object X, py::object bins_stats, py::object sync_bins, py::object cores) {
    cores = cores_or_default(cores, "cores");
    py::dict columns;
    py::list keys = variables_of(bins_stats);
    bool sync = py::bool_(sync_bins);
    if (is_frame(X)) require_unique_columns(X, "X", keys);
    require_tables_rows(bins_stats, keys);
    if (keys.empty()) return join_columns(columns, X);
    // A pool without a progress line; each WOE column comes back through
    // shared memory where the workers inherit the tasks.
    PoolRun run{cores, service("Pool"), service("Manager"), service("threading")};
    py::object index = X.attr("index");
    run.shared_column = woe_columns(index, static_cast<py::ssize_t>(py::len(index)), sync);
    run_pool(
        run,
        [&](const py::object&) {
            py::object worker = service("_x1trans_woe_value");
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
    return join_columns(columns, X);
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
