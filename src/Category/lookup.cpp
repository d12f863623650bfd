// cate_to_cateBin: the bin of a category value among the bins of a
// categorical variable ("<A,B,**>", "{-999,None}", combine bins of them).
// The bin list is read once into a member -> first bin map; a column is
// factorized, each distinct value is looked up once and the rows are mapped
// through their codes.
#include <cmath>
#include <limits>

#include "Category/category.hpp"
#include "common/labels.hpp"
#include "core/category.hpp"
#include "core/numtext.hpp"

namespace quorvex::category {

namespace {

using core::CategoryWalk;

// The bins of one call and their labels in walk order.
struct Walk {
    std::vector<py::object> bins;
    std::vector<py::object> labels;
    std::optional<CategoryWalk> map;
};

Walk walk_of(py::handle cate_bins, py::handle wild) {
    Walk w;
    std::vector<std::int64_t> bin_of;
    std::vector<std::optional<std::string>> texts;
    auto add = [&](py::handle label) {
        bin_of.push_back(static_cast<std::int64_t>(w.bins.size() - 1));
        w.labels.push_back(py::reinterpret_borrow<py::object>(label));
        if (PyUnicode_Check(label.ptr()))
            texts.emplace_back(label.cast<std::string>());
        else
            texts.emplace_back(std::nullopt);
    };
    for (py::handle element : cate_bins) {
        w.bins.push_back(py::reinterpret_borrow<py::object>(element));
        if (labels::is_combine(element)) {
            for (py::handle label : element) add(label);
        } else {
            add(element);
        }
    }
    std::optional<std::string> wild_text;
    if (PyUnicode_Check(wild.ptr())) wild_text = wild.cast<std::string>();
    w.map.emplace(bin_of, texts, wild_text ? std::optional<std::string_view>(*wild_text) : std::nullopt);
    return w;
}

std::int64_t earliest(std::int64_t a, std::int64_t b) {
    if (a == CategoryWalk::npos) return b;
    if (b == CategoryWalk::npos) return a;
    return std::min(a, b);
}

// Where a missing value is named: a member None (or nan, the text of NaN).
std::int64_t missing_named_at(const CategoryWalk& map) { return earliest(map.find("None"), map.find("nan")); }

bool is_missing(py::handle x) {
    if (x.is_none()) return true;
    if (PyFloat_Check(x.ptr())) return std::isnan(PyFloat_AS_DOUBLE(x.ptr()));
    if (py::isinstance(x, numpy().attr("floating"))) return std::isnan(py::float_(py::reinterpret_borrow<py::object>(x)).cast<double>());
    py::module_ pd = pandas();
    return x.is(pd.attr("NA")) || x.is(pd.attr("NaT"));
}

// The bin of a value named at `named_at`; a label that is not a text met
// before the answer raises the error of reading it.
std::int64_t bin_for(const Walk& w, std::int64_t named_at) {
    bool stopped = false;
    const std::int64_t bin = w.map->resolve(named_at, stopped);
    if (stopped) labels::text_of(w.labels[static_cast<std::size_t>(w.map->stop())]);
    return bin;
}

py::object lookup_one(const Walk& w, py::handle x) {
    std::int64_t named;
    if (is_missing(x)) {
        named = missing_named_at(*w.map);
    } else {
        const std::string text = py::str(x).cast<std::string>();
        named = w.map->find(core::strip(text));
    }
    const std::int64_t bin = bin_for(w, named);
    return bin == CategoryWalk::npos ? py::none() : w.bins[static_cast<std::size_t>(bin)];
}

// Texts of the distinct values of a column, as str() writes them, white
// space around them removed.
std::vector<std::string> unique_texts(py::handle uniques) {
    std::vector<std::string> out;
    const std::string kind = py::str(uniques.attr("dtype").attr("kind")).cast<std::string>();
    const std::string dtype = py::str(uniques.attr("dtype")).cast<std::string>();
    if (dtype == "float64") {
        ArrayF64 v = as_f64(uniques);
        for (py::ssize_t i = 0; i < v.size(); ++i) out.push_back(core::number_text(v.data()[i]));
        return out;
    }
    if (kind == "i" && dtype != "uint64") {
        ArrayI64 v = as_i64(uniques);
        for (py::ssize_t i = 0; i < v.size(); ++i) out.push_back(core::number_text(v.data()[i]));
        return out;
    }
    for (py::handle u : uniques.attr("tolist")()) {
        const std::string text = py::str(u).cast<std::string>();
        out.emplace_back(core::strip(text));
    }
    return out;
}

py::object lookup_column(const Walk& w, py::handle x, py::object& current) {
    py::tuple made = pandas().attr("factorize")(x, "use_na_sentinel"_a = true);
    ArrayI64 ids = as_i64(made[0], "the category codes");
    py::object uniques = made[1];
    if (!py::hasattr(uniques, "tolist")) uniques = numpy().attr("asarray")(uniques);
    const std::vector<std::string> texts = unique_texts(uniques);

    // Slot n_bins stands for "no bin" (None in the result).
    const auto none_slot = static_cast<std::int64_t>(w.bins.size());
    auto slot = [&](std::int64_t bin) { return bin == CategoryWalk::npos ? none_slot : bin; };
    std::vector<std::int64_t> table(texts.size());
    py::list values = uniques.attr("tolist")();
    for (std::size_t j = 0; j < texts.size(); ++j) {
        current = values[j];
        table[j] = slot(bin_for(w, w.map->find(texts[j])));
    }
    const std::int64_t* id = ids.data();
    const auto n = static_cast<std::size_t>(ids.size());
    bool has_missing = false;
    for (std::size_t i = 0; i < n && !has_missing; ++i) has_missing = id[i] < 0;
    std::int64_t missing_slot = none_slot;
    if (has_missing) {
        current = py::float_(std::numeric_limits<double>::quiet_NaN());
        missing_slot = slot(bin_for(w, missing_named_at(*w.map)));
    }
    current = py::reinterpret_borrow<py::object>(x);

    py::array_t<std::int64_t> rows(static_cast<py::ssize_t>(n));
    {
        py::gil_scoped_release release;
        core::map_ids({id, n}, table, missing_slot, {rows.mutable_data(), n});
    }
    py::array choices = numpy().attr("empty")(none_slot + 1, "dtype"_a = "object");
    for (std::size_t b = 0; b < w.bins.size(); ++b) choices[py::int_(b)] = w.bins[b];
    py::object picked = choices.attr("take")(rows);
    if (is_series(x)) {
        return pandas().attr("Series")(picked, "index"_a = x.attr("index"), "name"_a = x.attr("name"),
                                       "dtype"_a = "object");
    }
    return picked;
}

bool is_column(py::handle x) {
    if (is_series(x) || py::isinstance(x, pandas().attr("Index"))) return true;
    if (!py::isinstance<py::array>(x)) return false;
    const auto ndim = py::cast<py::array>(x).ndim();
    if (ndim == 0) return false;
    if (ndim != 1) raise(PyExc_ValueError, msgf("3040", py::str(x.attr("shape"))));
    return true;
}

py::object cate_to_cateBin(py::object x, py::object cate_bins, py::object wild) {
    py::object current = x;
    return noted(
        [&]() -> py::object {
            Walk w = walk_of(cate_bins, wild);
            if (is_column(x)) return lookup_column(w, x, current);
            if (py::isinstance<py::array>(x)) return lookup_one(w, x.attr("item")());
            return lookup_one(w, x);
        },
        [&]() { return msgf("1153", current, py::str(cate_bins), wild); });
}

}  // namespace

void register_lookup(py::module_& m) {
    m.def("cate_to_cateBin", &cate_to_cateBin, "x"_a, "cate_bins"_a, "wild"_a = "**",
          "The element of cate_bins that holds the category x: the first bin naming x (its text, white\n"
          "space around it removed; a missing value goes to a bin naming None), else the first bin\n"
          "holding the wildcard member, else None. A combine bin comes back as the list itself.\n"
          "Given a Series (or a one-dimensional array) x, returns the bin of every value, looked up\n"
          "once per distinct value.");
}

}  // namespace quorvex::category
