/*
 * Tests that a surface equation (kind 6) entered in the main form renders the surface in the
 * surface box, traces its fold on the surface and in the curves panel, and turns under a
 * right-button drag. They also cover starting and dropping curves with clicks, and ignoring clicks
 * before the first Enter. The fixture types the input and presses Enter through Load. Its counters
 * compare pixels of the 364 by 364 surface buffer with the background colour or with SurfaceBack,
 * and count non-blank pixels of the 500 by 500 curves bitmap. Mouse events go through sendEvent,
 * so every handler has finished before the next check.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cmath>
#include <string>
#include <vector>

#include "InputTyping.h"
#include "equations/FOdeNf.h"
#include "equations/FSurface.h"
#include "platform/TBitmap32.h"
#include "platform/TPageBitmap.h"
#include "windows/FMainForm.h"
#include "windows/TApplication.h"
#include "windows/TCanvasPanel.h"
#include "windows/TPaintBox32.h"
#include "windows/core/FGPickerGlobals.h"

namespace {

void Mouse(QWidget* w, QEvent::Type Type, QPoint Pos, Qt::MouseButtons Buttons, Qt::MouseButton Button,
           Qt::KeyboardModifiers Keys = Qt::NoModifier) {
    // The global position is mapped from the widget, so handlers that read either coordinate see a
    // consistent point.
    QMouseEvent e(Type, QPointF(Pos), QPointF(w->mapToGlobal(Pos)), Button, Buttons, Keys);
    QApplication::sendEvent(w, &e);
}

class SurfaceView : public ::testing::Test {
protected:
    TMainForm form;

    void SetUp() override {
        // A reported exception shows nothing during the tests; TearDown restores the empty
        // handler.
        TApplication::ShowException = [](const QString&) {};
        form.FileUi.AskSave = [] { return 7; }; // the earlier equation goes unsaved
    }
    void TearDown() override { TApplication::ShowException = nullptr; }

    // Kind 6 with the formula, the domain [-2, 2]^2 and the bound, and Enter.
    void Load(const char* F, const char* Bound = "pi", bool Enter = true) {
        TypeInput(form, 6, F, nullptr, Bound);
        if (Enter) {
            form.OnEnterButton();
            // An assertion here only leaves Load, so a failed Enter still lets the calling test
            // run on; the status text explains the failure.
            ASSERT_TRUE(form.OdeLoaded) << form.StatusText;
        }
    }
    TOdeNf* Ode() const { return dynamic_cast<TOdeNf*>(CurrentOde.get()); }
    int SurfacePixels() const {
        int n = 0;
        for (int y = 0; y < 364; ++y)
            for (int x = 0; x < 364; ++x)
                n += form.SurfaceBox->Buffer.Pixel(x, y) != SurfaceBackColor;
        return n;
    }
    // Counts what was drawn over the plain rendering (fold, curves); 0 means the view shows only
    // the rendering.
    int ViewDiffersFromBack() const {
        int n = 0;
        for (int y = 0; y < 364; ++y)
            for (int x = 0; x < 364; ++x)
                n += form.SurfaceBox->Buffer.Pixel(x, y) != form.SurfaceBack->Pixel(x, y);
        return n;
    }
    // Any pixel other than 0xFFFFFFFFu counts as ink.
    int CurvesPanelInk() const {
        int n = 0;
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 500; ++x)
                n += form.CurvesBm->ScanLine(y)[x] != 0xFFFFFFFFu;
        return n;
    }
};

TEST_F(SurfaceView, EnterInKindSixTracesTheDiscriminantAndRendersTheSurface) {
    Load("w^2 - u", "2");
    ASSERT_NE(Ode(), nullptr);
    EXPECT_TRUE(form.SurfaceBox->isVisibleTo(form.Client));
    EXPECT_TRUE(form.SurfaceReady);
    EXPECT_GT(SurfacePixels(), 10000);
    // The fold u = 0, w = 0 is traced and drawn on the surface over the rendering.
    ASSERT_GE(Ode()->Discriminant3D.Last, 0);
    // The fold of w^2 - u lies on u = 0, so the first traced point has u near 0.
    EXPECT_NEAR(Ode()->Discriminant3D.Items[0].Points[0][0], 0, 1e-6);
    EXPECT_GT(ViewDiffersFromBack(), 20);
    // and its projection in the curves panel, the vertical line u = 0.
    int line = 0;
    // Samples the 48 rows 10, 20, ..., 480 at the two middle columns, where u = 0 falls for the
    // domain [-2, 2]; requiring 45 of them allows a few gaps in the line.
    for (int y = 10; y < 490; y += 10)
        line +=
            form.CurvesBm->ScanLine(y)[249] != 0xFFFFFFFFu || form.CurvesBm->ScanLine(y)[250] != 0xFFFFFFFFu;
    EXPECT_GE(line, 45);
    EXPECT_EQ(form.EnterButton->text(), "");
    EXPECT_FALSE(form.Computing());
}

TEST_F(SurfaceView, RightDragTurnsTheViewWithAPreviewAndTheReleaseRendersFully) {
    Load("u^2 + v^2 + w^2 - 2.5");
    const Vector3 before = Surface->U;
    Mouse(form.SurfaceBox, QEvent::MouseButtonPress, {100, 180}, Qt::RightButton, Qt::RightButton);
    EXPECT_TRUE(form.RotatingSurface);
    Mouse(form.SurfaceBox, QEvent::MouseMove, {140, 190}, Qt::RightButton, Qt::NoButton);
    EXPECT_TRUE(form.RotatingSurface);
    // During the drag the preview renders with step 4; the release renders again with step 1.
    EXPECT_EQ(Surface->RenderStep, 4);
    EXPECT_GT(std::fabs(Surface->U[0] - before[0]) + std::fabs(Surface->U[1] - before[1]) +
                  std::fabs(Surface->U[2] - before[2]),
              1e-3);
    EXPECT_TRUE(form.SurfaceReady);
    EXPECT_EQ(ViewDiffersFromBack(), 0); // the preview, without curves
    Mouse(form.SurfaceBox, QEvent::MouseButtonRelease, {140, 190}, Qt::NoButton, Qt::RightButton);
    EXPECT_FALSE(form.RotatingSurface);
    EXPECT_EQ(Surface->RenderStep, 1);
    EXPECT_TRUE(form.SurfaceReady);
    EXPECT_GT(SurfacePixels(), 10000);
    EXPECT_FALSE(form.Computing());
}

TEST_F(SurfaceView, LeftClickStartsCurvesOnTheSurfaceAndCtrl3DropsThem) {
    Load("w - 0.5");
    ASSERT_TRUE(form.SurfaceReady);
    const int inkBefore = CurvesPanelInk();
    // The centre of the 364-pixel box; on the plane w = 0.5 every curve point keeps w = 0.5.
    Mouse(form.SurfaceBox, QEvent::MouseButtonPress, {182, 182}, Qt::LeftButton, Qt::LeftButton);
    Mouse(form.SurfaceBox, QEvent::MouseButtonRelease, {182, 182}, Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(Ode()->Curves3D.Last, 1); // forward and backward
    for (int i = 0; i < 2; ++i) {
        const cv3D& c = Ode()->Curves3D.Items[i];
        ASSERT_GT(c.Last, 5);
        for (std::int32_t j = 0; j <= c.Last; ++j)
            ASSERT_NEAR(c.Points[j][2], 0.5, 1e-9);
    }
    EXPECT_GT(ViewDiffersFromBack(), 20);         // drawn on the surface
    EXPECT_GT(CurvesPanelInk(), inkBefore + 100); // and projected in the panel
    EXPECT_FALSE(form.Computing());

    // Each trigger drops one curve, so Last goes from 1 to 0 to -1.
    form.DropLastCurve3DItem->trigger();
    EXPECT_EQ(Ode()->Curves3D.Last, 0);
    form.DropLastCurve3DItem->trigger();
    EXPECT_EQ(Ode()->Curves3D.Last, -1);
    EXPECT_EQ(ViewDiffersFromBack(), 0); // the plane has no discriminant
}

TEST_F(SurfaceView, NothingHappensOnTheSurfaceBeforeTheFirstEnter) {
    Load("w - 0.5");
    // A new kind-6 object, its input not loaded yet.
    form.ChangeODEType(form.EFO);
    Load("w - 0.5", "pi", false);
    EXPECT_FALSE(form.SurfaceReady);
    Mouse(form.SurfaceBox, QEvent::MouseButtonPress, {182, 182}, Qt::LeftButton, Qt::LeftButton);
    Mouse(form.SurfaceBox, QEvent::MouseButtonRelease, {182, 182}, Qt::NoButton, Qt::LeftButton);
    Mouse(form.SurfaceBox, QEvent::MouseButtonPress, {100, 100}, Qt::RightButton, Qt::RightButton);
    EXPECT_FALSE(form.RotatingSurface);
    EXPECT_EQ(Ode()->Curves3D.Last, -1);
    EXPECT_FALSE(form.SurfaceReady);
}

TEST_F(SurfaceView, ChangeOfDomainInvalidatesTheSurfaceUntilThePointerLeaves) {
    Load("w - 0.5");
    ASSERT_TRUE(form.SurfaceReady);
    // Two Control-moves in the curves panel change the domain, so MinCorner leaves -2 and the
    // surface is no longer ready.
    Mouse(form.Curves, QEvent::MouseMove, {250, 250}, Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
    Mouse(form.Curves, QEvent::MouseMove, {260, 250}, Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
    EXPECT_FALSE(form.SurfaceReady);
    EXPECT_NE(Ode()->MinCorner[0], -2);
    QEvent leave(QEvent::Leave);
    // Leaving the panel renders the surface again over the new domain, whose BoxMin now matches
    // MinCorner.
    QApplication::sendEvent(form.Curves, &leave);
    EXPECT_TRUE(form.SurfaceReady);
    EXPECT_EQ(Surface->BoxMin[0], Ode()->MinCorner[0]);
}

TEST_F(SurfaceView, AZeroBoundIsHarmless) {
    Load("w + u - v", "0");
    EXPECT_FALSE(form.Computing());
    Mouse(form.SurfaceBox, QEvent::MouseButtonPress, {182, 182}, Qt::LeftButton, Qt::LeftButton);
    Mouse(form.SurfaceBox, QEvent::MouseButtonRelease, {182, 182}, Qt::NoButton, Qt::LeftButton);
    // Called directly, as a click at the panel's centre.
    form.MouseDownInCurves(Qt::LeftButton, Qt::NoModifier, 250, 250);
    // Only w = 0 is admissible, on the line u = v.
    EXPECT_LE(Ode()->SolutionCurves.Last, 1);
    EXPECT_FALSE(form.Computing());
}

} // namespace
