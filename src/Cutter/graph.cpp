// The cut-point graph of the equal-frequency cut: candidate cut points, the
// edge table under a time limit, and the coarsening of a distribution.
#include "Cutter/graph.hpp"

#include <cmath>
#include <limits>

#include "core/cutgraph.hpp"
#include "core/numtext.hpp"

namespace quorvex::cutter {

namespace {

// Reads the shares as float64 and picks candidate positions in core without the GIL, then maps
// those positions back through the index, so the list holds the distribution's own values in its
// own order.
py::list trancate_by_distr(const py::object& distr, double min_distr) {
    ArrayF64 shares = as_f64(distr, "distr");
    std::vector<std::size_t> picked;
    {
        py::gil_scoped_release nogil;
        picked = core::candidate_points(shares.data(), static_cast<std::size_t>(shares.size()), min_distr);
    }
    return index_values(distr.attr("index"), picked).attr("tolist")();
}

// Changes the caller's Series by appending the end-marker row to distr; shares and values are read
// before that, so the walk covers only the original n values.
py::object gen_connect_table(const py::object& legal_points, py::object distr, double threshold_distr,
                             double min_distr) {
    GraphClock clock(true);
    py::object index = distr.attr("index");
    const bool ascending = py::bool_(index.attr("is_monotonic_increasing"));
    ArrayF64 shares = as_f64(distr, "distr");
    ArrayF64 values = as_f64(index, "the index of distr");
    const auto n = static_cast<std::size_t>(shares.size());
    py::dict tables;
    // An empty distribution gives an empty table and adds no marker row.
    if (n == 0) return tables;

    py::list nodes_given = py::list(legal_points);
    // get_indexer gives -1 for a point that is not in the index, and that point is raised as a
    // KeyError with its repr.
    py::object where = index.attr("get_indexer")(nodes_given);
    ArrayI64 pos = as_i64(where, "the positions of legal_points");
    std::vector<std::size_t> nodes(static_cast<std::size_t>(pos.size()));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (pos.data()[i] < 0) throw py::key_error(py::str(py::repr(nodes_given[i])));
        nodes[i] = static_cast<std::size_t>(pos.data()[i]);
    }
    const double ext = core::end_marker(values.data(), n, ascending);
    distr.attr("loc")[py::float_(ext)] = 0.0;

    // For edge sources, slot 0 is the first index value and slot k+1 is the k-th candidate; an
    // edge target at slot m is the end marker.
    const py::object first = index_values(index, {0}).attr("tolist")()[py::int_(0)];
    const py::float_ end(ext);
    const std::size_t m = nodes.size();
    std::vector<py::object> from_obj(m + 1);
    from_obj[0] = first;
    for (std::size_t k = 0; k < m; ++k) from_obj[k + 1] = nodes_given[k];
    // The walk asks the clock through the first callback; when it reports unfinished, the partial
    // table is dropped and None is returned.
    const bool finished = core::walk_cut_graph(
        shares.data(), n, nodes, threshold_distr, min_distr, [&](std::size_t) { return clock.keep_going(); },
        [&](std::size_t k, std::size_t slot, double w) {
            py::object to = slot == m ? py::object(end) : py::object(nodes_given[slot]);
            tables[py::make_tuple(from_obj[k], to)] = py::float_(w);
        });
    if (!finished) return py::none();
    return tables;
}

// Groups are made in core without the GIL, with the extreme value in the given direction passed as
// the last value; each total is keyed by the index value at its group's position.
py::object shrink_distr(const py::object& distr, bool ascendging, double thv) {
    ArrayF64 shares = as_f64(distr, "distr");
    py::object index = distr.attr("index");
    ArrayF64 values = as_f64(index, "the index of distr");
    const auto n = static_cast<std::size_t>(shares.size());
    const double last = core::extreme_value(values.data(), n, ascendging);
    core::Groups g;
    {
        py::gil_scoped_release nogil;
        g = core::group_rare_runs(shares.data(), values.data(), n, thv, last);
    }
    return pandas().attr("Series")(py::array_t<double>(static_cast<py::ssize_t>(g.totals.size()), g.totals.data()),
                                   "index"_a = index_values(index, g.keys), "name"_a = "__weight");
}

}  // namespace

// Positions go to Index.take as int64, in the given order and with any duplicates kept.
py::object index_values(const py::object& index, const std::vector<std::size_t>& positions) {
    py::array_t<std::int64_t> take(static_cast<py::ssize_t>(positions.size()));
    auto t = take.mutable_unchecked<1>();
    for (std::size_t i = 0; i < positions.size(); ++i) t(i) = static_cast<std::int64_t>(positions[i]);
    return index.attr("take")(take);
}

// Reads `sec` again only when the count of whole seconds changes; last_whole_ starts at -1, so the
// first call always reads it. With sec 60, 60.9 s elapsed gives whole 60 and keeps going, while
// 61.0 s gives 61 > 60 and stops.
bool GraphClock::keep_going() {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    const auto whole = static_cast<long long>(std::floor(elapsed.count()));
    if (whole != last_whole_) {
        last_whole_ = whole;
        auto read = [&] {
            py::object sec = service("sec");
            const double v = PyFloat_AsDouble(sec.ptr());
            // A result of -1.0 with an error set means `sec` could not be turned into a float.
            if (v == -1.0 && PyErr_Occurred()) {
                PyErr_Clear();
                // a plain C++ error: it may travel through code that runs without the GIL
                throw py::value_error(std::string(msgf("3023", py::repr(sec))));
            }
            sec_ = v;
        };
        // freq_cut builds its clock with gil_held false because it runs the cut with the GIL
        // released.
        if (gil_held_) {
            read();
        } else {
            py::gil_scoped_acquire gil;
            read();
        }
    }
    return !(static_cast<double>(whole) > sec_);
}

void register_graph(py::module_& m) {
    // The default limit is 60; it is read at call time through service, so assigning Cutter.sec
    // changes it.
    m.attr("sec") = 60;
    m.def("trancate_by_distr", &trancate_by_distr, "distr"_a, "min_distr"_a,
          "Candidate cut points of a value distribution: the values k whose preceding shares and whose own\n"
          "and following shares both reach min_distr, in distribution order.");
    m.def("gen_connect_table", &gen_connect_table, "legal_points"_a, "distr"_a, "threshold_distr"_a, "min_distr"_a,
          "Edge table {(from, to): -(share - threshold_distr)**2} of every bin of at least min_distr between\n"
          "the first value or a candidate and a later candidate or the end marker, which is added to distr\n"
          "with share 0. None when building it takes more than `sec` whole seconds.");
    m.def("shrink_distr", &shrink_distr, "distr"_a, "ascendging"_a = true, "thv"_a = 0.001,
          "Coarsened distribution: runs of consecutive values joined until their share reaches thv, each\n"
          "group keyed by its last value; named '__weight'.");
}

}  // namespace quorvex::cutter
