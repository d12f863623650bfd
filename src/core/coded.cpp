/*
 * Gives each distinct 64-bit pattern of the column a one-byte code in order of first appearance. A
 * 512-slot linear-probing table maps the raw bits to codes, so NaNs and signed zeros keep codes of
 * their own. A row whose bits equal the previous row's reuses that code without probing.
 */
#include "core/coded.hpp"

#include <array>
#include <cstring>

namespace quorvex::core {

bool code_column(const double* x, std::size_t n, std::vector<std::uint8_t>& codes, std::vector<double>& table) {
    // Open addressing on the values' bits, twice as many slots as codes.
    constexpr std::size_t kSlots = 512;
    std::array<std::uint64_t, kSlots> keys{};
    // A code of -1 marks an empty slot.
    std::array<std::int16_t, kSlots> code_of;
    code_of.fill(-1);
    codes.resize(n);
    table.clear();
    std::uint64_t last_bits = 0;
    std::uint8_t last_code = 0;
    bool have_last = false;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, x + i, sizeof bits);
        if (have_last && bits == last_bits) {
            codes[i] = last_code;
            continue;
        }
        // The multiplicative hash keeps the top 9 bits of the product, giving a slot from 0 to
        // 511.
        std::size_t slot = static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> 55);  // 9 bits
        while (code_of[slot] >= 0 && keys[slot] != bits) slot = (slot + 1) % kSlots;
        if (code_of[slot] < 0) {
            // The 257th distinct value fails the call. At most 256 of the 512 slots are ever
            // filled, so probing always reaches an empty slot.
            if (table.size() == 256) {
                codes.clear();
                table.clear();
                return false;
            }
            keys[slot] = bits;
            code_of[slot] = static_cast<std::int16_t>(table.size());
            table.push_back(x[i]);
        }
        last_bits = bits;
        last_code = static_cast<std::uint8_t>(code_of[slot]);
        have_last = true;
        codes[i] = last_code;
    }
    return true;
}

}  // namespace quorvex::core
