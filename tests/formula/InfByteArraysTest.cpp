/*
 * Exercises the bounded byte buffers and growable byte arrays from InfByteArrays. Buffer points an
 * OpenByteArray at an eight-byte stack array, with High at capacity minus one and Last at -1 when
 * empty, so no test may ask for more than eight bytes. Each test applies AddByte, AddBytes,
 * InsertBytes or DeleteBytes and checks the text, Last, or the EFormulaError message of a refused
 * call; the last test grows and copies a ByteArray.
 */
#include <gtest/gtest.h>

#include <string>

#include "formula/InfByteArrays.h"

namespace {

struct Buffer {
    std::uint8_t storage[8] = {};
    OpenByteArray open;
    explicit Buffer(int capacity, std::string contents = "") {
        open.High = capacity - 1;
        open.Data = storage;
        for (char c : contents) storage[++open.Last] = static_cast<std::uint8_t>(c);
    }
    std::string Text() const { return std::string(reinterpret_cast<const char*>(storage), open.Last + 1); }
};

std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Only EFormulaError is caught; other exceptions escape and fail the test, and a call that returns
// normally fails through FAIL.
void ExpectMessage(const std::function<void()>& f, const char* message) {
    try {
        f();
        FAIL() << "no exception";
    } catch (const EFormulaError& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

} // namespace

TEST(OpenByteArray, FifthByteIntoCapacityFourIsRefused) {
    Buffer b(4);
    for (int i = 0; i < 4; ++i) AddByte(b.open, 'a');
    ExpectMessage([&] { AddByte(b.open, 'x'); }, "Wrong attempt to write on an open array");
    EXPECT_EQ(b.open.Last, 3);
}

TEST(OpenByteArray, AddBytesFitsExactlyOrRefuses) {
    Buffer b(4, "ab");
    // Two bytes plus three exceed capacity 4, and the refusal writes none of them.
    ExpectMessage([&] { AddBytes(b.open, Bytes("xyz")); }, "Wrong attempt to write on an open array");
    EXPECT_EQ(b.Text(), "ab");
    AddBytes(b.open, Bytes("xy"));
    EXPECT_EQ(b.Text(), "abxy");
    AddBytes(b.open, Bytes(""));
    EXPECT_EQ(b.open.Last, 3);
}

TEST(OpenByteArray, InsertBytes) {
    struct Case { int position; const char* result; };
    // Valid positions run from 0 to Last+1, so 3 appends at the end, while 4 and -1 below are
    // refused.
    for (Case c : {Case{1, "aXYbc"}, Case{3, "abcXY"}, Case{0, "XYabc"}}) {
        Buffer b(8, "abc");
        InsertBytes(Bytes("XY"), b.open, c.position);
        EXPECT_EQ(b.Text(), c.result) << c.position;
    }
    Buffer b(8, "abc");
    ExpectMessage([&] { InsertBytes(Bytes("XY"), b.open, 4); }, "Wrong attempt to write on an open array");
    ExpectMessage([&] { InsertBytes(Bytes("XY"), b.open, -1); }, "Wrong attempt to write on an open array");
    Buffer full(4, "abc");
    ExpectMessage([&] { InsertBytes(Bytes("XY"), full.open, 1); }, "Wrong attempt to write on an open array");
    // With nothing to insert the position is not examined, so even 99 passes.
    InsertBytes(Bytes(""), b.open, 99); // empty: nothing checked
    EXPECT_EQ(b.Text(), "abc");
}

TEST(OpenByteArray, DeleteBytes) {
    Buffer b(8, "abcd");
    // The two numbers act as inclusive first and last indices: (1,1) removes one byte, (2,1) is
    // refused as first passes last, (0,3) as 3 is past Last 2, and (0,2) empties "acd" to Last -1.
    DeleteBytes(b.open, 1, 1);
    EXPECT_EQ(b.Text(), "acd");
    ExpectMessage([&] { DeleteBytes(b.open, 2, 1); }, "Wrong attempt to delete from an open array");
    ExpectMessage([&] { DeleteBytes(b.open, 0, 3); }, "Wrong attempt to delete from an open array");
    ExpectMessage([&] { DeleteBytes(b.open, -1, 0); }, "Wrong attempt to delete from an open array");
    DeleteBytes(b.open, 0, 2);
    EXPECT_EQ(b.open.Last, -1);
}

TEST(ByteArray, GrowingOperations) {
    ByteArray b{2, 3};
    PrependBytes(b, {});
    AppendBytes(b, {});
    EXPECT_EQ(b, (ByteArray{2, 3}));
    PrependByte(b, 1);
    AppendByte(b, 4);
    const ByteArray tail{5, 6};
    AppendBytes(b, tail);
    const ByteArray head{0};
    PrependBytes(b, head);
    EXPECT_EQ(b, (ByteArray{0, 1, 2, 3, 4, 5, 6}));
    ByteArray copy{9};
    // CopyBytes replaces the destination with count bytes from the start index: index 2, count 3
    // gives {2,3,4}, and count 0 leaves it empty.
    CopyBytes(copy, b, 2, 3);
    EXPECT_EQ(copy, (ByteArray{2, 3, 4}));
    CopyBytes(copy, b, 2, 0);
    EXPECT_TRUE(copy.empty());
}
