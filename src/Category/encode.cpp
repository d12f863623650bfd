// cate_to_num: a column of categories to integer codes, and the encoder
// (category -> code). Ordered categories are coded by a given order or by
// their sort order, unordered ones by their weighted event rate; special and
// missing values keep their raw values. The wildcard category stands for the
// categories the coding does not cover.
#include <stdexcept>

#include "Category/category.hpp"
#include "core/category.hpp"

namespace quorvex::category {

namespace {

// The state one call works on; the note of a failure reads it as it stands.
struct Work {
    py::object data;     // the column as a Series (the raw input until converted)
    py::object specials; // the special-value labels in use
    py::object values;   // object ndarray of the rows, rewritten to the wildcard
    ArrayI64 positions;  // positions of the rows that are no special values
};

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
};

Encoder ordered(Work& w, py::handle order_list, bool letter_asc, py::handle wild) {
    py::object pd = pandas();
    py::object tmp = category_series(w, false);
    if (order_list.is_none()) {
        py::list cats = tmp.attr("drop_duplicates")().attr("tolist")();
        py::object sorted = py::module_::import("builtins").attr("sorted")(cats, "reverse"_a = !letter_asc);
        return {pd.attr("Index")(sorted, "dtype"_a = tmp.attr("dtype")), first_codes(py::len(sorted))};
    }
    // Ids of the listed categories (equal elements share one id), then the
    // entries: place of the first occurrence, code of the last.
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
    py::list keys;
    for (std::int64_t id : entries.ids) keys.append(listed[static_cast<std::size_t>(id)]);
    rewrite_to_wild(w, keys, true, wild);
    return {pd.attr("Index")(keys, "dtype"_a = "object"), entries.codes};
}

Encoder unordered(Work& w, py::handle y, py::handle y_label, py::handle weight, py::handle threshold,
                  bool prob_asc, py::handle wild) {
    if (y.is_none()) raise(PyExc_ValueError, msg("3043"));
    py::object index = w.data.attr("index");
    py::object ys = service("to_series")(aligned_rows(y, w.data, "y", "dat"), "__y", index);
    py::object ws = service("to_series")(aligned_rows(weight, w.data, "weight", "dat"), "__w", index);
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
    std::optional<std::int64_t> code;
    try {
        code = core::wild_code(e.codes, treat);
    } catch (const std::out_of_range&) {
        raise(PyExc_ValueError, msgf("3044", no_wild_treat, wild));
    }
    if (!code) return;
    py::object pd = pandas();
    py::list one;
    one.append(wild);
    e.keys = e.keys.attr("append")(pd.attr("Index")(one, "dtype"_a = "object", "name"_a = e.keys.attr("name")));
    e.codes.push_back(*code);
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
    return pd.attr("Series")(out, "index"_a = index, "name"_a = name, "dtype"_a = "object");
}

// The note of a failure: the shares are those of the column as it stands,
// rewrites to the wildcard included.
py::str failure_note(const Work& w, py::handle is_order, py::handle wild) {
    py::object name = py::str("__dat");
    py::object shares = py::str("?");
    if (is_series(w.data)) {
        name = w.data.attr("name");
        try {
            py::object now = w.data;
            if (!w.values.is_none())
                now = pandas().attr("Series")(w.values, "index"_a = w.data.attr("index"), "name"_a = name,
                                              "dtype"_a = "object");
            shares = service("value_counts_weight")(now)[py::int_(1)];
        } catch (py::error_already_set&) {
        }
    }
    return msgf("1179", name, py::str(shares), is_order, py::str(w.specials), wild);
}

py::tuple cate_to_num(py::object dat, py::object is_order, py::object spec_value, py::object wild,
                      py::object no_wild_treat, py::object order_list, py::object letter_asc, py::object y,
                      py::object y_label, py::object weight, py::object unorder_combine_thv,
                      py::object prob_asc) {
    Work w{dat, spec_value, py::none(), ArrayI64()};
    return noted(
        [&]() {
            // A named column keeps its name; "__dat" names the others.
            py::object name = py::str("__dat");
            if (is_series(dat) && !dat.attr("name").is_none()) name = dat.attr("name");
            w.data = service("to_series")(dat, name);
            w.specials = service("_spec_None")(w.data, spec_value);
            // Positions of the category rows, whatever the index holds.
            py::object by_position = w.data.attr("reset_index")("drop"_a = true);
            w.positions = as_i64(service("_spec_del")(by_position, w.specials).attr("index"));
            w.values = w.data.attr("to_numpy")("dtype"_a = "object", "copy"_a = true);

            Encoder e = py::bool_(is_order)
                            ? ordered(w, order_list, py::bool_(letter_asc), wild)
                            : unordered(w, y, y_label, weight, unorder_combine_thv, py::bool_(prob_asc), wild);
            treat_wild(e, wild, no_wild_treat);
            py::object encoder = pandas().attr("Series")(as_array(e.codes), "index"_a = e.keys, "dtype"_a = "int64");
            return py::make_tuple(coded(w, e), encoder);
        },
        [&]() { return failure_note(w, is_order, wild); });
}

}  // namespace

void register_encode(py::module_& m) {
    py::list no_spec_value;  // made once with the function; never changed
    m.def("cate_to_num", &cate_to_num, "dat"_a, "is_order"_a = false, "spec_value"_a = no_spec_value,
          "wild"_a = "**", "no_wild_treat"_a = "M", "order_list"_a = py::none(), "letter_asc"_a = true,
          "y"_a = py::none(), "y_label"_a = py::none(), "weight"_a = py::none(),
          "unorder_combine_thv"_a = py::none(), "prob_asc"_a = true,
          "Codes a column of categories as integers; returns (codes, encoder), the encoder being the\n"
          "Series category -> code. Ordered categories (is_order) follow order_list or their sort order\n"
          "(letter_asc); unordered ones their weighted event rate on y (prob_asc), categories whose\n"
          "share is below unorder_combine_thv merged into the wildcard `wild`. When no category maps to\n"
          "the wildcard it takes the code of the lowest ('L'), highest ('H') or middle ('M', 'm' the\n"
          "lower middle) entry. Special and missing values keep their raw values.");
}

}  // namespace quorvex::category
