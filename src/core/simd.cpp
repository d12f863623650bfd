/*
 * Resolves which kernel path runs: simd_paths_available probes the processor, choose_simd_path
 * matches the QUORVEX_SIMD value against that list and returns either a path or an error message,
 * and simd_path runs both once and caches the outcome. Error messages quote the setting through
 * shown and list the available paths through names.
 */
#include "core/simd.hpp"

#include <cstdlib>
#include <stdexcept>

namespace quorvex::core {

namespace {

constexpr const char* kSetting = "QUORVEX_SIMD";
constexpr SimdPath kAll[] = {SimdPath::plain, SimdPath::avx2, SimdPath::avx512};

// The value as it can be shown: printable ASCII kept, other bytes as \xNN
// (an environment value is bytes, not necessarily text).
std::string shown(const char* value) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "'";
    for (const char* c = value; *c; ++c) {
        const auto b = static_cast<unsigned char>(*c);
        // Backslash and quote are escaped too, so the quotes around the value stay unambiguous: a
        // value a'b shows as 'a\x27b'.
        if (b >= 0x20 && b < 0x7f && b != '\\' && b != '\'') {
            out += static_cast<char>(b);
        } else {
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    return out + "'";
}

std::string names(const std::vector<SimdPath>& paths) {
    std::string out;
    for (SimdPath p : paths) {
        if (!out.empty()) out += ", ";
        out += simd_path_name(p);
    }
    return out;
}

}  // namespace

const char* simd_path_name(SimdPath path) {
    switch (path) {
        case SimdPath::plain: return "plain";
        case SimdPath::avx2: return "avx2";
        case SimdPath::avx512: return "avx512";
    }
    // Reached only for a value outside the enumerators.
    return "plain";
}

std::vector<SimdPath> simd_paths_available() {
    std::vector<SimdPath> out{SimdPath::plain};
#if defined(__GNUC__) && defined(__x86_64__)
    __builtin_cpu_init();
    // AVX-512 is offered only where AVX2 and FMA are, which keeps the list ordered by width.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        out.push_back(SimdPath::avx2);
        if (__builtin_cpu_supports("avx512f")) out.push_back(SimdPath::avx512);
    }
#endif
    return out;
}

SimdChoice choose_simd_path(const char* setting, const std::vector<SimdPath>& available) {
    SimdChoice choice;
    if (!setting || !*setting) {
        // The last entry is the widest because the available list is built in ascending width.
        choice.path = available.empty() ? SimdPath::plain : available.back();
        return choice;
    }
    const std::string value(setting);
    for (SimdPath p : kAll) {
        if (value != simd_path_name(p)) continue;
        for (SimdPath a : available) {
            if (a == p) {
                choice.path = p;
                return choice;
            }
        }
        // A known name the processor lacks gets its own message, different from the unknown-name
        // one below.
        choice.error = std::string(kSetting) + " is " + shown(setting) +
                       ", a path this processor does not run: it runs " + names(available) +
                       " (unset: the widest of them)";
        return choice;
    }
    choice.error = std::string(kSetting) + " is " + shown(setting) + ", which names no path: it takes " +
                   simd_path_name(SimdPath::plain) + ", " + simd_path_name(SimdPath::avx2) + " or " +
                   simd_path_name(SimdPath::avx512) + ", and this processor runs " + names(available) +
                   " (unset: the widest of them)";
    return choice;
}

SimdPath simd_path() {
    // The static local evaluates the environment once, thread-safely; a stored error makes every
    // call throw rather than fall back to another path.
    static const SimdChoice choice = choose_simd_path(std::getenv(kSetting), simd_paths_available());
    if (!choice.error.empty()) throw std::invalid_argument(choice.error);
    return choice.path;
}

}  // namespace quorvex::core
