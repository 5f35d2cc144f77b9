#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "formula/FormulaError.h"

// Growable byte sequence: token pieces, postfix code, code fragments.
using ByteArray = std::vector<std::uint8_t>;

// Bounded write cursor over storage owned by someone else. It never grows:
// a wrong size computation shows as an exception, not a write past the block.
struct OpenByteArray {
    std::int32_t Last = -1;
    std::int32_t High = -1;
    std::uint8_t* Data = nullptr;
};

inline constexpr const char* ewrongattempttowrite = "Wrong attempt to write on an open array";
inline constexpr const char* ewrongattempttodelete = "Wrong attempt to delete from an open array";

void AddBytes(OpenByteArray& buffer, std::span<const std::uint8_t> bytes);
inline void AddBytes(OpenByteArray& buffer, std::initializer_list<std::uint8_t> bytes) {
    AddBytes(buffer, std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
}
void AddByte(OpenByteArray& buffer, std::uint8_t b);
void InsertBytes(std::span<const std::uint8_t> bytes, OpenByteArray& buffer, std::int32_t position);
void DeleteBytes(OpenByteArray& buffer, std::int32_t from, std::int32_t to);

void AppendBytes(ByteArray& b, std::span<const std::uint8_t> bytes);
void AppendByte(ByteArray& b, std::uint8_t x);
void PrependBytes(ByteArray& b, std::span<const std::uint8_t> bytes);
void PrependByte(ByteArray& b, std::uint8_t x);
void CopyBytes(ByteArray& destination, std::span<const std::uint8_t> source, std::int32_t start,
               std::int32_t count);
