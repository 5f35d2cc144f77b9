#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <vector>

#include "OdeKindFixture.h"
#include "equations/FOdeNf.h"
#include "equations/FSurface.h"

namespace {

class OdeNfExportHook : public OdeKindTest {
protected:
    void SetUp() override {
        OdeKindTest::SetUp();
        InitSurfaceUnit();
        Load(false, "w - 0.5", "UVW", 6);
    }
    void TearDown() override {
        FreeSurfaceUnit();
        OdeKindTest::TearDown();
    }
    static std::unique_ptr<TOdeNf> Make() {
        auto ode = std::make_unique<TOdeNf>();
        ode->SetBounds({-4, -4, -std::numbers::pi}, {4, 4, std::numbers::pi});
        return ode;
    }
};

// Opening a file makes the new object before the old one goes: the old one's end
// must not take the export's curves away from the new one.
TEST_F(OdeNfExportHook, TheExportKeepsTheCurvesOfTheNewerObjectWhenTheOlderGoes) {
    auto older = Make();
    auto newer = Make();
    newer->DrawSolution3D({1, 2, 0.5});
    ASSERT_EQ(newer->Curves3D.Last, 1);
    older.reset();
    ASSERT_TRUE(Surface->ExportCurves);
    std::vector<TSpaceCurveView> curves, discriminant;
    Surface->ExportCurves(curves, discriminant);
    ASSERT_EQ(curves.size(), 2u);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(curves[i].Points.data(), newer->Curves3D.Items[i].Points.data());
    newer.reset();
    EXPECT_FALSE(Surface->ExportCurves);
}

} // namespace
