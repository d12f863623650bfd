// Variable groups written into variable names: "x1_group1" with the format
// "_g" (group after the last separator), "group1##x1" with "g##" (group before
// the first separator).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::core {

struct GroupFormat {
    std::string separator;
    bool first = false;  // true: the group name stands before the first separator
};

// The separator and side of a format text: "g" at exactly one end, the rest
// non-empty and free of "g". nullopt for any other text.
std::optional<GroupFormat> parse_group_format(std::string_view format);

// The group of a name: the piece after the last separator, or before the
// first one; nullopt when the name holds no separator.
std::optional<std::string_view> group_of(std::string_view name, std::string_view separator, bool first);

}  // namespace quorvex::core
