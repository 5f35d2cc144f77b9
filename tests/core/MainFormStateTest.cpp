#include <gtest/gtest.h>

#include "windows/core/FMainFormState.h"

TEST(MainFormState, TransformOfTheDefaultDomain) {
    TMainFormState s;
    s.SetPixelTransform(-2, 2, -2, 2);
    EXPECT_DOUBLE_EQ(s.uPerPixel, 0.008);
    EXPECT_DOUBLE_EQ(s.xAtU0, 250);
    const Vector2 centre = s.FromDrawingToParams(250, 250);
    EXPECT_DOUBLE_EQ(centre[0], 0);
    EXPECT_DOUBLE_EQ(centre[1], 0);
    const Vector2 corner = s.FromDrawingToParams(499, 499);
    EXPECT_NEAR(corner[0], 1.992, 1e-15);
    EXPECT_NEAR(corner[1], -1.992, 1e-15);
}
