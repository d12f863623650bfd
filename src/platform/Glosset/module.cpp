// quorvex.Glosset: the message mapping Glosset, key -> text, plus the boolean
// "red_max" (colour direction of colour scales: True = larger values redder),
// and the error classes every module raises: UnknownNameError for a name that
// names nothing, LabelTypeError for a bin label that is not text,
// ZeroCountError for a count of 0 that a call divides by.
// Modules bind this dict when they load and look texts up when they use them,
// so replacing a text in place switches it everywhere.
#include "common/toolkit.hpp"
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {

std::vector<Text>& registry() {
    static std::vector<Text> texts;
    return texts;
}

}  // namespace quorvex::glosset

QUORVEX_MODULE(Glosset, m) {
    namespace py = pybind11;
    m.doc() =
        "The message mapping: key -> text, and the boolean 'red_max'; the errors UnknownNameError, "
        "LabelTypeError and ZeroCountError.";
    py::dict mapping;
    for (const auto& t : quorvex::glosset::registry()) {
        if (mapping.contains(t.key)) throw std::logic_error(std::string("duplicate message key ") + t.key);
        mapping[py::str(t.key)] = py::str(t.text);
    }
    mapping["red_max"] = py::bool_(true);
    m.attr("Glosset") = mapping;
    m.attr("UnknownNameError") = quorvex::make_unknown_name_error(m);
    m.attr("LabelTypeError") = quorvex::make_label_type_error(m);
    m.attr("ZeroCountError") = quorvex::make_zero_count_error(m);
}
