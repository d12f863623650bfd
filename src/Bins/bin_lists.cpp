// Small helpers on bin lists and statistics tables: telling categorical bins
// from numeric ones, the display text of a combine bin, and the IV of every
// variable of a statistics mapping.
#include "Bins/bins.hpp"
#include "common/labels.hpp"

namespace quorvex::bins {

namespace {

py::object is_cate_bins(py::handle bins) {
    // A label counts as a category set when its text, stripped of surrounding whitespace, begins
    // with '<'; an empty text never does.
    auto categorical = [](py::handle label) {
        const std::string text = labels::text_of(label);
        const std::string_view s = core::strip(text);
        return !s.empty() && s.front() == '<';
    };
    // Returns on the first categorical label found, whether top-level or a member of a combine
    // bin. A bins list with none, including an empty one, gives None rather than False.
    for (py::handle item : bins) {
        if (py::isinstance<py::list>(item)) {
            for (py::handle member : item)
                if (categorical(member)) return py::bool_(true);
        } else if (categorical(item)) {
            return py::bool_(true);
        }
    }
    return py::none();
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    // The search resumes just past the inserted text, so a replacement containing `from` is not
    // rescanned.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

py::object rep_list(py::handle x) {
    if (!py::isinstance<py::list>(x)) return py::reinterpret_borrow<py::object>(x);
    std::string s = py::str(x);
    for (const char* open : {"[", "(", "{"}) replace_all(s, std::string("'") + open, open);
    for (const char* close : {"]", ")", "}"}) replace_all(s, std::string(close) + "'", close);
    return py::str(s.substr(1, s.size() - 2));
}

py::object bins_stats_to_iv(py::handle bins_stats, py::object asc) {
    py::list names = variables_of(py::reinterpret_borrow<py::object>(bins_stats)), values;
    for (py::handle name : names) {
        py::object table = bins_stats[name];
        require_stats_table(table, name);
        // The first row's IV stands for the whole variable.
        values.append(table.attr("IV").attr("iloc")[py::int_(0)]);
    }
    // With no variables, the empty index is given object dtype explicitly; otherwise its dtype is
    // inferred from the names.
    py::object index = pandas().attr("Index")(names, "dtype"_a = names.empty() ? py::object(py::str("object")) : py::object(py::none()));
    py::object s = pandas().attr("Series")(values, "index"_a = index, "dtype"_a = "float64");
    return s.attr("sort_values")("ascending"_a = asc);
}

}  // namespace

void register_bin_lists(py::module_& m) {
    m.def("is_cate_bins", &is_cate_bins, "bins"_a,
          "True when some label of the bins (or member of a combine bin) is a category set\n"
          "(begins with '<'); None otherwise.");
    m.def("bins_stats_to_IV", &bins_stats_to_iv, "bins_stats"_a, "asc"_a = false,
          "The IV of every variable of bins_stats (variable -> statistics table with an 'IV' column) as\n"
          "a Series, largest first (smallest first with asc).");
    m.def("repList", &rep_list, "x"_a,
          "Display text of one bins cell: a combine bin becomes its labels joined by ', '\n"
          "without quotes; anything else comes back unchanged.");
}

}  // namespace quorvex::bins
