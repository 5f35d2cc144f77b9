/*
 * Checks the VectorTools helpers on small hand-computed cases: distances and products over spans
 * of different lengths, point-to-segment distance with its inside flag, extension stripping, and a
 * red-blue byte swap.
 */
#include <gtest/gtest.h>

#include "formula/VectorTools.h"

using namespace VectorTools;

TEST(VectorTools, DistanceUsesTheShorterLength) {
    const Vector2 a{0, 0};
    const Vector3 b{3, 4, 12};
    // Only the shorter length counts: (3,4) from the origin is 5 and the 12 is ignored; two empty
    // spans give 0.
    EXPECT_DOUBLE_EQ(Distance(a, b), 5.0);
    EXPECT_EQ(Distance(std::span<const double>(), std::span<const double>()), 0.0);
}

TEST(VectorTools, NormsAndDotProduct) {
    const Vector2 a{1, 2};
    const Vector3 b{3, 4, 5};
    EXPECT_EQ(DotProduct(a, b), 11.0);
    EXPECT_EQ(SquaredNorm(b), 50.0);
    EXPECT_DOUBLE_EQ(VectorNorm(RealVector{3, 4}), 5.0);
}

TEST(VectorTools, DistanceToSegment) {
    struct Case { Vector2 p, a, b; double d; bool inside; };
    const Case cases[] = {
        {{1, 1}, {0, 0}, {2, 0}, 1, true},
        {{3, 1}, {0, 0}, {2, 0}, 1, false},  // foot beyond b
        {{0, 1}, {0, 0}, {2, 0}, 1, false},  // t = 0 is outside
        {{3, 4}, {0, 0}, {0, 0}, 5, true},   // the segment is a point
    };
    for (const Case& c : cases) {
        double d = -1;
        // d is the distance to the line through a and b even when the foot is outside, as at p =
        // (3,1) where the nearest endpoint is √2 away.
        EXPECT_EQ(DistanceToSegment(d, 1, c.p, c.a, c.b), c.inside);
        EXPECT_DOUBLE_EQ(d, c.d);
    }
}

TEST(VectorTools, StripExtension) {
    struct Case { const char* path; const char* extension; const char* result; };
    const Case cases[] = {
        {"/home/x/Data.QZT", "qzt", "Data"},   {"/home/x/a.qzt", "qzt", "a"},
        {"/home/x/.qzt", "qzt", ".qzt"},       {"/home/x/Data.qzt", "QZT", "Data.qzt"},
        {"C:\\dir\\b.qzt", "qzt", "b"},        {"plain", "qzt", "plain"},
    };
    // The match is case-sensitive, a name that is only the extension keeps its dot, and both slash
    // kinds end the directory part.
    for (const Case& c : cases) EXPECT_EQ(StripExtension(c.path, c.extension), c.result) << c.path;
}

TEST(VectorTools, SwapRedBlue) {
    EXPECT_EQ(SwapRedBlue(0x11223344u), 0x11443322u);
    EXPECT_EQ(SwapRedBlue(SwapRedBlue(0x80FF0010u)), 0x80FF0010u);
}
