/*
 * Checks the window-free state behind the main form through TMainFormState and the test double
 * FakeMainForm. It covers the defaults, the BeginWatch/EndWatch bracket that switches the Enter
 * caption and keeps a nesting guard, the Inform rules for beeps and status text, and the
 * pixel-to-parameter transform over the 500 by 500 drawing. A FakeMainForm becomes the global
 * MainForm while it lives and gives back the previous one when destroyed. Code that reaches
 * MainForm therefore sees the fake. It can also raise a stop request at a chosen poll and run an
 * injected handler on each poll.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/core/FakeMainForm.h"
#include "windows/core/resstrings.h"

namespace {

// Expected colours of the Enter caption: Navy at rest, Red while a computation runs.
const QColor Navy(0, 0, 128);
const QColor Red(255, 0, 0);

} // namespace

TEST(MainFormState, FreshStateBeforeAnyInput) {
    TMainFormState s;
    EXPECT_EQ(s.OdeKind, 8);
    EXPECT_TRUE(s.NotPrepared);
    EXPECT_TRUE(s.Saved);
    EXPECT_FALSE(s.OdeLoaded);
    EXPECT_FALSE(s.SurfaceReady);
    EXPECT_FALSE(s.Busy);
    EXPECT_FALSE(s.Computing());
    EXPECT_EQ(s.EnterCaption, "Cargar");
    EXPECT_EQ(s.CurvesRect.Right, 500);
    EXPECT_EQ(s.CurvesRect.Bottom, 500);
    // Crosses starts empty, with Last at -1, yet already holds ten end slots.
    EXPECT_EQ(s.Crosses.Last, -1);
    EXPECT_EQ(s.Crosses.Ends.size(), 10u);
}

TEST(MainFormState, BracketShowsPararInRedThenBlankInNavy) {
    FakeMainForm f;
    f.StopRequested = true; // a request made before the bracket is forgotten
    f.BeginWatch();
    // BeginWatch clears a pending stop request, so only a request made inside the bracket can end
    // the computation.
    EXPECT_EQ(f.EnterCaption, "Parar");
    EXPECT_EQ(f.EnterFontColor, Red);
    EXPECT_TRUE(f.Busy);
    EXPECT_FALSE(f.StopRequested);
    EXPECT_TRUE(f.Computing());

    f.StopRequested = true; // one not acted on is forgotten at the end
    f.EndWatch();
    EXPECT_EQ(f.EnterCaption, "");
    EXPECT_EQ(f.EnterFontColor, Navy);
    EXPECT_FALSE(f.Busy);
    EXPECT_FALSE(f.StopRequested);
    EXPECT_FALSE(f.Computing());
    EXPECT_EQ(f.Begins, 1);
    EXPECT_EQ(f.Ends, 1);
}

// Busy and the caption follow each EndWatch, but Computing() follows a nesting count, so it stays
// true until the count returns to zero.
TEST(MainFormState, InnerEndClearsBusyButTheGuardHoldsUntilTheOuterEnd) {
    FakeMainForm f;
    f.BeginWatch();
    f.BeginWatch();
    f.EndWatch();
    EXPECT_FALSE(f.Busy);
    EXPECT_EQ(f.EnterCaption, "");
    EXPECT_TRUE(f.Computing());
    f.EndWatch();
    EXPECT_FALSE(f.Computing());
    // An unmatched end leaves the guard at rest rather than below it.
    f.EndWatch();
    // Had the extra EndWatch pushed the count to -1, this BeginWatch would leave Computing()
    // false.
    f.BeginWatch();
    EXPECT_TRUE(f.Computing());
    f.EndWatch();
    EXPECT_FALSE(f.Computing());
}

// WatchScope closes the bracket in its destructor, so the EndWatch runs during unwinding and Ends
// reaches 1.
TEST(MainFormState, WatchScopeClosesTheBracketWhenTheComputationThrows) {
    FakeMainForm f;
    EXPECT_THROW(
        {
            WatchScope scope(f);
            EXPECT_TRUE(f.Busy);
            throw std::runtime_error("failed");
        },
        std::runtime_error);
    EXPECT_FALSE(f.Busy);
    EXPECT_FALSE(f.Computing());
    EXPECT_EQ(f.EnterCaption, "");
    EXPECT_EQ(f.Ends, 1);
}

TEST(MainFormState, InformBeepsOnlyForNonEmptyTextAndSetsEqualTextOnce) {
    FakeMainForm f;
    f.Inform("", true);
    EXPECT_EQ(f.Beeps, 0);
    EXPECT_EQ(f.StatusText, "");

    // A non-empty text with the beep flag beeps on each call. The status text is set only when it
    // changes, so two equal calls leave one entry in StatusTexts.
    f.Inform("Fichero sin asignar", true);
    f.Inform("Fichero sin asignar", true);
    EXPECT_EQ(f.Beeps, 2);
    ASSERT_EQ(f.StatusTexts.size(), 1u);
    EXPECT_EQ(f.StatusTexts[0], "Fichero sin asignar");

    f.Inform("u = 0.5", false);
    EXPECT_EQ(f.Beeps, 2);
    f.Inform("", true); // clears the text, still without a beep
    EXPECT_EQ(f.Beeps, 2);
    EXPECT_EQ(f.StatusText, "");
    // The three texts set are "Fichero sin asignar", "u = 0.5" and the empty text.
    EXPECT_EQ(f.StatusTexts.size(), 3u);
}

TEST(MainFormState, TransformOfTheDefaultDomain) {
    TMainFormState s;
    // [-2, 2] over 500 pixels gives 4 / 500 = 0.008 units per pixel and 125 pixels per unit, with
    // u = 0 at pixel 2 / 0.008 = 250. The v step is negative because pixel rows grow downward.
    s.SetPixelTransform(-2, 2, -2, 2);
    EXPECT_DOUBLE_EQ(s.uPerPixel, 0.008);
    EXPECT_DOUBLE_EQ(s.uAtPixel0, -2);
    EXPECT_DOUBLE_EQ(s.vPerPixel, -0.008);
    EXPECT_DOUBLE_EQ(s.vAtPixel0, 2);
    EXPECT_DOUBLE_EQ(s.PixelsPerU, 125);
    EXPECT_DOUBLE_EQ(s.xAtU0, 250);
    EXPECT_DOUBLE_EQ(s.PixelsPerV, -125);
    EXPECT_DOUBLE_EQ(s.yAtV0, 250);
    const Vector2 centre = s.FromDrawingToParams(250, 250);
    EXPECT_DOUBLE_EQ(centre[0], 0);
    EXPECT_DOUBLE_EQ(centre[1], 0);
    // Pixel 499 gives -2 + 499 * 0.008 = 1.992, one step short of the upper edge.
    const Vector2 corner = s.FromDrawingToParams(499, 499);
    EXPECT_NEAR(corner[0], 1.992, 1e-15);
    EXPECT_NEAR(corner[1], -1.992, 1e-15);
    const Vector2 origin = s.FromDrawingToParams(0, 0);
    EXPECT_DOUBLE_EQ(origin[0], -2);
    EXPECT_DOUBLE_EQ(origin[1], 2);
}

TEST(MainFormState, TransformOfAnUnevenDomain) {
    TMainFormState s;
    // Steps are 5 / 500 = 0.01 and -2 / 500 = -0.004, so xAtU0 = -1 / 0.01 = -100 and yAtV0 =
    // -(-1) / -0.004 = -250. Pixel (100, 125) maps to u = 1 + 1 = 2 and v = -1 - 0.5 = -1.5.
    s.SetPixelTransform(1, 6, -3, -1); // u range 5, v range 2
    EXPECT_DOUBLE_EQ(s.uPerPixel, 0.01);
    EXPECT_DOUBLE_EQ(s.vPerPixel, -0.004);
    EXPECT_DOUBLE_EQ(s.xAtU0, -100);
    EXPECT_DOUBLE_EQ(s.yAtV0, -250);
    const Vector2 p = s.FromDrawingToParams(100, 125);
    EXPECT_DOUBLE_EQ(p[0], 2);
    EXPECT_DOUBLE_EQ(p[1], -1.5);
}

TEST(FakeMainForm, StopsAtTheScriptedPollAndRunsTheInjectedHandler) {
    FakeMainForm f;
    EXPECT_EQ(MainForm, &f);
    // The third DispatchPendingInput sets StopRequested. OnPoll runs on every poll, so handled
    // counts all three.
    f.StopAtPoll = 3;
    int handled = 0;
    f.OnPoll = [&] { ++handled; };
    WatchScope scope(f);
    int polls = 0;
    while (polls < 10) {
        MainForm->DispatchPendingInput();
        ++polls;
        if (MainForm->StopRequested) break;
    }
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(f.Polls, 3);
    EXPECT_EQ(handled, 3);
}

TEST(FakeMainForm, HasTheBuffersTheWindowMakes) {
    FakeMainForm f;
    ASSERT_TRUE(f.CurvesBm);
    EXPECT_EQ(f.CurvesBm->Width(), 500);
    EXPECT_EQ(f.CurvesBm->Height(), 500);
    // The last pixel of the last row is opaque white, so the buffer is filled when the fake is
    // built.
    EXPECT_EQ(f.CurvesBm->ScanLine(499)[499], 0xFFFFFFFFu);
    ASSERT_TRUE(f.SurfaceBack);
    EXPECT_EQ(f.SurfaceBack->Width(), 364);
    ASSERT_NE(f.CurvesCanvas, nullptr);
    EXPECT_EQ(f.CurvesCanvas->Width(), 500);
    EXPECT_EQ(f.SurfaceBm->Height(), 364);
    EXPECT_EQ(f.DirectionsBm->Width(), 364);
}

// Fakes nest like a stack: each restores the MainForm it found when it was created.
TEST(FakeMainForm, RestoresThePreviousMainForm) {
    TMainFormState* before = MainForm;
    {
        FakeMainForm outer;
        {
            FakeMainForm inner;
            EXPECT_EQ(MainForm, &inner);
        }
        EXPECT_EQ(MainForm, &outer);
    }
    EXPECT_EQ(MainForm, before);
}
