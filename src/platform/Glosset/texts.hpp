// Message texts, registered table by table at load; module.cpp turns them
// into the mapping Glosset (key -> text).
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

namespace quorvex::glosset {

struct Text {
    const char* key;
    const char* text;
};

std::vector<Text>& registry();

// A static TextTable adds its texts to the registry when the module loads.
struct TextTable {
    TextTable(std::initializer_list<Text> texts) {
        for (const Text& t : texts) registry().push_back(t);
    }
};

}  // namespace quorvex::glosset
