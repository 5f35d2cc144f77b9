/*
 * Appends, inserts and deletes bytes in two kinds of buffer: OpenByteArray, a fixed block in which
 * Last indexes the last written byte and High the last usable one, and the growable ByteArray
 * vector. Each OpenByteArray operation checks its bounds before touching memory and throws
 * EFormulaError instead, leaving the buffer unchanged.
 */
#include "formula/InfByteArrays.h"

#include <cstring>

void AddBytes(OpenByteArray& buffer, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    // The sum is taken in 64 bits, so a huge span cannot wrap past the check; with Last = -1 and
    // High = 9, ten bytes fit exactly.
    const std::int64_t count = static_cast<std::int64_t>(bytes.size());
    if (buffer.Last + count > buffer.High) throw EFormulaError(ewrongattempttowrite);
    std::memcpy(buffer.Data + buffer.Last + 1, bytes.data(), bytes.size());
    buffer.Last += static_cast<std::int32_t>(count);
}

void AddByte(OpenByteArray& buffer, std::uint8_t b) {
    if (buffer.Last >= buffer.High) throw EFormulaError(ewrongattempttowrite);
    buffer.Data[++buffer.Last] = b;
}

void InsertBytes(std::span<const std::uint8_t> bytes, OpenByteArray& buffer, std::int32_t position) {
    if (bytes.empty()) return;
    const std::int64_t count = static_cast<std::int64_t>(bytes.size());
    // position may equal Last + 1, which appends; the tail from position on moves right by count
    // before the new bytes fill the gap.
    if (position < 0 || position > buffer.Last + 1 || buffer.Last + count > buffer.High)
        throw EFormulaError(ewrongattempttowrite);
    std::memmove(buffer.Data + position + count, buffer.Data + position,
                 static_cast<std::size_t>(buffer.Last + 1 - position));
    std::memcpy(buffer.Data + position, bytes.data(), bytes.size());
    buffer.Last += static_cast<std::int32_t>(count);
}

void DeleteBytes(OpenByteArray& buffer, std::int32_t from, std::int32_t to) {
    // from and to are inclusive: deleting 2..4 removes three bytes and shifts the rest left by
    // three.
    if (to < from || from < 0 || to > buffer.Last) throw EFormulaError(ewrongattempttodelete);
    std::memmove(buffer.Data + from, buffer.Data + to + 1, static_cast<std::size_t>(buffer.Last - to));
    buffer.Last -= to - from + 1;
}

void AppendBytes(ByteArray& b, std::span<const std::uint8_t> bytes) { b.insert(b.end(), bytes.begin(), bytes.end()); }

void AppendByte(ByteArray& b, std::uint8_t x) { b.push_back(x); }

void PrependBytes(ByteArray& b, std::span<const std::uint8_t> bytes) {
    b.insert(b.begin(), bytes.begin(), bytes.end());
}

void PrependByte(ByteArray& b, std::uint8_t x) { b.insert(b.begin(), x); }

void CopyBytes(ByteArray& destination, std::span<const std::uint8_t> source, std::int32_t start,
               std::int32_t count) {
    // A count of zero or less leaves destination empty.
    if (count < 1) {
        destination.clear();
        return;
    }
    destination.assign(source.begin() + start, source.begin() + start + count);
}
