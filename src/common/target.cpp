#include "common/target.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/cate_match.hpp"
#include "common/kinds.hpp"
#include "core/binstats.hpp"

namespace quorvex {

namespace {

// trans_y of every value of the Series s, called once per distinct present
// value; NaN for the missing ones, which `missing` reports. A column of texts
// is told apart by its cells' texts in one pass (as the categories are);
// any other by pandas' factorize.
ArrayF64 coded(const py::object& s, py::handle y_label, py::handle trans_y, bool& missing) {
    std::vector<std::int64_t> text_ids;
    ArrayI64 factor_codes;
    py::list uniques;
    const std::int64_t* codes = nullptr;
    std::optional<matching::TextColumn> texts = matching::read_texts(s);
    if (texts) {
        text_ids = std::move(texts->ids);
        uniques = texts->uniques;
        codes = text_ids.data();
    } else {
        py::tuple made = pandas().attr("factorize")(s, "use_na_sentinel"_a = true);
        factor_codes = as_i64(made[0]);
        uniques = py::list(made[1]);
        codes = factor_codes.data();
    }
    // Texts give None and NaN ids of their own, which code as missing;
    // factorize leaves missing values out of its uniques (code -1).
    std::vector<double> table;
    missing = false;
    for (py::handle value : uniques) {
        const bool absent =
            texts && (value.is_none() || (PyFloat_Check(value.ptr()) && std::isnan(PyFloat_AS_DOUBLE(value.ptr()))));
        missing = missing || absent;
        table.push_back(absent ? std::numeric_limits<double>::quiet_NaN()
                               : trans_y(value, "y_label"_a = y_label).cast<double>());
    }
    const auto n = static_cast<std::size_t>(py::len(s));
    ArrayF64 out(static_cast<py::ssize_t>(n));
    core::gather(codes, n, table.data(), out.mutable_data());
    if (!texts) missing = std::find(codes, codes + n, std::int64_t{-1}) != codes + n;
    return out;
}

}  // namespace

bool y_label_sound(py::handle y_label) {
    if (y_label.is_none()) return true;
    if (!is_mapping(y_label)) return false;
    const py::str unevent("unevent"), event("event");
    if (!y_label.contains(unevent) || !y_label.contains(event)) return false;
    bool differ = false;
    return quietly([&] { differ = !y_label[unevent].equal(y_label[event]); }) && differ;
}

void require_y_label(py::handle y_label) {
    if (y_label_sound(y_label)) return;
    raise(is_mapping(y_label) ? PyExc_ValueError : PyExc_TypeError, msgf("4911", py::repr(y_label)));
}

bool default_y_label(py::handle y_label) {
    require_y_label(y_label);
    if (y_label.is_none()) return true;
    py::object unevent = y_label[py::str("unevent")];
    if (!unevent.equal(py::int_(0))) return false;
    py::object event = y_label[py::str("event")];
    return event.equal(py::int_(1));
}

ArrayF64 recode_target(py::handle y, py::handle y_label, py::handle trans_y) {
    py::object s = is_series(y) ? py::reinterpret_borrow<py::object>(y) : pandas().attr("Series")(y);
    // Columns of numbers (or booleans) under the default labels need no
    // recoding; texts are never read as numbers ("1" is not the event 1).
    const bool numbers = dtype_kind(s.attr("dtype")).in("biuf");
    if (numbers && default_y_label(y_label)) return as_f64(s);
    bool missing = false;
    return coded(s, y_label, trans_y, missing);
}

py::object recoded_series(const py::object& y, const py::object& y_label, const py::object& trans_y) {
    if (default_y_label(y_label)) return y;
    py::object s = is_series(y) ? y : pandas().attr("Series")(y);
    bool missing = false;
    py::object values = coded(s, y_label, trans_y, missing);
    if (!missing) values = values.attr("astype")("int64");
    return pandas().attr("Series")(values, "index"_a = s.attr("index"), "name"_a = s.attr("name"));
}

namespace {

// The first of the n values that the rules refuse; n when none is. Most
// targets are sound and checked on every call, so rows are judged a block at
// a time without a branch per row (which the compiler turns into vector
// instructions), and only a block holding a refused value is searched for it.
std::size_t first_refused(const double* v, std::size_t n, TargetRules rules) {
    const bool allowed = rules.missing_allowed;
    auto refused = [&](double x) {
        if (std::isnan(x)) return !allowed;
        return rules.binary ? (x != 0.0 && x != 1.0) : std::isinf(x);
    };
    constexpr std::size_t kBlock = 2048;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t end = std::min(n, start + kBlock);
        unsigned any = 0;
        if (rules.binary) {
            // NaN is neither 0 nor 1, so it is refused unless missing values are allowed.
            for (std::size_t i = start; i < end; ++i)
                any |= unsigned(v[i] != 0.0) & unsigned(v[i] != 1.0) & ~unsigned(allowed & (v[i] != v[i]));
        } else {
            for (std::size_t i = start; i < end; ++i)
                any |= unsigned(std::fabs(v[i]) == kInf) | unsigned(!allowed & (v[i] != v[i]));
        }
        if (any)
            for (std::size_t i = start; i < end; ++i)
                if (refused(v[i])) return i;
    }
    return n;
}

}  // namespace

void require_target(const ArrayF64& values, py::handle given, std::string_view what, TargetRules rules) {
    const double* v = values.data();
    const auto n = static_cast<std::size_t>(values.size());
    std::size_t bad = n;
    {
        py::gil_scoped_release free;
        bad = first_refused(v, n, rules);
    }
    if (bad == n) return;
    const py::str name = row_argument(given, what);
    if (std::isnan(v[bad])) raise(PyExc_ValueError, msgf("4035", name, row_shown(given, bad), missing_count(values)));
    const char* key = !rules.binary ? "3851" : rules.labelled ? "4034" : "3101";
    raise(PyExc_ValueError, msgf(key, name, value_shown(given, bad, v[bad]), row_shown(given, bad)));
}

void require_both_classes(const ArrayF64& values, py::handle given, std::string_view what, const double* w,
                          py::handle weights_name, DataRole role, py::handle measure) {
    const double* v = values.data();
    const auto n = static_cast<std::size_t>(values.size());
    std::size_t first = n;  // the first row that carries weight
    bool both = false;
    {
        py::gil_scoped_release free;
        for (std::size_t i = 0; i < n && !both; ++i) {
            if (w && !(w[i] > 0.0)) continue;
            if (first == n) {
                first = i;
            } else if (v[i] != v[first]) {
                both = true;
            }
        }
    }
    if (both) return;
    const py::str name = row_argument(given, what);
    const bool training = role == DataRole::training;
    if (first == n) {
        // No row at all, or none that carries weight: as short of a class as one class alone.
        if (n == 0 || !w) {
            if (training) raise(PyExc_ValueError, msgf("4784", name));
            raise(PyExc_ValueError, msgf("4782", name, measure));
        }
        if (training) raise(PyExc_ValueError, msgf("4785", name, weights_name));
        raise(PyExc_ValueError, msgf("4783", name, weights_name, measure));
    }
    const py::str shown = value_shown(given, first, v[first]);
    const py::object kind = msg(v[first] == 1.0 ? "4404" : "4405");
    if (!w) {
        if (training) raise(PyExc_ValueError, msgf("4400", name, shown, kind));
        raise(PyExc_ValueError, msgf("4402", name, shown, kind, measure));
    }
    if (training) raise(PyExc_ValueError, msgf("4401", name, shown, kind, weights_name));
    raise(PyExc_ValueError, msgf("4403", name, shown, kind, weights_name, measure));
}

ArrayF64 checked_target(py::handle y, std::string_view what, TargetRules rules) {
    ArrayF64 values = as_f64(y, what);
    require_target(values, y, what, rules);
    return values;
}

}  // namespace quorvex
