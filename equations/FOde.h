#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "equations/Directions.h"
#include "equations/FRunKut.h"
#include "formula/VectorTools.h"
#include "platform/TPageBitmap.h"
#include "platform/TRect.h"

class TPanelCanvas;
class TMainFormState;

// One plane curve: its colour in the byte order of the curves back buffer, the index of
// its last point and the point storage, whose length is the capacity.
struct cv2D {
    TColor32 Color = 0;
    std::int32_t Last = -1;
    std::vector<Vector2> Points;
};

// A list of plane curves: the index of the last curve and the records, whose length is
// the capacity. Records after Last are spare and may keep their storage.
struct cv2DArray {
    std::int32_t Last = -1;
    std::vector<cv2D> Items;
};

// The base of the equation kinds: the solution and auxiliary curves, the domain box, the
// pixel transform of the curves back buffer and the drawing of the stored curves. The
// kinds drive the integrator through the virtual operations.
class TOde {
public:
    // Takes the main window's curves back buffer and panel canvas and blanks both.
    TOde();
    virtual ~TOde();
    TOde(const TOde&) = delete;
    TOde& operator=(const TOde&) = delete;

    // Every solution curve through Start; second-order kinds take their initial velocity
    // (Hamilton: momenta) from Velocity, first-order kinds ignore it.
    virtual void DrawSolution(const Vector2& Start, const Vector2& Velocity) = 0;
    // The derivative of the state y into f; false where it does not exist.
    virtual bool RHS(std::span<double> f, std::span<const double> y) = 0;
    virtual void Paint(std::int32_t LineWidth);
    virtual void PaintTo(TPageBitmap& Target, const TRect& Rect);
    virtual void GetDirections(Directions& Dirs, Vector2& Velocity, const Vector2& Point) = 0;
    // Whether a curve that a save writes went.
    virtual bool Clear(bool Solutions, bool Discriminant, bool Auxiliary);
    virtual void SetBounds(const Vector3& Min, const Vector3& Max);
    virtual void Project(std::span<double> y) = 0;
    virtual bool CurveClosed(std::span<const double> Start, std::span<const double> Prev,
                             std::span<const double> Cur) = 0;
    virtual bool Inside(std::span<const double> y) = 0;
    virtual double Distance(std::span<const double> a, std::span<const double> b) = 0;

    // The integrator's plot callback: First opens a new curve; (p[0], p[1]) is appended.
    void AddCurvePoint(std::span<const double> p, bool First);
    void AddAuxCurvePoint(std::span<const double> p, bool First);
    // Draws a curve of two or more points on the back buffer in its current pen style.
    void DrawCurve(const cv2D& Curve, std::int32_t Width);
    bool DropLastCurve();
    void WorldToPixel(std::span<const double> p, TPointF& q) const;
    void SetDrawingScales();

    cv2DArray SolutionCurves;
    cv2DArray AuxCurves;
    TPageBitmap* Bitmap = nullptr;  // the main window's; not owned
    TPanelCanvas* Canvas = nullptr; // the main window's; not owned
    Vector3 MinCorner{0, 0, 0};
    Vector3 MaxCorner{0, 0, 0};
    Vector3 Ranges{0, 0, 0};
    std::int8_t Direction = 0;
    double PixelsPerU = 0, XAtU0 = 0, PixelsPerV = 0, YAtV0 = 0;
    double BoxDiagonal = 0;
    double PixelLength = 0;
    double DiagonalPerPixel = 0;
    std::array<double, 4> BaseState{0, 0, 0, 0};

    static constexpr std::int32_t InitialCurves = 20;
    static constexpr std::int32_t InitialPoints = 50;
    static constexpr std::int32_t CurveGrowth = 10;
    static constexpr std::int32_t PointGrowth = 100;
    static constexpr double Tolerance = 1e-10;
    static constexpr TColor32 AuxColor = 0xFF000000u;

protected:
    // Opens a curve of the given colour on List or appends (p[0], p[1]) to its current
    // one; a point without a current curve (only a re-entered handler could send one)
    // is dropped.
    static void AppendCurvePoint(cv2DArray& List, std::span<const double> p, bool First, TColor32 Colour);
    // Sets the page transform for Rect, calls Layers with the page's line width and
    // restores the screen transform and a solid pen on every way out.
    template <class DrawLayers> void PaintToPage(TPageBitmap& Target, const TRect& Rect, DrawLayers&& Layers);
    // Every curve of two or more points of List, in its own colour, on Target.
    void DrawListOn(TPageBitmap& Target, const cv2DArray& List, float Width);
    // The auxiliary curves in black, width 1, dashed (Dash, Dash).
    void DrawAuxCurvesOn(TPageBitmap& Target, float Dash);
    // Hands the integrator this object's callbacks; the empty ones are left out.
    void SetupRunKut(std::int32_t N, TRunKutRHS Rhs, TRunKutValid Valid, TRunKutClosed Closed,
                     TRunKutNormalize Normalize = {}, TRunKutDistance StateDistance = {});
    // The same with the operations of Kind, named statically so that no point pays a
    // virtual call; Project and Distance go along only where the kind has its own.
    template <class Kind>
    void SetupRunKutFor(Kind& Self, std::int32_t N, bool WithProject, bool WithDistance) {
        SetupRunKut(
            N, [&Self](std::span<double> f, std::span<const double> y) { return Self.Kind::RHS(f, y); },
            [&Self](std::span<const double> y) { return Self.Kind::Inside(y); },
            [&Self](std::span<const double> s, std::span<const double> p, std::span<const double> c) {
                return Self.Kind::CurveClosed(s, p, c);
            },
            WithProject ? TRunKutNormalize([&Self](std::span<double> y) { Self.Kind::Project(y); })
                        : TRunKutNormalize(),
            WithDistance ? TRunKutDistance([&Self](std::span<const double> a, std::span<const double> b) {
                return Self.Kind::Distance(a, b);
            })
                         : TRunKutDistance());
    }
    // One forward pass from Initial and, when Backward, a backward pass from it again
    // unless the forward one closed. Returns how the forward pass ended.
    std::uint8_t IntegratePasses(std::span<const double> Initial, bool Backward);
    // Start strictly inside the domain rectangle, or inside the closed one.
    bool InsideOpenRect(std::span<const double> y) const;
    bool InsideClosedRect(std::span<const double> y) const;
    // The shared tests of the kinds whose state is (u, v) followed by a velocity or momenta:
    // the strict rectangle with both further components below 1e7 in magnitude; Start
    // within a pixel length of the segment Prev-Cur; the same with the velocities of
    // Start and of the segment agreeing to 5 per cent; positions plus the logarithm of one
    // plus the squared velocity difference.
    bool InsideWithVelocity(std::span<const double> y) const;
    bool ClosedInPlane(std::span<const double> Start, std::span<const double> Prev,
                       std::span<const double> Cur) const;
    bool ClosedWithVelocity(std::span<const double> Start, std::span<const double> Prev,
                            std::span<const double> Cur) const;
    static double DistanceWithVelocity(std::span<const double> a, std::span<const double> b);
    static constexpr double VelocityBound = 1e7;

private:
    void DrawCurveOn(TPageBitmap& Target, const cv2D& Curve, TColor32 Colour, float Width);
    std::vector<TPointF> PixelPoints; // reused by every polyline
    std::array<double, 6> PassState{};
};

template <class DrawLayers>
void TOde::PaintToPage(TPageBitmap& Target, const TRect& Rect, DrawLayers&& Layers) {
    struct Restore {
        TOde& Ode;
        TPageBitmap& Page;
        double Saved[4];
        ~Restore() {
            Ode.PixelsPerU = Saved[0];
            Ode.XAtU0 = Saved[1];
            Ode.PixelsPerV = Saved[2];
            Ode.YAtV0 = Saved[3];
            Page.SetSolidPen();
        }
    } restore{*this, Target, {PixelsPerU, XAtU0, PixelsPerV, YAtV0}};

    PixelsPerU = (Rect.Right - Rect.Left) / Ranges[0];
    XAtU0 = Rect.Left - PixelsPerU * MinCorner[0];
    PixelsPerV = (Rect.Top - Rect.Bottom) / Ranges[1];
    YAtV0 = Rect.Top - PixelsPerV * MaxCorner[1];
    // Lines keep about the look of the screen on larger pages.
    std::int32_t w = (Rect.Bottom - Rect.Top) / 500 + 1;
    if (w < 1) w = 1; // an upside-down rectangle still gets visible lines
    Target.SetSolidPen();
    Layers(static_cast<float>(w));
}

// The main window's busy bracket around a computation, closed on every path; nothing
// happens without a main window.
class TBusyBracket {
public:
    TBusyBracket();
    ~TBusyBracket();
    TBusyBracket(const TBusyBracket&) = delete;
    TBusyBracket& operator=(const TBusyBracket&) = delete;

private:
    TMainFormState* Form;
};

// Thrown by the factory for a kind index that has no class here.
class EOdeKindError : public std::runtime_error {
public:
    explicit EOdeKindError(const std::string& message) : std::runtime_error(message) {}
};

// Whether the kind's derivative bound (|w| Max or |x| Max) is typed in.
inline bool HasBound(std::int32_t Kind) {
    return Kind == 2 || Kind == 3 || Kind == 6 || Kind == 7;
}

// The class of kind index 0 to 7, built through its own constructor.
std::unique_ptr<TOde> CreateOde(std::int32_t Kind);

// The one equation object of the program.
extern std::unique_ptr<TOde> CurrentOde;
// Frees the current object, then creates the one of Kind. On a refused kind the current
// object is left empty and the exception goes on.
void ReplaceCurrentOde(std::int32_t Kind);
