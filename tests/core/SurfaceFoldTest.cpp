#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "OdeKindFixture.h"
#include "equations/FOdeNf.h"

namespace {

class SurfaceFold : public OdeKindTest {
protected:
    void TearDown() override {
        CurrentOde.reset();
        OdeKindTest::TearDown();
    }

    // Kind 6 on the box of a new session: [-2, 2]^2 and the bound pi.
    std::unique_ptr<TOdeNf> Make(const char* F) {
        Load(false, F, "UVW", 6);
        auto ode = std::make_unique<TOdeNf>();
        ode->SetBounds({-2, -2, -std::numbers::pi}, {2, 2, std::numbers::pi});
        return ode;
    }
};

// F = w^2 - u folds over the plane along u = w = 0. A curve started on the surface
// crosses the fold, where its space velocity is (0, 0, 1), and runs on to the border
// of the box.
TEST_F(SurfaceFold, CurvesOnTheSurfaceCrossTheFold) {
    struct Case {
        const char* Name;
        Vector3 Start; // on u = w^2
    };
    const Case cases[] = {
        {"above the fold", {0.25, 0.3, 0.5}},
        {"below the fold", {0.09, -0.3, -0.3}},
        {"on the fold", {0, 0.2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto ode = Make("w^2 - u");
        ode->DrawSolution3D(c.Start);
        ASSERT_EQ(ode->Curves3D.Last, 1);
        double wMin = 0, wMax = 0;
        for (std::int32_t i = 0; i <= 1; ++i) {
            const cv3D& curve = ode->Curves3D.Items[i];
            ASSERT_GT(curve.Last, 10);
            for (std::int32_t j = 0; j <= curve.Last; ++j) {
                const Vector3& p = curve.Points[j];
                ASSERT_LT(std::fabs(p[2] * p[2] - p[0]), 1e-6) << i << " " << j;
                wMin = std::min(wMin, p[2]);
                wMax = std::max(wMax, p[2]);
            }
            // Each pass runs on to the border of the box.
            const Vector3& end = curve.Points[curve.Last];
            EXPECT_GT(std::max(end[0], std::fabs(end[1])), 1.95) << i;
        }
        EXPECT_GT(wMax, 0.05);
        EXPECT_LT(wMin, -0.05);
    }
}

} // namespace
