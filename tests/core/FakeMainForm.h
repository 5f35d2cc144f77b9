#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/TBitmap32.h"
#include "platform/TPageBitmap.h"
#include "platform/TPanelCanvas.h"
#include "windows/core/FMainFormState.h"

// The main window without a display. Installs itself as MainForm for its
// lifetime, scripts what happens at the stop polls of the integrator and the
// tracer, and counts what the computations showed. Its buffers are those the
// window makes: a white 500 x 500 curves back buffer and panel, 364 x 364
// surface and directions images.
class FakeMainForm : public TMainFormState {
public:
    FakeMainForm() : Previous(MainForm) {
        CurvesBm = std::make_unique<TPageBitmap>(500, 500);
        CurvesBm->Fill(0xFFFFFFFFu);
        SurfaceBack = std::make_unique<TBitmap32>(364, 364);
        CurvesCanvas = &CurvesPanel;
        SurfaceBm = &SurfaceView;
        DirectionsBm = &DirectionsView;
        MainForm = this;
    }
    ~FakeMainForm() override { MainForm = Previous; }

    // Script of the input hook: at poll number StopAtPoll (counted from 1; 0 never)
    // the user asks to stop; OnPoll, when set, runs at every poll first, as a
    // handler dispatched in the middle of a computation would.
    int StopAtPoll = 0;
    std::function<void()> OnPoll;

    int Polls = 0;
    int Beeps = 0;
    int Begins = 0;
    int Ends = 0;
    std::vector<std::string> StatusTexts; // every text the status bar was set to

    TPanelCanvas CurvesPanel{500, 500};
    TBitmap32 SurfaceView{364, 364};
    TBitmap32 DirectionsView{364, 364};

    void DispatchPendingInput() override {
        ++Polls;
        if (OnPoll) OnPoll();
        if (StopAtPoll > 0 && Polls == StopAtPoll) StopRequested = true;
    }
    void BeginWatch() override {
        ++Begins;
        TMainFormState::BeginWatch();
    }
    void EndWatch() override {
        ++Ends;
        TMainFormState::EndWatch();
    }

protected:
    void SoundBeep() override { ++Beeps; }
    void StatusTextChanged() override { StatusTexts.push_back(StatusText); }

private:
    TMainFormState* Previous;
};
