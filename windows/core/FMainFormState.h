#pragma once
#include <QColor>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formula/VectorTools.h"
#include "platform/TRect.h"
#include "windows/core/resstrings.h"

class TBitmap32;
class TPageBitmap;
class TPanelCanvas;

struct TPixel {
    std::int32_t X = 0, Y = 0;
    bool operator==(const TPixel&) const = default;
};

struct CrossesSet {
    std::int32_t Last = -1;
    TPixel Center;
    std::vector<TPixel> Ends = std::vector<TPixel>(10);
};

enum class TButtonBack { Normal, Default, InfoBk };

// The longest text a formula box takes, in characters as Qt counts them. Far above any
// formula a person writes (a few hundred characters), and short enough that Qt lays out
// even one unbroken line of it in about 10 ms: that time grows with the square of the
// line's length, 2 s for 160,000 characters.
inline constexpr int MaxFormulaLength = 10000;
// Why a formula longer than that is refused, with the bound.
std::string FormulaTooLong();
// A formula's length as its box counts it: characters as Qt counts them, a line break
// "\r\n" as one, as the box keeps it.
qsizetype FormulaLength(const QString& Text);
// Whether a formula's UTF-8 text is longer than a formula box takes.
bool TooLongForAFormulaBox(const std::string& Text);
// The longest text a number field (a limit, the bound, p or q) takes, in characters as Qt
// counts them: the most a line edit holds.
inline constexpr int MaxFieldLength = 32767;
// Whether a number field's UTF-8 text is longer than its box takes.
bool TooLongForAField(const std::string& Text);
// Why a number field longer than that is refused, with the bound.
std::string FieldTooLong();

// Text without blanks and control characters at either end.
std::string TrimInput(const std::string& Text);

// What the computations read and write of the main window. The Qt window derives
// from it; tests derive a fake, so every computation runs without a display.
class TMainFormState {
public:
    TMainFormState();
    virtual ~TMainFormState();
    TMainFormState(const TMainFormState&) = delete;
    TMainFormState& operator=(const TMainFormState&) = delete;

    std::string FileName;
    TBitmap32* DirectionsBm = nullptr;
    TRect CurvesRect{0, 0, 500, 500};
    TRect SurfaceRect{0, 0, 364, 364};
    TRect DirectionsRect{0, 0, 364, 364};
    bool NotPrepared = true;
    bool DraggingVelocity = false;
    bool RotatingSurface = false;
    bool ChangingFrame = false;
    bool CrossesShown = false;
    CrossesSet Crosses;
    Vector2 InitialPoint{0, 0};
    TPixel DownPoint, PrevPoint, CurPoint;
    TPixel PrevSurfPoint, CurSurfPoint;
    double BoxDiagonal = 0;
    double uPerPixel = 0, uAtPixel0 = 0, vPerPixel = 0, vAtPixel0 = 0;
    double PixelsPerU = 0, xAtU0 = 0, PixelsPerV = 0, yAtV0 = 0;
    double pValue = 0, qValue = 0;
    double DomainDiagonal = 0;
    TBitmap32* SurfaceBm = nullptr;
    std::unique_ptr<TBitmap32> SurfaceBack;
    std::array<std::string, 10> InputTexts;
    Vector3 MaxCorner{0, 0, 0};
    Vector3 MinCorner{0, 0, 0};
    Vector3 Ranges{0, 0, 0}, HalfRanges{0, 0, 0}, Centers{0, 0, 0};
    std::unique_ptr<TPageBitmap> CurvesBm;
    TPanelCanvas* CurvesCanvas = nullptr;
    bool SurfaceReady = false;
    bool StopRequested = false;
    bool Saved = true;
    bool Busy = false;
    bool OdeLoaded = false;
    std::int32_t OdeKind = 8;

    // The Enter button as the busy bracket and the input panel leave it.
    std::string EnterCaption = resstrings::eenter;
    QColor EnterFontColor = QColor(0, 0, 128);
    TButtonBack EnterBack = TButtonBack::Normal;
    // The status bar's one text.
    std::string StatusText;

    // The busy bracket. Virtual only so that a test double can count brackets.
    virtual void BeginWatch();
    virtual void EndWatch();
    void Inform(const std::string& Msg, bool Beep);
    // Sets the pixel transform of the curves panel from the domain corners.
    void SetPixelTransform(double uMin, double uMax, double vMin, double vMax);
    Vector2 FromDrawingToParams(std::int32_t X, std::int32_t Y) const;

    // True from the outermost BeginWatch to its EndWatch, whatever inner brackets
    // did to Busy: the guard of every handler that could start a computation or
    // replace what a running one uses.
    bool Computing() const { return WatchDepth > 0; }

    // Runs Work at once when no computation runs, else when the outermost one
    // has ended: for what would open a bracket or replace what it uses.
    void WhenIdle(std::function<void()> Work);

    // Called by the integrator and the tracer before they read StopRequested:
    // lets the toolkit dispatch pending input (presses, moves, keys).
    virtual void DispatchPendingInput() {}

    // The surface view's buffer changed: RepaintNow shows it at once, otherwise a
    // repaint is scheduled.
    virtual void SurfaceViewChanged(bool RepaintNow) { (void)RepaintNow; }

protected:
    // The Enter button's caption or font colour changed; RepaintNow asks for a
    // repaint at once instead of a deferred update.
    virtual void EnterButtonChanged(bool RepaintNow) { (void)RepaintNow; }
    virtual void StatusTextChanged() {}
    virtual void SoundBeep() {}

private:
    void RunIdleWork();

    std::int32_t WatchDepth = 0;
    std::vector<std::function<void()>> IdleWork;
};

// One bracket of the busy state, closed on every path.
class WatchScope {
public:
    explicit WatchScope(TMainFormState& state) : State(state) { State.BeginWatch(); }
    ~WatchScope() { State.EndWatch(); }
    WatchScope(const WatchScope&) = delete;
    WatchScope& operator=(const WatchScope&) = delete;

private:
    TMainFormState& State;
};

// The main window, through which the computations reach its state.
extern TMainFormState* MainForm;
