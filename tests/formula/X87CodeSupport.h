#pragma once
// Test support for the generated x87 code: hex byte strings, x87 state
// inspection and the protection of mappings.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "formula/InfByteArrays.h"

inline ByteArray Hex(std::string_view text) {
    ByteArray bytes;
    std::istringstream in{std::string(text)};
    std::string word;
    while (in >> word)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    return bytes;
}

inline std::string ToHex(const std::uint8_t* data, std::size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) s += ' ';
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}
inline std::string ToHex(const ByteArray& b) {
    return ToHex(b.data(), b.size());
}

struct X87Environment {
    std::uint16_t ControlWord;
    std::uint16_t TagWord;
};

// fnstenv masks every exception after storing, so the environment is loaded back at once.
inline X87Environment ReadX87Environment() {
    struct {
        std::uint16_t control, r1, status, r2, tag, r3;
        std::uint32_t rest[4];
    } env{};
    asm volatile("fnstenv %0\n\tfldenv %0" : "+m"(env));
    return {env.control, env.tag};
}

// The permissions ("r-xp", ...) of the mapping that holds address, or "" when none does.
inline std::string MappingPermissions(const void* address) {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, permissions;
        in >> range >> permissions;
        const auto dash = range.find('-');
        const std::uintptr_t from = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uintptr_t to = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (a >= from && a < to) return permissions;
    }
    return "";
}

// The fixed byte forms of the value code.
inline constexpr std::string_view PrologueHead = "55 48 89 E5 48 81 EC A0 01 00 00 48 89 F2 48 B8";
inline constexpr std::string_view EpilogueHex = "DD 5D F8 F2 0F 10 45 F8 C9 C3";
