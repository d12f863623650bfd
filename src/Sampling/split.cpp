// split_cls and its one-group split _s1. A random forest summarises the
// variables in one score; the rows are grouped into strata by score band,
// target and weight band, and placed in core (core/stratify.hpp): large strata
// by a random sample of the test share, the rows of small strata one at a
// time so that the weighted event rates of the two parts stay level.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Sampling/sampling.hpp"
#include "common/kinds.hpp"
#include "common/target.hpp"
#include "core/stratify.hpp"

namespace quorvex::sampling {

namespace {

py::str type_name(py::handle obj) { return py::str(py::type::handle_of(obj).attr("__name__")); }

// ---------------------------------------------------------------- checks

void require_frame(const py::object& dat) {
    if (!is_frame(dat)) raise(PyExc_ValueError, msgf("3340", "dat", type_name(dat)));
}

double checked_test_size(const py::object& test_size) {
    const bool number = PyNumber_Check(test_size.ptr()) && !PyBool_Check(test_size.ptr()) &&
                        !py::isinstance<py::str>(test_size) && !py::isinstance(test_size, numpy().attr("bool_"));
    double t = std::nan("");
    if (number) {
        py::object f = py::reinterpret_steal<py::object>(PyNumber_Float(test_size.ptr()));
        if (f) {
            t = PyFloat_AsDouble(f.ptr());
        } else {
            drop_error_unless_interrupt();
        }
    }
    if (!(t > 0.0 && t < 1.0)) raise(PyExc_ValueError, msgf("3341", py::repr(test_size)));
    return t;
}

void require_unique_rows(const py::object& dat) {
    py::object index = dat.attr("index");
    if (py::bool_(index.attr("is_unique"))) return;
    py::object repeated = index.attr("__getitem__")(index.attr("duplicated")()).attr("__getitem__")(0);
    raise(PyExc_ValueError, msgf("3342", py::repr(repeated)));
}

void require_column(const py::object& dat, const char* role, const py::object& column) {
    if (!py::bool_(dat.attr("columns").attr("__contains__")(column)))
        raise(PyExc_KeyError, msgf("3343", role, py::repr(column)));
}

// None, or a whole number that seeds numpy's RandomState (and the forest).
void require_seed(const py::object& random_state) {
    if (random_state.is_none()) return;
    if (is_whole_number(random_state)) {
        py::int_ v(random_state);
        if (v >= py::int_(0) && v <= py::int_(4294967295LL)) return;
    }
    raise(PyExc_ValueError, msgf("3346", py::repr(random_state)));
}

// The checks split_cls and _s1 share; returns test_size as a double.
double check_split(const py::object& dat, const py::object& y, const py::object& test_size, const py::object& w,
                   const py::object& random_state) {
    require_frame(dat);
    const double t = checked_test_size(test_size);
    require_seed(random_state);
    require_column(dat, "y", y);
    if (!w.is_none()) require_column(dat, "w", w);
    require_unique_rows(dat);
    return t;
}

// ---------------------------------------------------------------- columns

// Position of the first value that is not a number (n when there is none).
std::size_t first_non_number(const py::object& values) {
    std::size_t i = 0;
    for (py::handle v : values) {
        if (!PyNumber_Check(v.ptr()) || py::isinstance<py::str>(v)) break;
        ++i;
    }
    return i;
}

// A column as float64; a text or other non-number raises `key` naming the
// column and the value.
ArrayF64 numeric_column(const py::object& values, const py::object& column, const char* key) {
    if (!dtype_kind(values.attr("dtype")).in("iufb")) {
        const std::size_t bad = first_non_number(values);
        if (bad < static_cast<std::size_t>(py::len(values)))
            raise(PyExc_ValueError, msgf(key, py::repr(column), value_shown(values, bad, 0.0)));
    }
    return as_f64(values, py::str(column).cast<std::string>());
}

// The working target: 0 or 1 per row, recoded by trans_y when y_label asks.
std::vector<std::uint8_t> working_target(const py::object& dat, const py::object& y, const py::object& y_label) {
    py::object work = recoded_series(dat.attr("__getitem__")(y), y_label, service("trans_y"));
    ArrayF64 values = numeric_column(work, y, "3344");
    require_target(values, work, "dat", {});
    const auto n = static_cast<std::size_t>(values.size());
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = values.data()[i] == 1.0;
    return out;
}

// Weights: a column of numbers (a TypeError naming it otherwise, as every
// call that expects numbers gives; its values alone, so that a column of
// texts is not told how to be a categorical variable), each under `rules`.
ArrayF64 weight_column(const py::object& dat, const py::object& w, WeightRules rules = kRowWeights) {
    py::object column = dat.attr("__getitem__")(w);
    ArrayF64 values = as_f64(column.attr("to_numpy")(), row_argument(column, "dat").cast<std::string>());
    require_weights(values, column, "dat", rules);
    return values;
}

// The forest's columns hold numbers (bools and missing values too): a column
// of texts or dates is named with its first such value, before any forest
// is grown.
void require_forest_columns(const py::object& X) {
    for (py::handle c : X.attr("columns")) {
        py::object column = X.attr("__getitem__")(c);
        try {
            require_numbers(column, "dat");
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_TypeError)) throw;
            py::object shown = py::str("values of dtype {}").format(column.attr("dtype"));
            for (py::handle v : column.attr("dropna")().attr("tolist")()) {
                if (is_real_number(v)) continue;
                shown = py::str("{!r} ({})").format(v, py::type::of(v).attr("__name__"));
                break;
            }
            raise(PyExc_TypeError, msgf("4059", py::repr(c), shown));
        }
    }
}

// Band of every row as a code numbered in the text order of the band labels.
struct Bands {
    std::vector<std::int64_t> code;
    std::size_t count = 0;
};

// `values` hold one value per row of dat; the labels the cutter gives them
// are paired with dat's rows (aligned_rows).
Bands band_codes(const py::object& values, double threshold_distr, double min_distr, const py::object& dat) {
    py::tuple cut = service("freq_cut_data")(values, threshold_distr, min_distr);
    py::object labels = aligned_rows(cut[0], dat, "the labels of freq_cut_data", "dat");
    // Read by position below: a column the cutter hands back in strided memory is laid side by side first.
    py::array objects = numpy().attr("ascontiguousarray")(labels, "dtype"_a = "object");
    const auto n = static_cast<std::size_t>(objects.size());
    // Rows of one band share one label object: the text is read once per
    // object, the band of a row found by the object's address.
    std::unordered_map<PyObject*, std::size_t> by_object;
    std::unordered_map<std::string, std::size_t> by_text;
    std::vector<std::string> texts;
    std::vector<std::size_t> first(n);
    auto* rows = static_cast<PyObject* const*>(objects.data());
    for (std::size_t i = 0; i < n; ++i) {
        auto found = by_object.find(rows[i]);
        if (found == by_object.end()) {
            std::string text = py::str(rows[i]).cast<std::string>();
            auto [at, added] = by_text.emplace(text, texts.size());
            if (added) texts.push_back(std::move(text));
            found = by_object.emplace(rows[i], at->second).first;
        }
        first[i] = found->second;
    }
    // Codes numbered in the text order of the labels (UTF-8 bytes compare in
    // the order of their code points, as texts compare).
    std::vector<std::size_t> by_order(texts.size());
    for (std::size_t i = 0; i < by_order.size(); ++i) by_order[i] = i;
    std::sort(by_order.begin(), by_order.end(), [&](std::size_t a, std::size_t b) { return texts[a] < texts[b]; });
    std::vector<std::int64_t> rank(texts.size());
    for (std::size_t r = 0; r < by_order.size(); ++r) rank[by_order[r]] = static_cast<std::int64_t>(r);
    Bands out;
    out.count = texts.size();
    out.code.resize(n);
    for (std::size_t i = 0; i < n; ++i) out.code[i] = rank[first[i]];
    return out;
}

// The event probabilities of dat's rows (paired with them by aligned_rows),
// rounded to 4 decimals as numpy rounds: scaled, rounded half to even,
// scaled back.
py::object rounded_scores(const py::object& proba, const py::object& dat) {
    const py::object index = dat.attr("index");
    ArrayF64 p = as_f64(aligned_rows(proba, dat, "predict_proba", "dat"), "the forest's event probabilities");
    ArrayF64 out(p.size());
    for (py::ssize_t i = 0; i < p.size(); ++i) out.mutable_data()[i] = std::nearbyint(p.data()[i] * 1e4) / 1e4;
    return pandas().attr("Series")(out, "index"_a = index);
}

// ---------------------------------------------------------------- draws

// A stratum's sample: numpy's RandomState seeded afresh with random_state,
// or numpy's global generator when random_state is None.
core::SampleDraw sample_draw(const py::object& random_state) {
    return [random_state](std::size_t n, std::size_t k) {
        py::object random = numpy().attr("random");
        py::object gen = random_state.is_none() ? random : random.attr("RandomState")(random_state);
        ArrayI64 picked = as_i64(gen.attr("choice")(n, "size"_a = k, "replace"_a = false));
        std::vector<std::size_t> out(static_cast<std::size_t>(picked.size()));
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::size_t>(picked.data()[i]);
        return out;
    };
}

// A tie between the event rates: a whole number from 0 to 9 of numpy's
// global generator, which the split never seeds.
long long tie_draw() { return numpy().attr("random").attr("randint")(0, 10).cast<long long>(); }

// ---------------------------------------------------------------- the split

py::tuple s1(py::object dat, py::object y, py::object test_size, py::object w, py::object random_state,
             py::object not_X_cols, py::object y_label) {
    const double t = check_split(dat, y, test_size, w, random_state);
    const auto n = static_cast<std::size_t>(py::len(dat));
    if (n == 0) raise(PyExc_ValueError, msg("3347"));
    py::object index = dat.attr("index");

    // The forest: every column outside not_X_cols, in the table's order.
    py::object columns = dat.attr("columns");
    py::object excluded = columns.attr("isin")(not_X_cols.is_none() ? py::list() : py::list(not_X_cols));
    py::object X = dat.attr("loc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()),
                                                  excluded.attr("__invert__")())];
    std::vector<std::uint8_t> target = working_target(dat, y, y_label);
    ArrayF64 weights = w.is_none() ? ArrayF64(0) : weight_column(dat, w);
    require_forest_columns(X);

    const long long leaf = std::max(1LL, static_cast<long long>(static_cast<double>(n) * 0.02));
    py::object forest = service("RandomForestClassifier")("n_estimators"_a = 200, "max_depth"_a = 4,
                                                          "min_samples_leaf"_a = leaf, "max_samples"_a = 0.8,
                                                          "n_jobs"_a = -1, "random_state"_a = random_state);
    py::array_t<std::int64_t> target_codes(static_cast<py::ssize_t>(n));
    std::copy(target.begin(), target.end(), target_codes.mutable_data());
    forest.attr("fit")(X, pandas().attr("Series")(target_codes, "index"_a = index, "name"_a = y));

    // Strata: score band, working target, weight band.
    py::object scores = rounded_scores(service("predict_proba")(forest, X), dat);
    Bands score_bands = band_codes(scores, 0.05, 0.04, dat);
    Bands weight_bands;
    if (!w.is_none()) {
        weight_bands = band_codes(dat.attr("__getitem__")(w), 0.2, 0.1, dat);
    } else {
        weight_bands.count = 1;
        weight_bands.code.assign(n, 0);
    }
    std::vector<std::int64_t> key(n);
    for (std::size_t i = 0; i < n; ++i)
        key[i] = (score_bands.code[i] * 2 + target[i]) * static_cast<std::int64_t>(weight_bands.count) +
                 weight_bands.code[i];
    core::Strata strata = core::stratify(key.data(), n, score_bands.count * 2 * weight_bands.count);

    core::SampleDraw draw = sample_draw(random_state);
    core::SampleDraw checked_draw = [&](std::size_t rows, std::size_t k) {
        std::vector<std::size_t> picked = draw(rows, k);
        std::vector<char> seen(rows, 0);
        for (std::size_t p : picked) {
            if (p >= rows || seen[p]) raise(PyExc_ValueError, msgf("3349", "the stratum sample", picked.size(), rows));
            seen[p] = 1;
        }
        return picked;
    };
    core::Placement parts =
        core::place_rows(strata, target.data(), w.is_none() ? nullptr : weights.data(), t, checked_draw, tie_draw);

    auto take = [&](const std::vector<std::size_t>& rows) {
        py::array_t<std::int64_t> positions(static_cast<py::ssize_t>(rows.size()));
        std::copy(rows.begin(), rows.end(), positions.mutable_data());
        return dat.attr("take")(positions);
    };
    return py::make_tuple(take(parts.train), take(parts.test));
}

// The grouping columns as a list: None gives none, one text one name.
py::list group_list(const py::object& groups) {
    if (groups.is_none()) return py::list();
    if (py::isinstance<py::str>(groups)) {
        py::list one;
        one.append(groups);
        return one;
    }
    if (!py::isinstance<py::list>(groups) && !py::isinstance<py::tuple>(groups))
        raise(PyExc_ValueError, msgf("3348", py::repr(groups)));
    py::list names;  // a new list: the caller's (or the default) stays as it is
    for (py::handle g : groups) names.append(g);
    return names;
}

py::tuple split_cls(py::object dat, py::object y, py::object test_size, py::object w, py::object groups,
                    py::object random_state, py::object y_label) {
    check_split(dat, y, test_size, w, random_state);
    py::list group_cols = group_list(groups);
    for (py::handle g : group_cols) require_column(dat, "groups", py::reinterpret_borrow<py::object>(g));
    py::list not_X_cols;
    not_X_cols.append(y);
    if (!w.is_none()) not_X_cols.append(w);
    for (py::handle g : group_cols) not_X_cols.append(g);
    py::object one_split = service("_s1");
    // The weights of the whole table must carry some weight, as every call's
    // do; a group's may not (each group is split as it is).
    if (!w.is_none()) weight_column(dat, w, kCallRowWeights);
    if (group_cols.empty()) return one_split(dat, y, test_size, w, random_state, not_X_cols, y_label);
    // The targets of the whole table are checked before the first group's
    // forest is grown, not when their group's turn comes.
    working_target(dat, y, y_label);

    // Groups in ascending key order; a missing value is a value of its own,
    // sorted after the others.
    ArrayI64 group = as_i64(dat.attr("groupby")(group_cols, "sort"_a = true, "dropna"_a = false).attr("ngroup")());
    const auto n = static_cast<std::size_t>(group.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) count = std::max(count, static_cast<std::size_t>(group.data()[i]) + 1);
    core::Strata members = core::stratify(group.data(), n, count);
    py::list trains, tests;
    for (std::size_t g = 0; g < members.count(); ++g) {
        py::array_t<std::int64_t> positions(static_cast<py::ssize_t>(members.size(g)));
        std::copy(members.order.begin() + static_cast<std::ptrdiff_t>(members.start[g]),
                  members.order.begin() + static_cast<std::ptrdiff_t>(members.start[g + 1]),
                  positions.mutable_data());
        py::tuple parts = one_split(dat.attr("take")(positions), y, test_size, w, random_state, not_X_cols, y_label);
        trains.append(parts[0]);
        tests.append(parts[1]);
    }
    py::object concat = pandas().attr("concat");
    return py::make_tuple(concat(trains), concat(tests));
}

}  // namespace

void register_split(py::module_& m) {
    m.def("_s1", &s1, "dat"_a, "y"_a, "test_size"_a, "w"_a, "random_state"_a, "not_X_cols"_a,
          "y_label"_a = py::none(),
          "(train, test) of one table: strata by forest-score band, target and weight band; large strata\n"
          "sampled, the rows of small strata placed one by one to keep the weighted event rates level.");
    m.def("split_cls", &split_cls, "dat"_a, "y"_a = "y", "test_size"_a = 0.3, "w"_a = py::none(),
          "groups"_a = py::list(), "random_state"_a = 0, "y_label"_a = py::none(),
          "split_cls(dat, y='y', test_size=0.3, w=None, groups=[], random_state=0, y_label=None)\n\n"
          "Splits dat into (train, test) with a share test_size of the rows in test, stratified by a\n"
          "random-forest score, the target (y_label: {'unevent': v0, 'event': v1}, default 0/1) and,\n"
          "with a weight column w, weight bands; within every group of the grouping columns (a missing\n"
          "value forming a group of its own, visited last). random_state seeds the forest and the\n"
          "stratum samples; ties between the two parts' event rates are drawn from numpy's global\n"
          "generator. Both parts keep every column and the rows' own labels.");
}

}  // namespace quorvex::sampling
