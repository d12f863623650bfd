// cate_to_num: a column of categories to integer codes, and the encoder
// (category -> code). Ordered categories are coded by a given order or by
// their sort order, unordered ones by their weighted event rate; special and
// missing values keep their raw values. The wildcard category stands for the
// categories the coding does not cover.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "Category/category.hpp"
#include "common/cate_match.hpp"
#include "common/kinds.hpp"
#include "common/labels.hpp"
#include "common/originals.hpp"
#include "common/target.hpp"
#include "core/category.hpp"
#include "core/labels.hpp"

namespace quorvex::category {

namespace {

// The state one call works on; the note of a failure reads it as it stands.
struct Work {
    py::object data;     // the column as a Series (the raw input until converted)
    py::object specials; // the special-value labels in use
    py::object values;   // object ndarray of the rows, rewritten to the wildcard
    ArrayI64 positions;  // positions of the rows that are no special values
    // Makes `values` when the coding per category has rewritten categories
    // to the wildcard (only a failure's note needs them as rows).
    std::function<py::object()> rewritten;
    // The caller's name of the column, for the messages about its values,
    // and whether the column came with one.
    py::object variable = py::str("dat");
    bool named = false;
};

// A category whose text holds a "," or has blanks around it cannot stand in
// a category-set label: the label has no escape, so it would read back as
// other categories (or as none). Nor can two categories written alike (the
// integer 1 and the text "1"): one label would stand for the rows of both.
// ValueError naming the variable and the first such category (or pair)
// among `categories`.
void require_label_texts(py::handle categories, py::handle variable) {
    std::unordered_map<std::string, py::object> written;
    for (py::handle c : categories) {
        const std::string text = labels::bound_text(c);
        if (text.find(',') != std::string::npos || core::strip(text) != text)
            raise(PyExc_ValueError, msgf("4200", variable, py::repr(c)));
        const std::string in_label = matching::category_text(c);
        auto [at, fresh] = written.try_emplace(in_label, py::reinterpret_borrow<py::object>(c));
        if (!fresh) {
            raise(PyExc_ValueError,
                  msgf("4600", variable, py::repr(at->second), py::repr(c), py::repr(py::str(in_label))));
        }
    }
}

// Codes 1..n for n entries.
std::vector<std::int64_t> first_codes(std::size_t n) {
    std::vector<std::int64_t> codes(n);
    for (std::size_t i = 0; i < n; ++i) codes[i] = static_cast<std::int64_t>(i + 1);
    return codes;
}

py::array_t<std::int64_t> as_array(const std::vector<std::int64_t>& v) {
    return py::array_t<std::int64_t>(static_cast<py::ssize_t>(v.size()), v.data());
}

// Rows that are no special values, as a boolean mask over all rows.
py::object category_rows(const Work& w) {
    py::array_t<bool> mask(static_cast<py::ssize_t>(py::len(w.data)));
    bool* m = mask.mutable_data();
    std::fill(m, m + mask.size(), false);
    const std::int64_t* p = w.positions.data();
    for (py::ssize_t i = 0; i < w.positions.size(); ++i) m[p[i]] = true;
    return mask;
}

// Rewrites the category rows whose value is (or, with `keep`, is not) among
// `keys` to the wildcard. Returns whether any row changed.
bool rewrite_to_wild(Work& w, py::handle keys, bool keep, py::handle wild) {
    py::object np = numpy();
    py::object listed = np.attr("asarray")(w.data.attr("isin")(keys), "dtype"_a = "bool");
    if (keep) listed = np.attr("logical_not")(listed);
    py::object mask = np.attr("logical_and")(listed, category_rows(w));
    if (!py::bool_(mask.attr("any")())) return false;
    w.values.attr("__setitem__")(mask, wild);
    return true;
}

// The category rows of the (rewritten) column as a Series on their index.
py::object category_series(const Work& w, bool rewritten) {
    py::object rows = w.data.attr("take")(w.positions);
    if (!rewritten) return rows;
    return pandas().attr("Series")(w.values.attr("take")(w.positions), "index"_a = rows.attr("index"),
                                   "name"_a = rows.attr("name"), "dtype"_a = "object");
}

struct Encoder {
    py::object keys;  // Index of the categories, in entry order
    std::vector<std::int64_t> codes;
    // The last entry is the wildcard with a missing code (its place in
    // `codes` holds -1): the treatment took the lowest or highest code of
    // no entry at all.
    bool wild_missing = false;

    // Position of the entry with a missing code, or -2 (no position) when
    // every entry has a code.
    std::int64_t missing_slot() const { return wild_missing ? static_cast<std::int64_t>(codes.size()) - 1 : -2; }

    // The encoder as returned: category -> code, whole numbers, or floats
    // when the wildcard's code is missing.
    py::object series() const {
        if (!wild_missing) return pandas().attr("Series")(as_array(codes), "index"_a = keys, "dtype"_a = "int64");
        py::array_t<double> values(static_cast<py::ssize_t>(codes.size()));
        for (std::size_t k = 0; k < codes.size(); ++k)
            values.mutable_at(k) = k + 1 == codes.size() ? std::nan("") : static_cast<double>(codes[k]);
        return pandas().attr("Series")(values, "index"_a = keys, "dtype"_a = "float64");
    }
};

// The entries of an explicit order: ids of the listed categories (equal
// elements share one id), then the entries, each at the place of its first
// occurrence with the code of its last. `keys` gets the entries' categories.
Encoder listed_entries(py::handle order_list, py::list& keys) {
    py::dict id_of;
    std::vector<std::int64_t> ids;
    py::list listed;
    for (py::handle c : order_list) {
        if (!id_of.contains(c)) {
            id_of[c] = py::int_(listed.size());
            listed.append(c);
        }
        ids.push_back(id_of[c].cast<std::int64_t>());
    }
    core::OrderEntries entries = core::entries_from_order(ids);
    for (std::int64_t id : entries.ids) keys.append(listed[static_cast<std::size_t>(id)]);
    return {pandas().attr("Index")(keys, "dtype"_a = "object"), entries.codes};
}

Encoder ordered(Work& w, py::handle order_list, bool letter_asc, py::handle wild) {
    py::object pd = pandas();
    py::object tmp = category_series(w, false);
    if (order_list.is_none()) {
        py::list cats = tmp.attr("drop_duplicates")().attr("tolist")();
        py::object sorted = py::module_::import("builtins").attr("sorted")(cats, "reverse"_a = !letter_asc);
        return {pd.attr("Index")(sorted, "dtype"_a = tmp.attr("dtype")), first_codes(py::len(sorted))};
    }
    py::list keys;
    Encoder e = listed_entries(order_list, keys);
    rewrite_to_wild(w, keys, true, wild);
    return e;
}

// The target of unordered categories on the rows of the data, as given and
// coded by y_label (1.0 event, 0.0 non-event). Event rates read events and
// non-events as the binning reads them: a value that is neither is refused,
// naming it (a text that is no label of y_label by trans_y, a number such as
// 2 with its row), and so is a row without a target that holds a weight (a
// row without a weight counts nowhere, whatever its target). The weights on
// the rows of the data come along (None when none are given).
struct Target {
    py::object given;
    ArrayF64 coded;
    py::object weights;
};

Target lined_target(const Work& w, py::handle y, py::handle y_label, py::handle weight) {
    py::object lined = aligned_rows(y, w.data, "y", "dat");
    py::object ys = service("to_series")(lined, "__y", w.data.attr("index"));
    ArrayF64 coded = recode_target(ys, y_label, service("quorvex.Tool", "trans_y"));
    ArrayF64 judged = coded;
    py::object ws = py::none();
    if (!weight.is_none()) {
        ws = service("to_series")(aligned_rows(weight, w.data, "weight", "dat"), "__w", w.data.attr("index"));
        if (any_missing(ws)) {
            ArrayF64 held = as_f64(ws, "weight");
            judged = ArrayF64(coded.size());
            for (py::ssize_t i = 0; i < coded.size(); ++i)
                judged.mutable_data()[i] = std::isnan(held.data()[i]) ? 0.0 : coded.data()[i];
        }
    }
    // A refusal names the caller's column, as the binning calls do.
    require_target(judged, is_series(lined) ? lined : ys, "y", kEveryRowTarget);
    return {ys, coded, ws};
}

Encoder unordered(Work& w, py::handle y, py::handle y_label, py::handle weight, py::handle threshold,
                  bool prob_asc, py::handle wild) {
    if (y.is_none()) raise(PyExc_ValueError, msg("3043"));
    py::object index = w.data.attr("index");
    const Target target = lined_target(w, y, y_label, weight);
    py::object ys = target.given;
    // Without weights every row weighs 1.
    py::object ws = target.weights.is_none() ? service("to_series")(py::none(), "__w", index) : target.weights;
    if (!weight.is_none()) checked_weights(ws, "weight", kCallWeights);
    py::object tmp = category_series(w, false);
    py::object y_rows = ys.attr("iloc")[w.positions];
    py::object w_rows = ws.attr("iloc")[w.positions];

    bool rewritten = false;
    if (!threshold.is_none()) {
        const double thv = py::float_(py::reinterpret_borrow<py::object>(threshold)).cast<double>();
        py::object shares = service("value_counts_weight")(tmp, w_rows)[py::int_(1)];
        ArrayF64 share = as_f64(shares);
        const std::vector<std::int64_t> small =
            core::below_threshold({share.data(), static_cast<std::size_t>(share.size())}, thv);
        if (!small.empty()) {
            py::object small_cats = shares.attr("index").attr("take")(as_array(small));
            rewritten = rewrite_to_wild(w, small_cats, false, wild);
        }
    }
    py::object rows = category_series(w, rewritten);
    py::object table = service("value_counts_weight_y")(rows, "y"_a = y_rows, "y_label"_a = y_label,
                                                        "weight"_a = w_rows);
    ArrayF64 rate = as_f64(table[msg("Event rate")]);
    std::vector<std::int64_t> order;
    {
        std::span<const double> rates{rate.data(), static_cast<std::size_t>(rate.size())};
        py::gil_scoped_release release;
        order = core::rate_order(rates, prob_asc);
    }
    return {table.attr("index").attr("take")(as_array(order)), first_codes(order.size())};
}

// Adds the wildcard entry of the no-wildcard treatment when no category maps
// to the wildcard.
void treat_wild(Encoder& e, py::handle wild, py::handle no_wild_treat) {
    if (py::bool_(e.keys.attr("__contains__")(wild))) return;
    const core::WildTreat treat = PyUnicode_Check(no_wild_treat.ptr())
                                      ? core::wild_treat_from(no_wild_treat.cast<std::string>())
                                      : core::WildTreat::NoCode;
    core::WildEntry entry;
    try {
        entry = core::wild_entry(e.codes, treat);
    } catch (const std::out_of_range&) {
        raise(PyExc_ValueError, msgf("3044", no_wild_treat, wild));
    }
    if (!entry.present) return;
    py::object pd = pandas();
    py::list one;
    one.append(wild);
    e.keys = e.keys.attr("append")(pd.attr("Index")(one, "dtype"_a = "object", "name"_a = e.keys.attr("name")));
    e.codes.push_back(entry.code.value_or(-1));
    e.wild_missing = !entry.code;
}

// Every value that is a key of the encoder becomes its code.
py::object coded(const Work& w, const Encoder& e) {
    py::object np = numpy();
    ArrayI64 slot = as_i64(e.keys.attr("get_indexer")(w.values), "the category positions");
    const auto n = static_cast<std::size_t>(slot.size());
    py::array_t<std::int64_t> codes(static_cast<py::ssize_t>(n));
    {
        py::gil_scoped_release release;
        core::map_ids({slot.data(), n}, e.codes, -1, {codes.mutable_data(), n});
    }
    py::object hit = np.attr("greater_equal")(codes, 0);
    py::object pd = pandas();
    py::object index = w.data.attr("index"), name = w.data.attr("name");
    if (py::bool_(hit.attr("all")())) return pd.attr("Series")(codes, "index"_a = index, "name"_a = name);
    py::object out = w.values.attr("copy")();
    np.attr("putmask")(out, hit, codes);
    if (e.wild_missing) np.attr("putmask")(out, np.attr("equal")(slot, e.missing_slot()), np.attr("nan"));
    return pd.attr("Series")(out, "index"_a = index, "name"_a = name, "dtype"_a = "object");
}

// ---------------------------------------------------------------- texts on ids
//
// A column of plain texts and missing values is coded on the ids of its
// distinct cells: the special values, the shares, the event rates and the
// codes are worked out once per category and spread over the rows by id,
// with the same Tool operations applied to the categories that the rows
// would have been given. Anything else (numbers, mixed objects, replaced
// services) takes the row-by-row path above.

using matching::read_texts;
using matching::TextColumn;

// The Tool operations the path per category applies itself, as loading
// bound them.
const Originals* text_path = nullptr;

// Which ids are categories (no special value under the labels in use).
std::vector<char> category_ids(const TextColumn& t, py::handle specials) {
    py::object kept = service("_spec_del")(pandas().attr("Series")(t.uniques, "dtype"_a = "object"), specials);
    ArrayI64 at = as_i64(kept.attr("index"), "the category positions");
    std::vector<char> out(py::len(t.uniques), 0);
    for (py::ssize_t i = 0; i < at.size(); ++i) out[static_cast<std::size_t>(at.data()[i])] = 1;
    return out;
}

// Per group sums of the rows' weights and event weights (weight times
// is_event; no events without is_event), in row order as pandas' grouped
// sums add them (group g of row i is group[i], -1 for rows left out).
void weighted_sums(const std::vector<std::int64_t>& group, const double* weight, const double* is_event,
                   std::size_t groups, std::vector<double>& quantity, std::vector<double>& events) {
    std::vector<std::int64_t> key;
    std::vector<double> w, e;
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (group[i] < 0) continue;
        key.push_back(group[i]);
        w.push_back(weight[i]);
        e.push_back(is_event ? weight[i] * is_event[i] : 0.0);
    }
    py::object pd = pandas();
    py::dict cols;
    cols["q"] = py::array_t<double>(static_cast<py::ssize_t>(w.size()), w.data());
    cols["e"] = py::array_t<double>(static_cast<py::ssize_t>(e.size()), e.data());
    py::object keys = py::array_t<std::int64_t>(static_cast<py::ssize_t>(key.size()), key.data());
    py::object sums = pd.attr("DataFrame")(cols).attr("groupby")(keys, "sort"_a = true).attr("sum")();
    ArrayI64 at = as_i64(sums.attr("index"), "the groups");
    ArrayF64 q = as_f64(sums["q"]), ev = as_f64(sums["e"]);
    quantity.assign(groups, 0.0);
    events.assign(groups, 0.0);
    for (py::ssize_t k = 0; k < at.size(); ++k) {
        quantity[static_cast<std::size_t>(at.data()[k])] = q.data()[k];
        events[static_cast<std::size_t>(at.data()[k])] = ev.data()[k];
    }
}

// Plain float64 weights of every row, judged by the rule of counted weights
// as they are read (kCallWeights: finite, 0 or more, some above 0); nullopt
// for weights of another dtype (the row path then judges them).
std::optional<ArrayF64> plain_weights(const py::object& ws) {
    if (!numpy_kind_in(ws.attr("dtype"), "fiu")) return std::nullopt;
    ArrayF64 w = as_f64(ws, "weight");
    require_weights(w, ws, "weight", kCallWeights);
    return w;
}

// A text column read per category: its cells' ids and which ids are
// categories (no special value under the labels in use, set in w.specials).
// nullopt when the column, the wildcard or a replaced service needs the row
// path, or when no category is left.
struct TextCategories {
    TextColumn t;
    std::vector<char> is_category;
};

std::optional<TextCategories> text_categories(Work& w, py::handle wild) {
    if (!text_path->still_own()) return std::nullopt;
    if (!PyUnicode_CheckExact(wild.ptr())) return std::nullopt;
    std::optional<TextColumn> read = read_texts(w.data);
    if (!read) return std::nullopt;
    TextCategories out{std::move(*read), {}};
    w.specials = service("_spec_None")(pandas().attr("Series")(out.t.uniques, "dtype"_a = "object"), w.specials);
    out.is_category = category_ids(out.t, w.specials);
    if (std::find(out.is_category.begin(), out.is_category.end(), 1) == out.is_category.end()) return std::nullopt;
    py::list categories;
    for (std::size_t c = 0; c < out.is_category.size(); ++c)
        if (out.is_category[c]) categories.append(out.t.uniques[c]);
    require_label_texts(categories, w.variable);
    return out;
}

// The rows' values once the categories marked in to_wild are rewritten to
// the wildcard: what the row path holds as it codes.
std::function<py::object()> rewritten_rows(const TextColumn& t, const std::vector<char>& to_wild, py::handle wild) {
    if (std::find(to_wild.begin(), to_wild.end(), 1) == to_wild.end()) return {};
    py::array cells = t.cells;
    std::vector<std::int64_t> ids = t.ids;
    std::vector<char> rewrite = to_wild;
    py::object w = py::reinterpret_borrow<py::object>(wild);
    return [cells, ids, rewrite, w]() -> py::object {
        py::array out = cells.attr("copy")();
        auto** o = static_cast<PyObject**>(out.mutable_data());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (!rewrite[static_cast<std::size_t>(ids[i])]) continue;
            Py_INCREF(w.ptr());
            Py_XDECREF(o[i]);
            o[i] = w.ptr();
        }
        return out;
    };
}

py::tuple coded_texts(const Work& w, const TextColumn& t, const std::vector<char>& to_wild, const Encoder& e,
                      py::handle wild);

// The unordered coding of a text column, worked per category; nullopt when
// the column or the settings need the row path.
std::optional<py::tuple> unordered_texts(Work& w, py::handle y, py::handle y_label, py::handle weight,
                                         py::handle threshold, bool prob_asc, py::handle wild,
                                         py::handle no_wild_treat) {
    if (y.is_none()) return std::nullopt;
    std::optional<TextCategories> read = text_categories(w, wild);
    if (!read) return std::nullopt;
    TextColumn& t = read->t;
    const std::vector<char>& is_category = read->is_category;
    const std::size_t n = t.ids.size(), k = py::len(t.uniques);
    py::object pd = pandas(), np = numpy();

    py::object index = w.data.attr("index");
    const Target target = lined_target(w, y, y_label, weight);
    std::optional<ArrayF64> weights;
    if (!target.weights.is_none()) {
        weights = plain_weights(target.weights);
        if (!weights) return std::nullopt;
    }
    std::optional<double> thv;
    if (!threshold.is_none()) thv = py::float_(py::reinterpret_borrow<py::object>(threshold)).cast<double>();

    // Events: rows whose target codes as the event.
    std::unique_ptr<bool[]> is_event(new bool[n]);
    for (std::size_t i = 0; i < n; ++i) is_event[i] = target.coded.data()[i] == 1.0;
    std::span<const bool> event_rows{is_event.get(), n};

    // Rows and (unit-weight) events per id.
    std::vector<std::int64_t> rows(k, 0), unit_events(k, 0);
    {
        py::gil_scoped_release release;
        core::count_ids(t.ids, event_rows, rows, unit_events);
    }
    // The category rows' ids (-1 for the others), for the weighted sums.
    auto category_rows = [&](const std::vector<std::int64_t>& to) {
        std::vector<std::int64_t> out(n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto c = static_cast<std::size_t>(t.ids[i]);
            out[i] = is_category[c] ? to[c] : -1;
        }
        return out;
    };
    std::vector<std::int64_t> identity(k);
    for (std::size_t c = 0; c < k; ++c) identity[c] = static_cast<std::int64_t>(c);

    // 1. Categories whose share is below the threshold go to the wildcard.
    std::vector<char> to_wild(k, 0);
    if (thv) {
        std::vector<double> counts(k, 0.0);
        double total = 0.0;
        if (weights) {
            std::vector<double> unused;
            weighted_sums(category_rows(identity), weights->data(), nullptr, k, counts, unused);
            std::vector<double> kept;
            for (std::size_t i = 0; i < n; ++i)
                if (is_category[static_cast<std::size_t>(t.ids[i])]) kept.push_back(weights->data()[i]);
            total = py::float_(pd.attr("Series")(py::array_t<double>(static_cast<py::ssize_t>(kept.size()), kept.data()))
                                   .attr("sum")());
        } else {
            for (std::size_t c = 0; c < k; ++c)
                if (is_category[c]) {
                    counts[c] = static_cast<double>(rows[c]);
                    total += counts[c];
                }
        }
        std::vector<double> shares(k, 0.0);
        for (std::size_t c = 0; c < k; ++c) shares[c] = counts[c] / total;
        for (std::int64_t c : core::below_threshold(shares, *thv))
            if (is_category[static_cast<std::size_t>(c)]) to_wild[static_cast<std::size_t>(c)] = 1;
    }

    // 2. The groups: the categories, those merged into the wildcard (and a
    // category whose text is the wildcard's) as one, in sorted order.
    py::list distinct;
    std::vector<std::int64_t> group_of_id(k, -1);
    for (std::size_t c = 0; c < k; ++c) {
        if (!is_category[c]) continue;
        py::object key = to_wild[c] ? py::reinterpret_borrow<py::object>(wild) : py::object(t.uniques[c]);
        std::int64_t g = -1;
        for (std::size_t d = 0; d < distinct.size() && g < 0; ++d)
            if (key.equal(distinct[d])) g = static_cast<std::int64_t>(d);
        if (g < 0) {
            g = static_cast<std::int64_t>(distinct.size());
            distinct.append(key);
        }
        group_of_id[c] = g;
    }
    py::list sorted_keys = py::module_::import("builtins").attr("sorted")(distinct);
    const std::size_t groups = distinct.size();
    std::vector<std::int64_t> rank(groups);
    for (std::size_t d = 0; d < groups; ++d)
        for (std::size_t r = 0; r < groups; ++r)
            if (sorted_keys[r].is(distinct[d])) rank[d] = static_cast<std::int64_t>(r);
    for (auto& g : group_of_id)
        if (g >= 0) g = rank[static_cast<std::size_t>(g)];

    // 3. Event rates per group.
    std::vector<double> quantity(groups, 0.0), events(groups, 0.0);
    if (weights) {
        std::vector<double> event_weights(n);
        for (std::size_t i = 0; i < n; ++i) event_weights[i] = event_rows[i] ? 1.0 : 0.0;
        weighted_sums(category_rows(group_of_id), weights->data(), event_weights.data(), groups, quantity, events);
    } else {
        for (std::size_t c = 0; c < k; ++c) {
            if (group_of_id[c] < 0) continue;
            quantity[static_cast<std::size_t>(group_of_id[c])] += static_cast<double>(rows[c]);
            events[static_cast<std::size_t>(group_of_id[c])] += static_cast<double>(unit_events[c]);
        }
    }
    std::vector<double> rate(groups);
    for (std::size_t g = 0; g < groups; ++g) rate[g] = events[g] / quantity[g];
    std::vector<std::int64_t> order = core::rate_order(rate, prob_asc);
    w.rewritten = rewritten_rows(t, to_wild, wild);
    Encoder e{pd.attr("Index")(sorted_keys, "name"_a = w.data.attr("name")).attr("take")(as_array(order)),
              first_codes(order.size())};
    treat_wild(e, wild, no_wild_treat);
    return coded_texts(w, t, to_wild, e, wild);
}

// The ordered coding of a text column, worked per category: by the given
// order (categories it leaves out go to the wildcard) or by the categories'
// sort order. nullopt when the row path is needed.
std::optional<py::tuple> ordered_texts(Work& w, py::handle order_list, bool letter_asc, py::handle wild,
                                       py::handle no_wild_treat) {
    std::optional<TextCategories> read = text_categories(w, wild);
    if (!read) return std::nullopt;
    TextColumn& t = read->t;
    const std::vector<char>& is_category = read->is_category;
    const std::size_t k = py::len(t.uniques);
    py::object pd = pandas();
    std::vector<char> to_wild(k, 0);
    Encoder e;
    py::object dtype = w.data.attr("dtype");
    if (order_list.is_none()) {
        // The categories as the column holds them, in order of appearance.
        py::list cats;
        for (std::size_t c = 0; c < k; ++c)
            if (is_category[c]) cats.append(t.uniques[c]);
        cats = pd.attr("Series")(cats, "dtype"_a = dtype).attr("tolist")();
        py::object sorted = py::module_::import("builtins").attr("sorted")(cats, "reverse"_a = !letter_asc);
        e = {pd.attr("Index")(sorted, "dtype"_a = dtype), first_codes(py::len(sorted))};
    } else {
        py::list keys;
        e = listed_entries(order_list, keys);
        py::object listed = pd.attr("Series")(t.uniques, "dtype"_a = dtype).attr("isin")(keys);
        py::array_t<bool, py::array::c_style | py::array::forcecast> in_list =
            numpy().attr("asarray")(listed, "dtype"_a = "bool");
        for (std::size_t c = 0; c < k; ++c) to_wild[c] = is_category[c] && !in_list.data()[c];
        w.rewritten = rewritten_rows(t, to_wild, wild);
    }
    treat_wild(e, wild, no_wild_treat);
    return coded_texts(w, t, to_wild, e, wild);
}

// The codes of the rows: each id's code, looked up among the entries as its
// rows' (rewritten) value would be; rows without a code keep that value.
// Returns (codes, encoder).
py::tuple coded_texts(const Work& w, const TextColumn& t, const std::vector<char>& to_wild, const Encoder& e,
                      py::handle wild) {
    require_label_texts(e.keys, w.variable);
    const std::size_t n = t.ids.size(), k = py::len(t.uniques);
    py::object pd = pandas(), np = numpy();
    py::object index = w.data.attr("index");
    py::list looked;
    for (std::size_t c = 0; c < k; ++c)
        looked.append(to_wild[c] ? py::reinterpret_borrow<py::object>(wild) : py::object(t.uniques[c]));
    ArrayI64 slot = as_i64(e.keys.attr("get_indexer")(np.attr("array")(looked, "dtype"_a = "object")),
                           "the category positions");
    std::vector<std::int64_t> code_of_id(k);
    core::map_ids({slot.data(), k}, e.codes, -1, code_of_id);
    bool all_hit = true;
    for (std::int64_t id : t.ids) all_hit = all_hit && code_of_id[static_cast<std::size_t>(id)] >= 0;
    py::object name = w.data.attr("name");
    py::object codes;
    if (all_hit) {
        py::array_t<std::int64_t> out(static_cast<py::ssize_t>(n));
        {
            py::gil_scoped_release release;
            core::map_ids(t.ids, code_of_id, -1, {out.mutable_data(), n});
        }
        codes = pd.attr("Series")(out, "index"_a = index, "name"_a = name, "copy"_a = false);
    } else {
        std::vector<py::object> cell_of_id(k);
        for (std::size_t c = 0; c < k; ++c) {
            if (code_of_id[c] >= 0) cell_of_id[c] = py::int_(code_of_id[c]);
            else if (slot.data()[c] == e.missing_slot()) cell_of_id[c] = py::float_(std::nan(""));
            else if (to_wild[c]) cell_of_id[c] = py::reinterpret_borrow<py::object>(wild);
        }
        py::array out = np.attr("empty")(n, "dtype"_a = "object");
        auto** o = static_cast<PyObject**>(out.mutable_data());
        auto* const* src = static_cast<PyObject* const*>(t.cells.data());
        for (std::size_t i = 0; i < n; ++i) {
            const py::object& v = cell_of_id[static_cast<std::size_t>(t.ids[i])];
            PyObject* cell = v ? v.ptr() : src[i];
            Py_INCREF(cell);
            Py_XDECREF(o[i]);
            o[i] = cell;
        }
        codes = pd.attr("Series")(out, "index"_a = index, "name"_a = name, "dtype"_a = "object", "copy"_a = false);
    }
    return py::make_tuple(codes, e.series());
}

// The note of a failure: the shares are those of the column as it stands,
// rewrites to the wildcard included.
py::str failure_note(const Work& w, py::handle is_order, py::handle wild) {
    // The caller's name of the column, not the name the codes' own column
    // takes; that one only for a column without a name.
    py::object name = w.named ? w.variable : py::object(py::str("__dat"));
    py::object shares = py::str("?");
    if (is_series(w.data)) {
        quietly([&] {
            py::object now = w.data.attr("rename")(name);
            py::object values = w.rewritten ? w.rewritten() : w.values;
            if (!values.is_none())
                now = pandas().attr("Series")(values, "index"_a = w.data.attr("index"), "name"_a = name,
                                              "dtype"_a = "object");
            shares = service("value_counts_weight")(now)[py::int_(1)];
        });
    }
    return msgf("1179", name, py::str(shares), is_order, py::str(w.specials), wild);
}

py::tuple cate_to_num(py::object dat, py::object is_order, py::object spec_value, py::object wild,
                      py::object no_wild_treat, py::object order_list, py::object letter_asc, py::object y,
                      py::object y_label, py::object weight, py::object unorder_combine_thv,
                      py::object prob_asc) {
    Work w{dat, spec_value, py::none(), ArrayI64(), {}};
    return noted(
        [&]() {
            require_y_label(y_label);
            require_one_column(dat, "dat");
            if (!unorder_combine_thv.is_none() &&
                (PyBool_Check(unorder_combine_thv.ptr()) || !is_real_number(unorder_combine_thv)))
                raise(PyExc_TypeError, msgf("4960", py::repr(unorder_combine_thv)));
            // A text would be read letter by letter as the categories.
            if (!order_list.is_none() && !is_names(order_list))
                raise(PyExc_TypeError, msgf("4915", py::repr(order_list)));
            // The codes are a column of their own, named "__dat"; messages
            // about the values name the caller's column.
            if (is_series(dat) && !dat.attr("name").is_none()) {
                w.variable = dat.attr("name");
                w.named = true;
            }
            w.data = service("to_series")(dat, "__dat");
            w.specials = spec_value;
            std::optional<py::tuple> made =
                py::bool_(is_order)
                    ? ordered_texts(w, order_list, py::bool_(letter_asc), wild, no_wild_treat)
                    : unordered_texts(w, y, y_label, weight, unorder_combine_thv, py::bool_(prob_asc), wild,
                                      no_wild_treat);
            if (made) return *made;
            w.rewritten = {};
            w.specials = service("_spec_None")(w.data, spec_value);
            // Positions of the category rows, whatever the index holds.
            py::object by_position = w.data.attr("reset_index")("drop"_a = true);
            w.positions = as_i64(service("_spec_del")(by_position, w.specials).attr("index"));
            w.values = w.data.attr("to_numpy")("dtype"_a = "object", "copy"_a = true);

            require_label_texts(category_series(w, false).attr("unique")(), w.variable);
            Encoder e = py::bool_(is_order)
                            ? ordered(w, order_list, py::bool_(letter_asc), wild)
                            : unordered(w, y, y_label, weight, unorder_combine_thv, py::bool_(prob_asc), wild);
            treat_wild(e, wild, no_wild_treat);
            require_label_texts(e.keys, w.variable);
            return py::tuple(py::make_tuple(coded(w, e), e.series()));
        },
        [&]() { return failure_note(w, is_order, wild); });
}

}  // namespace

void register_encode(py::module_& m) {
    constexpr const char* kModule = "quorvex.Category";
    text_path = new Originals({{kModule, "_spec_None"},
                               {kModule, "_spec_del"},
                               {kModule, "value_counts_weight"},
                               {kModule, "value_counts_weight_y"}});
    py::list no_spec_value;  // made once with the function; never changed
    m.def("cate_to_num", &cate_to_num, "dat"_a, "is_order"_a = false, "spec_value"_a = no_spec_value,
          "wild"_a = "**", "no_wild_treat"_a = "M", "order_list"_a = py::none(), "letter_asc"_a = true,
          "y"_a = py::none(), "y_label"_a = py::none(), "weight"_a = py::none(),
          "unorder_combine_thv"_a = py::none(), "prob_asc"_a = true,
          "Codes a column of categories as integers; returns (codes, encoder), the encoder being the\n"
          "Series category -> code. Ordered categories (is_order) follow order_list or their sort order\n"
          "(letter_asc); unordered ones their weighted event rate on y (prob_asc), which holds 0 or 1,\n"
          "once coded by y_label, on every row that holds a weight; categories whose share is below\n"
          "unorder_combine_thv merged into the wildcard `wild`. When no category maps to\n"
          "the wildcard it takes the code of the lowest ('L'), highest ('H') or middle ('M', 'm' the\n"
          "lower middle) entry. Special and missing values keep their raw values.");
}

}  // namespace quorvex::category
