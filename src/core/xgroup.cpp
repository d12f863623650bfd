/*
 * Splits a format text such as "_g" into its separator and side, then cuts a variable name's group
 * piece by that separator and side.
 */
#include "core/xgroup.hpp"

namespace quorvex::core {

std::optional<GroupFormat> parse_group_format(std::string_view format) {
    if (format.size() < 2) return std::nullopt;
    const bool front = format.front() == 'g', back = format.back() == 'g';
    // A "g" at both ends or at neither leaves the side undecided, so the text is refused.
    if (front == back) return std::nullopt;
    std::string_view rest = front ? format.substr(1) : format.substr(0, format.size() - 1);
    if (rest.find('g') != std::string_view::npos) return std::nullopt;
    return GroupFormat{std::string(rest), front};
}

std::optional<std::string_view> group_of(std::string_view name, std::string_view separator, bool first) {
    if (separator.empty()) return std::nullopt;
    if (first) {
        const std::size_t at = name.find(separator);
        if (at == std::string_view::npos) return std::nullopt;
        return name.substr(0, at);
    }
    // With the separator "_", "a_b_c" gives "c" here and "a" when first is true.
    const std::size_t at = name.rfind(separator);
    if (at == std::string_view::npos) return std::nullopt;
    return name.substr(at + separator.size());
}

}  // namespace quorvex::core
