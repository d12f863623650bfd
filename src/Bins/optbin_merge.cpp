// _x1Bin._spec_combine: special-value bins holding less than their share
// minimum are merged into another bin, chosen by the group's merge policy.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "Bins/optbin.hpp"
#include "common/labels.hpp"
#include "core/binstats.hpp"

namespace quorvex::bins {

namespace {

struct Row {
    py::object bin;
    double quantity, event, rate, distribution;
    bool special;
};

class MergeTable {
  public:
    MergeTable(std::vector<Row> rows, py::object listed) : rows_(std::move(rows)), listed_(std::move(listed)) {}

    const std::vector<Row>& rows() const { return rows_; }

    // The bin list the rows were cut by.
    const py::object& listed() const { return listed_; }

    // The row of a group label (a plain label equal to it), if any.
    std::optional<std::size_t> find(py::handle label) const {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (labels::eq_bin(rows_[i].bin, label)) return i;
        return std::nullopt;
    }

    // The row that takes `source` under the policy, or nullopt.
    std::optional<std::size_t> target(std::size_t source, const std::string& policy) const {
        const Row& src = rows_[source];
        std::optional<std::size_t> pick;
        auto other = [&](std::size_t i) { return !labels::eq_bin(rows_[i].bin, src.bin); };
        if (policy == "A" || policy == "a") {
            double least = 0;
            for (std::size_t i = 0; i < rows_.size(); ++i) {
                if (!other(i) || (policy == "a" && rows_[i].special)) continue;
                const double diff = std::fabs(rows_[i].rate - src.rate);
                if (std::isnan(diff)) continue;
                if (!pick || diff < least) pick = i, least = diff;
            }
        } else if (policy == "B" || policy == "S") {
            double top = 0;
            for (std::size_t i = 0; i < rows_.size(); ++i) {
                const double r = rows_[i].rate;
                if (!other(i) || std::isnan(r)) continue;
                if (!pick || (policy == "B" ? r > top : r < top)) pick = i, top = r;
            }
        } else if (policy == "F" || policy == "L" || policy == "M" || policy == "m") {
            std::vector<std::size_t> plain;
            for (std::size_t i = 0; i < rows_.size(); ++i)
                if (!rows_[i].special) plain.push_back(i);
            const std::size_t n = plain.size();
            if (n == 0) return std::nullopt;
            if (policy == "F") return plain.front();
            if (policy == "L") return plain.back();
            if (n % 2 == 1) return plain[(n - 1) / 2];
            const std::size_t k = n / 2 - 1;
            const double rk = rows_[plain[k]].rate, rk1 = rows_[plain[k + 1]].rate;
            const bool lower_first = policy == "M" ? rk > rk1 : rk < rk1;
            return plain[lower_first ? k : k + 1];
        }
        return pick;
    }

    // Merges the source row into the target row, in the target's place;
    // returns the merged row's new position.
    std::size_t merge(std::size_t target, std::size_t source) {
        Row& to = rows_[target];
        const Row from = rows_[source];
        py::list members;
        if (labels::is_combine(to.bin))
            for (py::handle m : to.bin) members.append(m);
        else
            members.append(to.bin);
        if (labels::is_combine(from.bin))
            for (py::handle m : from.bin) members.append(m);
        else
            members.append(from.bin);
        to.bin = members;
        to.quantity += from.quantity;
        to.event += from.event;
        to.distribution += from.distribution;
        to.rate = to.event / to.quantity;
        to.special = to.special && from.special;
        std::size_t at = target;
        std::vector<Row> kept;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (labels::eq_bin(rows_[i].bin, from.bin)) continue;
            if (i == target) at = kept.size();
            kept.push_back(std::move(rows_[i]));
        }
        rows_ = std::move(kept);
        return at;
    }

  private:
    std::vector<Row> rows_;
    py::object listed_;
};

// Whether every weight is 1 and every target 0 or 1, with the number of
// events; a loop per pair of cell types. The rows are checked a block at a
// time without a branch per row (so the loop vectorises), stopping after
// the first block that fails; with every target 0 or 1 the sum of the
// targets is the count of ones.
template <class W, class Y>
bool unit_rows_of(const W* w, const Y* y, std::size_t n, double& events) {
    constexpr std::size_t kBlock = 4096;
    std::size_t ones = 0;
    bool ok = true;
    for (std::size_t from = 0; from < n && ok; from += kBlock) {
        const std::size_t to = std::min(n, from + kBlock);
        bool bad = false;
        std::size_t hits = 0;
        for (std::size_t i = from; i < to; ++i) {
            bad |= (w[i] != W(1)) | ((y[i] != Y(0)) & (y[i] != Y(1)));
            hits += y[i] == Y(1);
        }
        ok = !bad;
        ones += hits;
    }
    if (ok) {
        events = static_cast<double>(ones);
        return true;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(y[i]);
    events = sum;
    return false;
}

}  // namespace

namespace {
struct KnownRows {
    NumberView w, y;
    std::size_t n;
    bool checked = false;  // whether the targets were looked at
    bool unit = false;     // every target 0 or 1
    double events = 0.0;
};
thread_local std::vector<KnownRows> known_rows;  // innermost last

KnownRows* known_for(const NumberView& w, const NumberView& y, std::size_t n) {
    for (KnownRows& k : known_rows)
        if (k.n == n && k.w.same_cells(w) && k.y.same_cells(y)) return &k;
    return nullptr;
}
}  // namespace

UnitRowsKnown::UnitRowsKnown(NumberView w, NumberView y, std::size_t n) {
    known_rows.push_back({std::move(w), std::move(y), n});
}

UnitRowsKnown::~UnitRowsKnown() { known_rows.pop_back(); }

bool unit_weights_known(const NumberView& w, const NumberView& y, std::size_t n) {
    return known_for(w, y, n) != nullptr;
}

void note_targets(const NumberView& w, const NumberView& y, std::size_t n, bool unit, double events) {
    if (KnownRows* k = known_for(w, y, n)) {
        k->checked = true;
        k->unit = unit;
        k->events = events;
    }
}

bool unit_rows_known(const NumberView& w, const NumberView& y, std::size_t n, double& events) {
    const KnownRows* k = known_for(w, y, n);
    if (!k || !k->checked || !k->unit) return false;
    events = k->events;
    return true;
}

bool unit_rows(const NumberView& w, const NumberView& y, std::size_t n, double& events) {
    if (unit_rows_known(w, y, n, events)) return true;
    const bool unit =
        w.visit([&](auto* wp) { return y.visit([&](auto* yp) { return unit_rows_of(wp, yp, n, events); }); });
    note_targets(w, y, n, unit, events);
    return unit;
}

namespace {

// The distinct values of a count's index as numbers in place; ints among
// floats held as objects as their doubles, where every int is its double
// (so that they compare as the values do). Nothing for any other index.
std::optional<NumberView> distinct_values(const py::object& index) {
    py::object cells = index.attr("to_numpy")();
    if (std::optional<NumberView> v = NumberView::in_place(cells)) return v;
    if (!numpy_kind_in(index.attr("dtype"), "O")) return std::nullopt;
    std::optional<ObjectNumbers> read;
    try {
        read = object_numbers(cells, "x");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError)) throw;
    }
    if (!read || !read->ints_are_doubles) return std::nullopt;
    return NumberView::in_place(read->real);
}

// The sums of every bin from the value counts the state holds (cnt_isv, and
// cnt_isvy for the event rows) rather than from the rows: with every weight
// 1 and every target 0 or 1 the sums are whole numbers, the same whichever
// way they are added, and each distinct value matches the bins as its rows
// do. The groups' codes are then per distinct value, not per row. False when
// the state does not suit it (the caller counts the rows).
bool sums_from_counts(const py::object& self, const py::object& x, const py::object& w, const py::object& y,
                      CutRows& cut, core::BinSums& sums) {
    if (!originals().service_own("cut_by_bins")) return false;
    py::object counts = attr_or(self, "cnt_isv", py::none()), events = attr_or(self, "cnt_isvy", py::none());
    if (!is_series(x) || !is_series(w) || !is_series(y) || !is_series(counts) || !is_series(events)) return false;
    py::object index = x.attr("index");
    if (!py::bool_(w.attr("index").attr("equals")(index)) || !py::bool_(y.attr("index").attr("equals")(index)))
        return false;
    py::object values = counts.attr("index");
    if (!values.attr("dtype").equal(x.attr("dtype"))) return false;
    auto wv = NumberView::in_place(w.attr("to_numpy")()), yv = NumberView::in_place(y.attr("to_numpy")());
    auto cv = NumberView::in_place(counts.attr("to_numpy")()), ev = NumberView::in_place(events.attr("to_numpy")());
    auto ci = distinct_values(values), ei = distinct_values(events.attr("index"));
    if (!wv || !yv || !cv || !ev || !ci || !ei) return false;
    const auto n = static_cast<std::size_t>(py::len(x)), nc = static_cast<std::size_t>(py::len(counts)),
               ne = static_cast<std::size_t>(py::len(events));
    if (static_cast<std::size_t>(py::len(w)) != n || static_cast<std::size_t>(py::len(y)) != n) return false;
    std::vector<double> hits(nc, 0.0);
    bool usable = true;
    double all_events = 0.0, all_rows = 0.0, counted_events = 0.0;
    {
        py::gil_scoped_release free;
        usable = unit_rows(*wv, *yv, n, all_events);
        // Events are counted over a subset of the values, both ascending (a
        // missing value last): walk them together.
        std::size_t e = 0;
        auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
        for (std::size_t k = 0; k < nc && usable; ++k) {
            usable = (*cv)[k] >= 1.0;
            all_rows += (*cv)[k];
            if (e < ne && same((*ei)[e], (*ci)[k])) {
                hits[k] = (*ev)[e++];
                counted_events += hits[k];
            }
        }
        usable = usable && e == ne && all_rows == static_cast<double>(n) && counted_events == all_events;
    }
    if (!usable) return false;
    py::object distinct = pandas().attr("Series")(values.attr("to_numpy")(), "name"_a = x.attr("name"));
    // An error here comes again from the rows' own matching, which reports it.
    if (!quietly([&] { cut = cut_rows(distinct, self.attr("bins"), "x"); })) return false;
    const std::size_t n_bins = cut.groups.bins.size();
    sums = core::BinSums{};
    sums.count.assign(n_bins, 0.0);
    sums.event.assign(n_bins, 0.0);
    sums.rows.assign(n_bins, 0);
    sums.first.assign(n_bins, n);
    for (std::size_t k = 0; k < nc; ++k) {
        const std::int64_t g = cut.groups.codes[k];
        if (g < 0) continue;
        sums.rows[g] += static_cast<std::size_t>((*cv)[k]);
        sums.count[g] += (*cv)[k];
        sums.event[g] += hits[k];
    }
    sums.total_weight = static_cast<double>(n);
    sums.total_event = all_events;
    return true;
}

// One row per bin that holds rows of the data, in the order of the bin-label
// sort key taken stably over the bins in text order, except that labels of
// values binned apart that share a value stand in the order of the matched
// list, the order in which they took their values (numeric_row_order). The
// rows are matched straight to bin codes; the bins of the matched list that
// take no row are left out.
MergeTable merge_table(const py::object& self) {
    py::object x = self.attr("x");
    const auto [y, w] = state_rows(self, x);
    CutRows cut;
    core::BinSums sums;
    if (!sums_from_counts(self, x, w, y, cut, sums)) {
        cut = cut_rows(x, self.attr("bins"), "x");
        const auto n = static_cast<std::size_t>(cut.groups.codes.size());
        ArrayF64 weights = as_f64(w, "weight"), targets = as_f64(y, "y");
        require_length(weights.size(), "weight", static_cast<py::ssize_t>(n), "x");
        require_length(targets.size(), "y", static_cast<py::ssize_t>(n), "x");
        py::gil_scoped_release nogil;
        sums = core::count_bins(cut.groups.codes.data(), weights.data(), targets.data(), n, cut.groups.bins.size());
    }
    const RowGroups& groups = cut.groups;
    const std::size_t n_bins = groups.bins.size();
    std::vector<std::size_t> held;
    for (std::size_t i = 0; i < n_bins; ++i)
        if (sums.rows[i] > 0) held.push_back(i);
    std::vector<Row> rows;
    for (std::size_t g : numeric_row_order(groups, cut.bins, std::move(held))) {
        Row r{groups.bins[g], sums.count[g], sums.event[g], sums.event[g] / sums.count[g],
              sums.count[g] / sums.total_weight, labels::is_spec_bin(groups.bins[g])};
        rows.push_back(std::move(r));
    }
    return MergeTable(std::move(rows), cut.bins);
}

}  // namespace

py::object x1bin_spec_combine(py::object self) {
    MergeTable table = merge_table(self);
    py::object policies = self.attr("spec_comb_policy");
    py::object minimums = self.attr("spec_distr_min");
    for (py::handle label : self.attr("spec_value")) {
        // A group neither the variable's policies nor the default cover is
        // the mapping's missing-key error, saying which settings to give.
        if (!policies.contains(label)) {
            PyErr_SetObject(PyExc_KeyError, msgf("4986", py::repr(label)).ptr());
            throw py::error_already_set();
        }
        py::object policy = policies[label];
        if (text_is(policy, "N")) continue;
        auto source = table.find(label);
        if (!source) continue;
        if (minimums.is_none()) continue;
        py::object least_obj = minimums.attr("get")(label);
        if (least_obj.is_none()) continue;
        const double least = py::float_(least_obj).cast<double>();
        if (table.rows()[*source].distribution >= least) continue;
        const std::string p = py::isinstance<py::str>(policy) ? policy.cast<std::string>() : std::string();
        static const std::string known = "AaBSFLMm";
        if (p.size() != 1 || known.find(p) == std::string::npos) continue;
        const bool repeated = p == "A" || p == "B" || p == "S";
        std::size_t from = *source;
        for (;;) {
            auto to = table.target(from, p);
            // A bin that holds every row has reached any share up to 1,
            // whatever its sum of shares rounds to.
            if (!to && repeated && table.rows().size() == 1 && least <= 1.0) break;
            if (!to) raise(PyExc_ValueError, msgf("3064", label, policy));
            const std::size_t merged = table.merge(*to, from);
            if (!repeated || !(table.rows()[merged].distribution < least)) break;
            from = merged;
        }
    }
    // A merge may link bins the cut kept apart ({0,1} merged into {-5} takes
    // 0 alike with {0}): the values they name alike go to the bins that
    // counted them.
    std::vector<py::object> merged;
    for (const Row& r : table.rows()) merged.push_back(r.bin);
    py::list bins;
    for (std::size_t i : merged_list_order(merged, table.listed())) bins.append(merged[i]);
    self.attr("bins") = bins;
    return py::none();
}
}  // namespace quorvex::bins
