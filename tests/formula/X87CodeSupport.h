/*
 * Gives the tests a shared vocabulary for generated code. Hex and ToHex convert between bytes and
 * the spaced uppercase hex text that every expected value is written in, and Join assembles an
 * expected program from prologue head, pool address, loads, operation bytes and epilogue.
 * GoldenSequences holds the expected bytes of each one-operation program, built in part from the
 * TExp, TDiv and TRem fragments. ReadX87Environment and MappingPermissions read the x87 state and
 * page protection the tests check after running code.
 */
#pragma once
// Test support for the generated x87 code: hex byte strings, x87 state
// inspection and the protection of mappings.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "formula/InfByteArrays.h"

// Each whitespace-separated word is read in base 16 and becomes one byte, so the result's size is
// the byte count of a golden string.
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
    // High nibble then low, uppercase, one space between bytes and none at the ends; count 0 gives
    // an empty string.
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
    // Laid out as the 28-byte environment fnstenv stores in 32-bit form: control, status and tag
    // words each padded to 32 bits, then four doubleword pointer fields.
    struct {
        std::uint16_t control, r1, status, r2, tag, r3;
        std::uint32_t rest[4];
    } env{};
    // The operand is read-write because fldenv reads the stored environment back.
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
    // An unmapped address, such as a released code block, falls through to here.
    return "";
}

// The fixed byte forms of the value code.
inline constexpr std::string_view PrologueHead = "55 48 89 E5 48 81 EC A0 01 00 00 48 89 F2 48 B8";
inline constexpr std::string_view EpilogueHex = "DD 5D F8 F2 0F 10 45 F8 C9 C3";

inline std::string Join(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (auto p : parts) {
        // Empty parts are skipped so they add no doubled space.
        if (p.empty()) continue;
        if (!s.empty()) s += ' ';
        s += p;
    }
    return s;
}

inline constexpr std::string_view TExp =
    "D9 C0 D9 E1 DD 40 28 DF F1 DD D8 72 14 D9 C0 D9 FC D9 C9 D8 E1 D9 F0 D9 E8 DE C1 "
    "D9 FD DD D9 EB 10 D9 EE DF F1 DD D8 72 05 DD 40 18 EB 03 DD 40 08";
inline constexpr std::string_view TDiv = "D9 EE DF F1 75 08 DD D8 DD D8 D9 EE EB 02 DE F9";
// fprem repeated while C2 is set: fprem; fnstsw [rbp-16]; test byte [rbp-15],4; jne back
inline constexpr std::string_view TRem = "D9 F8 DD 7D F0 F6 45 F1 04 75 F5";

struct GoldenCase {
    char code;
    std::string bytes;
};

inline const std::vector<GoldenCase>& GoldenSequences() {
    // Built once on first use; the twenty entries cover '#', 'A' to 'R' and '/', the same codes
    // the size tables in X87EmitterTest list.
    static const std::vector<GoldenCase> cases = {
        {'#', "D9 E0"},
        {'A', Join({"D9 EB D8 C0 D9 C9", TRem, "DD D9 D9 FF"})},
        {'B', Join({"D9 EB D8 C0 D9 C9", TRem, "DD D9 D9 FE"})},
        {'C', Join({"D9 EA DE C9", TExp})},
        {'D', "D8 C8"},
        {'E', "D9 EE DF F1 72 06 DD D8 D9 EE EB 02 D9 FA"},
        {'F', "D9 EE DF F1 72 09 DD D8 DD 40 28 D9 E0 EB 06 D9 ED D9 C9 D9 F1"},
        {'G', Join({"D9 EB D9 C9", TRem, "DD D9 D9 F2 DD D8"})},
        {'H', Join({"D9 EA DE C9", TExp, "D9 C0 D9 E8 DE F1 DE E9 D9 E8 D8 C0 DE F9"})},
        {'I', Join({"D9 EA DE C9", TExp, "D9 C0 D9 E8 DE F1 DE C1 D9 E8 D8 C0 DE F9"})},
        {'J', Join({"D9 EA DE C9", TExp, "D8 C8 D9 E8 D8 E9 D9 C9 D9 E8 DE C1 DE F9"})},
        {'K',
         "D9 C0 D9 E1 D9 E8 DF F1 DD D8 72 0E D9 C0 D8 C8 D9 E8 DE E1 D9 FA D9 F3 EB 14 D9 EE DF F1 DD D8 "
         "D9 E8 D9 E0 D9 EB D9 FD DD D9 72 02 D9 E0"},
        {'L',
         "D9 C0 D9 E1 D9 E8 DF F1 DD D8 72 10 D9 C0 D8 C8 D9 E8 DE E1 D9 FA D9 C9 D9 F3 EB 0E D9 EE DF F1 "
         "DD D8 72 04 D9 EB EB 02 D9 EE"},
        {'M', "D9 E8 D9 F3"},
        {'N', "D9 E1"},
        {'O', Join({"D9 EB D9 C9", TRem, "DD D9 D9 FB D9 C9", TDiv})},
        {'P', "D9 E8 DF F1 77 14 D9 C0 D8 C8 D9 E8 DE E9 D9 FA DE C1 D9 ED D9 C9 D9 F1 EB 04 DD D8 D9 EE"},
        {'Q',
         "D9 C0 D9 E1 D9 E8 DF F1 DD D8 76 1C D9 C0 D9 E8 DE C1 D9 C9 D9 E8 DE E1 DE F9 D9 ED D9 C9 D9 F1 "
         "D9 E8 D8 C0 DE F9 EB 0F D9 EE DF F1 DD D8 77 05 DD 40 28 EB 02 DD 00"},
        {'R', "D9 EE DF F1 D9 E1 D9 C0 D8 C8 D9 E8 DE C1 D9 FA DE C1 D9 ED D9 C9 D9 F1 76 02 D9 E0"},
        {'/', std::string(TDiv)},
    };
    return cases;
}
