// perf_summary: score bands, band tables, lifts, KS and AUC of a score on
// several data sets. Each data set is sorted once by score; the bands, the
// counts and the measures are read from that order without the GIL.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/kinds.hpp"
#include "common/target.hpp"
#include "core/numtext.hpp"
#include "core/perf.hpp"
#include "core/scored.hpp"
#include "platform/Performance/performance.hpp"

namespace quorvex::performance {

namespace {

// Band-table column c takes its header from key 3240 + c, so the 17 columns use keys 3240 to 3256,
// and the band index name uses the next key.
constexpr int kFirstColumnKey = 3240;  // the 17 band-table column texts follow in order
constexpr const char* kBandIndexKey = "3257";

// Each data set is filled by take_arrays while the GIL is held. It then gets its sorted order,
// edges, tables, lifts, KS and AUC inside the GIL-free block of summary, and is read back into
// dicts afterwards.
struct DataSet {
    py::object name;
    ArrayF64 target{0}, score{0}, weight{0};
    bool weighted = false;
    core::SortedScores sorted;
    std::vector<double> wide_edges, thin_edges;
    core::BandTable wide, thin;
    std::vector<double> lifts;
    double ks = 0.0, auc = 0.0;
};

// The share of the weight per band: None, or a number above 0.
std::optional<double> band_share(const char* what, const py::object& given) {
    if (given.is_none()) return std::nullopt;
    // A non-real value becomes NaN, so the single `!(share > 0.0)` test refuses NaN, zero and
    // negative shares alike.
    const double share = is_real_number(given) ? py::float_(given).cast<double>() : std::nan("");
    if (!(share > 0.0)) raise(PyExc_ValueError, msgf("3261", what, given));
    return share;
}

std::size_t head_rows(const py::object& thin_head) {
    // SIZE_MAX as the row limit means every band of the thin table is kept.
    if (thin_head.is_none()) return std::numeric_limits<std::size_t>::max();
    // PyIndex_Check accepts ints and any object with __index__; bool is excluded explicitly
    // because it is an int subclass.
    const bool whole = PyIndex_Check(thin_head.ptr()) && !PyBool_Check(thin_head.ptr());
    if (!whole || py::int_(thin_head) < py::int_(0)) raise(PyExc_ValueError, msgf("3262", thin_head));
    // More bands than a table can have means all of them.
    const py::int_ all(std::numeric_limits<std::size_t>::max());
    // Comparing as Python ints before casting keeps a huge value such as 2**70 from overflowing:
    // it is clamped to SIZE_MAX, which keeps all bands.
    return (py::int_(thin_head) < all ? py::int_(thin_head) : all).cast<std::size_t>();
}

// The lift depths as shares of the weight (5 -> 0.05).
std::vector<double> lift_shares(const py::object& lift) {
    std::vector<double> shares;
    if (lift.is_none()) return shares;
    // A string is iterable but is refused up front, so "5" is not read character by character.
    bool valid = !PyUnicode_Check(lift.ptr()) && py::isinstance<py::iterable>(lift);
    if (valid) {
        for (py::handle l : lift) {
            const double depth =
                is_real_number(l) ? py::float_(py::reinterpret_borrow<py::object>(l)).cast<double>() : std::nan("");
            // Each depth must lie in (0, 100]; NaN from a non-real element fails the test too. For
            // example, [5, 10] gives shares {0.05, 0.10}.
            if (!(depth > 0.0 && depth <= 100.0)) {
                valid = false;
                break;
            }
            shares.push_back(depth / 100.0);
        }
    }
    // The first bad element stops the loop and raises, discarding any shares already collected.
    if (!valid) raise(PyExc_ValueError, msgf("3263", lift));
    return shares;
}

void take_arrays(DataSet& d, const py::object& triple, const py::object& y_label, WeightRules weight_rules) {
    // The value must be a non-string sequence of exactly three items: target, scores, weights or
    // None.
    const bool is_triple =
        !PyUnicode_Check(triple.ptr()) && py::isinstance<py::sequence>(triple) && py::len(triple) == 3;
    if (!is_triple) raise(PyExc_ValueError, msgf("3259", d.name, py::type::handle_of(triple).attr("__name__")));
    py::object target = triple[py::int_(0)], score = triple[py::int_(1)], weight = triple[py::int_(2)];
    const std::string name = py::repr(d.name);
    const std::string targets = "datas[" + name + "][0]", weights = "datas[" + name + "][2]";
    // A Series target or weight is paired with a Series of scores by row
    // label, anything else by position.
    if (is_series(score)) {
        const std::string scores = "datas[" + name + "][1]";
        target = aligned_rows(target, score, targets, scores);
        weight = aligned_rows(weight, score, weights, scores);
    }
    // Targets are recoded through Tool.trans_y, imported at call time, before any length or class
    // check runs.
    d.target = recode_target(target, y_label, py::module_::import("quorvex.Tool").attr("trans_y"));
    d.score = as_f64(score, "the scores");
    d.weighted = !weight.is_none();
    // The lengths are compared before require_target reads the target, so a mismatch is reported
    // as a length error.
    require_length(d.score.size(), "the scores of data set " + name, d.target.size(), "its target");
    // Rows with a missing target are left out.
    require_target(d.target, target, targets, {.missing_allowed = true});
    if (d.weighted) {
        d.weight = as_f64(weight, weights);
        require_length(d.weight.size(), weights, d.target.size(), "its target");
        // Whether all-zero weights are refused depends on `weight_rules`, which separates the
        // public entry point from the package's own.
        require_weights(d.weight, weight, weights, weight_rules);
    }
}

// Band b spans edges[b-1] to edges[b], with band 0 open below and band edges.size() open above.
// With edges {0.2, 0.5}, bands 0, 1 and 2 read "[-inf,0.2)", "[0.2,0.5)" and "[0.5,inf)", with the
// inner bounds as number_text renders them.
std::string band_label(const std::vector<double>& edges, std::size_t band) {
    const std::string lo = band == 0 ? "-inf" : core::number_text(edges[band - 1]);
    const std::string hi = band == edges.size() ? "inf" : core::number_text(edges[band]);
    return "[" + lo + "," + hi + ")";
}

py::array_t<double> as_array(const std::vector<double>& v) { return py::array_t<double>(v.size(), v.data()); }

// The band table as a DataFrame indexed by the band labels; counts are whole
// numbers when the rows carry no weights.
py::object band_frame(const core::BandTable& t, const std::vector<double>& edges, bool weighted) {
    py::dict data;
    py::list labels;
    for (std::size_t c = 0; c < core::kBandColumns; ++c) {
        py::object column = as_array(t.col[c]);
        // The count columns come first, up to kCumUnevent; only these are cast to int64, and only
        // when no weights were given.
        const bool count = c <= core::kCumUnevent;
        if (count && !weighted) column = column.attr("astype")("int64");
        // Columns are keyed by position while the frame is built, and their header texts are set
        // afterwards at 479.
        data[py::int_(c)] = column;
        labels.append(msg(std::to_string(kFirstColumnKey + static_cast<int>(c))));
    }
    py::list bands;
    // Labels follow the table's own band order, riskiest first, and each label is worked out from
    // the band number and the edges.
    for (std::size_t b : t.bands) bands.append(py::str(band_label(edges, b)));
    py::object index = pandas().attr("Index")(bands, "name"_a = msg(kBandIndexKey), "dtype"_a = "object");
    py::object frame = pandas().attr("DataFrame")(data, "index"_a = index);
    frame.attr("columns") = labels;
    return frame;
}

py::tuple summary(py::object datas, py::object y_label, py::object cut_data_name, py::object wide, py::object thin,
                  py::object thin_head, py::object lift, py::object score_reverse, WeightRules weight_rules) {
    if (!is_mapping(datas)) raise(PyExc_ValueError, msgf("3258", py::type::handle_of(datas).attr("__name__")));
    // A y_label must be None or a mapping that has both "unevent" and "event" keys.
    if (!y_label.is_none() && !(is_mapping(y_label) && y_label.contains("unevent") && y_label.contains("event")))
        raise(PyExc_ValueError, msgf("3264", y_label));
    const std::optional<double> wide_share = band_share("wide", wide), thin_share = band_share("thin", thin);
    const std::size_t thin_rows = head_rows(thin_head);
    const std::vector<double> lifts = lift_shares(lift);
    const bool risky_low = py::bool_(score_reverse);

    const bool own_cut = cut_data_name.is_none();
    // A named cut data set must be a key of `datas`; the error lists the keys that are present.
    if (!own_cut && !datas.contains(cut_data_name))
        raise(PyExc_ValueError, msgf("3260", cut_data_name, py::list(datas.attr("keys")())));

    std::vector<DataSet> sets;
    std::size_t cut = 0;
    for (py::handle item : datas.attr("items")()) {
        DataSet d;
        d.name = item[py::int_(0)];
        // Mapping keys are unique, so `cut` is the position of the one matching data set in
        // `sets`. It stays 0 and is unused when each data set cuts its own bands.
        if (!own_cut && py::bool_(d.name.equal(cut_data_name))) cut = sets.size();
        py::object triple = item[py::int_(1)];
        // `noted` attaches a note naming the data set to any error raised while its arrays are
        // taken.
        noted([&] { take_arrays(d, triple, y_label, weight_rules); }, [&] { return msgf("3265", d.name); });
        sets.push_back(std::move(d));
    }
    {
        py::gil_scoped_release unlocked;
        // Each data set is sorted once; every band, lift, KS and AUC below reads only this sorted
        // order.
        for (DataSet& d : sets)
            d.sorted = core::sort_scores(d.target.data(), d.score.data(), d.weighted ? d.weight.data() : nullptr,
                                         d.target.size());
        for (std::size_t k = 0; k < sets.size(); ++k) {
            DataSet& d = sets[k];
            // With a cut data set, only that set computes quantile edges. The copy loop at 518
            // must run after this loop so every set, the cut one included, gets the same edges.
            if (!own_cut && k != cut) continue;
            if (wide_share) d.wide_edges = core::quantile_edges(d.sorted, *wide_share);
            if (thin_share) d.thin_edges = core::quantile_edges(d.sorted, *thin_share);
        }
        if (!own_cut)
            for (DataSet& d : sets) {
                d.wide_edges = sets[cut].wide_edges;
                d.thin_edges = sets[cut].thin_edges;
            }
        for (DataSet& d : sets) {
            if (wide_share) d.wide = core::band_table(core::band_counts(d.sorted, d.wide_edges), risky_low,
                                                      std::numeric_limits<std::size_t>::max());
            if (thin_share) d.thin = core::band_table(core::band_counts(d.sorted, d.thin_edges), risky_low,
                                                      thin_rows);
            // Lifts are appended in the order of `lift`, one per share.
            for (double share : lifts) d.lifts.push_back(core::top_lift(d.sorted, share, risky_low));
            d.ks = core::sorted_ks(d.sorted);
            // Only AUC is given `risky_low`, so its orientation follows score_reverse; KS is
            // symmetric and needs no orientation.
            d.auc = core::sorted_auc(d.sorted, risky_low);
        }
    }

    py::dict wide_perfs, thin_perfs, lift_values, ks, auc;
    for (const DataSet& d : sets) {
        if (wide_share) wide_perfs[d.name] = band_frame(d.wide, d.wide_edges, d.weighted);
        if (thin_share) thin_perfs[d.name] = band_frame(d.thin, d.thin_edges, d.weighted);
        py::list values;
        for (double v : d.lifts) values.append(v);
        // The lift dict is filled for every data set, but it is returned as None when `lift` was
        // None.
        lift_values[d.name] = values;
        ks[d.name] = d.ks;
        auc[d.name] = d.auc;
    }
    auto or_none = [](bool present, const py::dict& value) {
        return present ? py::object(value) : py::object(py::none());
    };
    // The tuple order is fixed as (wide_perfs, thin_perfs, lifts, ks, auc), and the ks and auc
    // dicts are always present.
    return py::make_tuple(or_none(wide_share.has_value(), wide_perfs), or_none(thin_share.has_value(), thin_perfs),
                          or_none(!lift.is_none(), lift_values), ks, auc);
}

py::tuple perf_summary(py::object datas, py::object y_label, py::object cut_data_name, py::object wide,
                       py::object thin, py::object thin_head, py::object lift, py::object score_reverse) {
    // kCallRowWeights refuses a data set whose weights give no row a weight above 0, while the
    // package's own entry point at 558 uses kRowWeights and measures such a set as it is.
    return summary(datas, y_label, cut_data_name, wide, thin, thin_head, lift, score_reverse, kCallRowWeights);
}

py::tuple own_perf_summary(py::object datas, py::object y_label, py::object cut_data_name, py::object wide,
                           py::object thin, py::object thin_head, py::object lift, py::object score_reverse) {
    return summary(datas, y_label, cut_data_name, wide, thin, thin_head, lift, score_reverse, kRowWeights);
}

}  // namespace

void register_summary(py::module_& m) {
    m.def("_perf_summary", &own_perf_summary, "datas"_a, "y_label"_a, "cut_data_name"_a, "wide"_a, "thin"_a,
          "thin_head"_a, "lift"_a, "score_reverse"_a,
          "perf_summary as the package's own callers measure: a data set whose weights give no row a\n"
          "weight above 0 is measured as it is (its KS and AUC NaN), not refused.");
    m.def("perf_summary", &perf_summary, "datas"_a, "y_label"_a, "cut_data_name"_a, "wide"_a, "thin"_a,
          "thin_head"_a, "lift"_a, "score_reverse"_a,
          "perf_summary(datas, y_label, cut_data_name, wide, thin, thin_head, lift, score_reverse)\n\n"
          "How a score ranks a binary target on each data set of `datas` (name -> (target, score,\n"
          "weight or None), one length each; a Series target or weight is paired with a Series of\n"
          "scores by row label). Targets are coded by `y_label` as Tool.trans_y codes them (None: 1\n"
          "event, 0 non-event); rows with a missing target or score are left out, every row needs a\n"
          "finite weight of 0 or more and some row one above 0 (ValueError otherwise). Bands are cut\n"
          "at the weighted quantiles wide, 2*wide, ... below 1 of the scores of datas[cut_data_name]\n"
          "(of each data set's own when None), open at both ends, and listed from the riskiest: the\n"
          "lowest scores first when `score_reverse` (a low score means a high event probability), the\n"
          "highest first otherwise.\n\n"
          "Returns (wide_perfs, thin_perfs, lifts, ks, auc), each a dict by data-set name:\n"
          "band tables of 17 columns (counts of all rows, events and non-events, their cumulative\n"
          "sums, shares and cumulative shares, band and cumulative event rate, band and cumulative\n"
          "odds, cumulative lift) indexed by the band '[lo,hi)'; the thin tables keep the first\n"
          "`thin_head` bands (all when None) and are None when `thin` is None; per data set the\n"
          "lift of the riskiest l % of the weight for each l in `lift` (None when `lift` is None);\n"
          "KS; and AUC oriented so that a score ranking events as riskier gives more than 0.5.\n"
          "KS and AUC are NaN for a data set with a single class.");
}

}  // namespace quorvex::performance
