// numInterval_to_cateBin: an interval label over category codes back to the
// set of categories it holds, written "<A,B,**>".
#include <cmath>

#include "Category/category.hpp"
#include "common/cate_match.hpp"
#include "common/labels.hpp"
#include "core/category.hpp"

namespace quorvex::category {

namespace {

// The encoder read once per call: codes and categories in entry order.
struct Entries {
    // Read as float64; position k of codes and position k of categories belong to the same entry,
    // so a picked position indexes both.
    ArrayF64 codes;
    py::object categories;  // ndarray of the index values
};

// The label's first and last characters set the bound flags: whether it opens with '(' and whether
// it closes with ']'. An end that reads as infinite or NaN raises ValueError. With codes A=1, B=2,
// C=3, "[1,3)" picks A and B and gives "<A,B>".
std::string category_set(const Entries& e, std::string_view label) {
    const auto first = label.front();
    const auto last = label.back();
    const core::Interval iv = core::read_interval(label);
    if (!std::isfinite(iv.first) || !std::isfinite(iv.second))
        raise(PyExc_ValueError, msgf("3041", py::str(std::string(label))));
    const std::vector<std::int64_t> picked =
        core::codes_in_interval({e.codes.data(), static_cast<std::size_t>(e.codes.size())}, iv.first, iv.second,
                                first == '(', last == ']');
    // Members are joined by ',' with no blanks; an empty pick gives "<>".
    std::string out = "<";
    for (std::size_t k = 0; k < picked.size(); ++k) {
        if (k) out += ',';
        out += matching::category_text(e.categories[py::int_(picked[k])]);
    }
    out += '>';
    return out;
}

// The label is stripped first, and a blank label raises ValueError. A label starting with '{'
// comes back as the stripped text, with no codes read.
py::object convert(const Entries& e, py::handle b) {
    const std::string text = labels::text_of(b);
    const std::string_view label = core::strip(text);
    if (label.empty()) raise(PyExc_ValueError, msgf("3042", py::repr(b)));
    if (label.front() == '{') return py::str(std::string(label));
    return py::str(category_set(e, label));
}

py::object numInterval_to_cateBin(py::object encoder, py::object numer_interval) {
    return noted(
        [&]() -> py::object {
            // The encoder is read inside the noted call, so its failures also carry the note
            // naming both arguments.
            Entries e{as_f64(encoder, "encoder"), encoder.attr("index").attr("to_numpy")()};
            // A single label gives a str; a combined label gives a list with one converted member
            // per element.
            if (!labels::is_combine(numer_interval)) return convert(e, numer_interval);
            py::list out;
            for (py::handle b : numer_interval) out.append(convert(e, b));
            return out;
        },
        [&]() { return msgf("1180", py::str(numer_interval), py::str(encoder)); });
}

}  // namespace

void register_cate_bin(py::module_& m) {
    m.def("numInterval_to_cateBin", &numInterval_to_cateBin, "encoder"_a, "numer_interval"_a,
          "The category set of an interval label over the codes of `encoder` (category -> code):\n"
          "\"[1,3)\" -> \"<A,B>\", members in the encoder's entry order. A special-value label comes\n"
          "back as it stands (white space around it removed); a list converts member by member.");
}

}  // namespace quorvex::category
