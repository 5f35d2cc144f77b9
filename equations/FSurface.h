#pragma once
#include <cmath>
// The surface view of the arc-length first-order kind: the box [u Min, u Max] x
// [v Min, v Max] x [-b, b], a perspective camera that the right mouse button
// turns, moves and zooms, and the ray-cast, shaded rendering of F(u, v, w) = 0
// into a 364 x 364 image.

#include <Qt>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "formula/FEvaluatorBytes_64_Linux.h"
#include "formula/VectorTools.h"
#include "platform/TBitmap32.h"
#include "platform/TPageBitmap.h"
#include "platform/TRect.h"
#include "windows/core/ColourTables.h"
#include "windows/core/FMainFormState.h"

// What the view keeps per pixel. Side: 0 no surface, 1 the face the gradient
// points to, 2 the other face. The light bytes index the colour tables and mean
// nothing while Side is 0.
#pragma pack(push, 1)
struct ShadeInfo {
    std::uint8_t Side = 0;
    std::uint8_t Ambient = 0;
    std::uint8_t PointLight = 0;
};
#pragma pack(pop)
static_assert(sizeof(ShadeInfo) == 3);

// One curve in space as the export reads it: its colour in the view's order and its
// points up to the last one in use.
struct TSpaceCurveView {
    TColor32 Color = 0;
    std::span<const Vector3> Points;
};

class TSurface final : public TSurfaceColourTarget {
public:
    // Buffers reach two pixels past the view on each axis: the preview's grid of
    // corners runs up to 368.
    static constexpr int BufferSize = 369;

    TSurface() = default;
    ~TSurface() override;
    TSurface(const TSurface&) = delete;
    TSurface& operator=(const TSurface&) = delete;

    // A new view of a new box; Step is the render step (at most 4).
    void Init(TBitmap32* Bitmap, const Vector3& Min, const Vector3& Max, std::int32_t Step);
    // A new box seen through the camera already placed in U, V, W, Eye, Light and Zoom.
    void InitKeepView(TBitmap32* Bitmap, const Vector3& Min, const Vector3& Max);
    // False while the camera is all zeros: no view of any surface has been made yet.
    bool HasView() const;

    // One mouse step of a right-button drag: the camera changes and a coarse preview
    // is rendered; false when the user stopped the preview (as Render).
    bool MouseDrag(TPixel OldPoint, TPixel NewPoint, Qt::KeyboardModifiers Shift);
    // The camera change alone: Ctrl pans, Shift zooms, otherwise the view turns.
    void Interact(TPixel OldPoint, TPixel NewPoint, Qt::KeyboardModifiers Shift);
    // The unit vector from the box centre to the trackball sphere's point under Pixel.
    bool TrackballVector(TPixel Pixel, Vector3& T) const;

    void PlaceEye();
    void SetupView(std::int32_t Width);
    struct TFitBounds {
        double MinX = 2147483647.0, MaxX = -2147483647.0;
        double MinY = 2147483647.0, MaxY = -2147483647.0;
    };
    static void ExtendBounds(TFitBounds& Bounds, double X, double Y);
    void ProjectForFit(const Vector3& P, double& X, double& Y) const;
    void PlaceLight();
    void UpdateOctants();

    void Project(const Vector3& P, Vector2& Position, double& InverseDepth) const;
    void PixelRay(double X, double Y, Vector3& D) const;

    // Renders the whole view into Bitmap: the preview when Preview is set or the render
    // step is above 1, else every pixel with its depth. Pending input is dispatched
    // while it runs; false when the user asked to stop, and then Bitmap holds only the
    // background colour, nothing half-made.
    bool Render(bool Preview);
    bool RenderFull();
    bool RenderAdaptive();
    // Fill one k x k preview block with its top-left corner at (X0, Y0); Rows[i] is
    // the bitmap row Y0 + i, null past the last row.
    void FillBlockInterpolated(std::int32_t X0, std::int32_t Y0, std::int32_t k, TColor32* const* Rows);
    void FillBlockExact(std::int32_t X0, std::int32_t Y0, std::int32_t k, TColor32* const* Rows);

    // Casts the ray of pixel (X, Y) and shades its first surface point; false (Side 0,
    // inverse depth 0) when there is none or its gradient vanishes.
    bool ShadePixel(ShadeInfo& Shade, float& InverseDepth, float X, float Y);
    // The first surface point seen at pixel (X, Y).
    bool PixelToPoint(Vector3& Point, double X, double Y);
    void ClipRay(const Vector3& Origin, const Vector3& Direction, const std::array<std::uint8_t, 3>& Flags,
                 double& TMin, double& TMax) const;
    // The first root of F along Origin + t Direction in [TMin, T]; T comes in as the
    // far end of the section and goes out as the root.
    bool MarchRay(const Vector3& Origin, const Vector3& Direction, double& T, double TMin);
    // Newton from T0 with the finite-difference slope of the running march.
    bool RefineRoot(double T0, double& Root);
    // Bisection of the sign change in [A, B], FA = F at A.
    void BisectRoot(double A, double B, double FA, double& Root);
    bool Normal(Vector3& N, const Vector3& P);

    // The colour window's requests: new colour tables, new background colour. Both
    // act only while the shade records belong to the current surface.
    void Recolor() override;
    void PaintBackground() override;

    // Paints the visible sub-steps of the segment A-B, hidden parts left out by the
    // depth of the last full rendering.
    void DrawSegment(TBitmap32& Dest, const Vector3& A, const Vector3& B, TColor32 Colour, double Factor);
    // The pen colour of a curve sub-step from P1 to P2: lightened over light surface.
    TColor32 CurvePixelColor(TPixel P1, TPixel P2, const TBitmap32& Dest, TColor32 Colour) const;

    // Ray-casts the surface anew into R of an export page (Right and Bottom outside it),
    // at the page's resolution and in the export colours, and draws the surface curves
    // over it. A rectangle that does not fit the page is ignored. The camera is left as
    // it was found. Pending input is dispatched while it runs; false when the user asked
    // to stop: the page then holds a half-made picture, without curves.
    bool RenderToImage(TPageBitmap& Page, const TRect& R);
    // The page counterpart of DrawSegment: visible sub-steps as antialiased lines of
    // the given width and the colour (page order) made translucent, depth-tested
    // against ExportDepth; positions on the border of R are never visible.
    void DrawSegmentToImage(TPageBitmap& Page, const TRect& R, const Vector3& A, const Vector3& B,
                            double Factor, float Width, TColor32 Colour);

    TColor32 ColourOf(const ShadeInfo& s) const {
        return s.Side == 0 ? SurfaceBackColor : ScreenGamut(s.Side, s.Ambient, s.PointLight);
    }

    // The view's state, in its fixed order.
    TBitmap32* Bitmap = nullptr;                 // the main window's off-screen image; not owned
    TBitmap32* Target = nullptr;                 // the buffer of the surface view; not owned
    float Depth[BufferSize][BufferSize] = {};    // [column][row]: inverse depth, 0 where nothing
    ShadeInfo Info[BufferSize][BufferSize] = {}; // [column][row]
    std::int32_t LastX = 0, LastY = 0;
    double PixelSize = 0;
    double Diagonal = 0;
    double EyeDistance = 0;
    Vector3 BoxCentre{};
    Vector3 BoxSize{};
    TRect ClipRect{};
    // Per axis: 1 eye beyond BoxMax, 0 eye below BoxMin, 2 in between.
    std::array<std::uint8_t, 3> Octants{};
    double EyeU = 0, EyeV = 0, EyeW = 0;
    std::int32_t CX = 0, CY = 0;
    std::int32_t RenderStep = 0;
    Vector3 U{}; // screen x, to the right
    Vector3 V{}; // screen y, downward
    Vector3 W{}; // viewing direction; V = W x U
    Vector3 BoxMax{};
    Vector3 BoxMin{};
    Vector3 Light{};
    Vector3 Eye{};
    double Zoom = 0;
    // [column][row]: inverse depth of the last export, columns 0 .. Right - 1 of its
    // rectangle, of which only Left .. Right - 1 hold rows (0 .. Bottom - 1).
    std::vector<std::vector<float>> ExportDepth;

    // Hands the export the solution curves and the discriminant in space of the current
    // equation; set by the arc-length first-order kind while it is the current equation,
    // empty otherwise (then the exported surface carries no curves).
    std::function<void(std::vector<TSpaceCurveView>& Curves, std::vector<TSpaceCurveView>& Discriminant)>
        ExportCurves;
    // The object that set ExportCurves. A new equation object is made before the old
    // one goes, so only the owner may clear the hook.
    const void* ExportCurvesOwner = nullptr;

private:
    // Projects the segment A-B, cuts it into sub-steps of about 3.5 pixels and calls
    // Draw for each sub-step whose two ends Visible(x, y, inverse depth, pixel) accepts.
    template <class Visible, class Draw>
    void WalkSegment(const Vector3& A, const Vector3& B, Visible&& visible, Draw&& draw) {
        Vector2 a, b;
        double ia, ib;
        Project(A, a, ia);
        Project(B, b, ib);
        const double steps = std::trunc(std::hypot(b[0] - a[0], b[1] - a[1]) / 3.5);
        // A segment projected from behind or next to the eye plane has no sensible length.
        if (!(steps >= 0 && steps < 1e6)) return;
        const std::int32_t n = static_cast<std::int32_t>(steps) + 1;
        auto at = [&](std::int32_t i, TPixel& pixel) {
            return visible(a[0] + i * (b[0] - a[0]) / n, a[1] + i * (b[1] - a[1]) / n, ia + i * (ib - ia) / n,
                           pixel);
        };
        TPixel previous, current;
        bool previousVisible = at(0, previous);
        for (std::int32_t i = 1; i <= n; ++i) {
            const bool currentVisible = at(i, current);
            if (previousVisible && currentVisible) draw(previous, current);
            previous = current;
            previousVisible = currentVisible;
        }
    }

    // Between two rows of a rendering: lets the toolkit dispatch pending input, at most
    // once per PollInterval, and tells whether the user asked to stop.
    bool StopAsked();
    // A row takes 50 us with the plainest formulas and tens of milliseconds with long
    // ones. A dispatch with nothing waiting costs about 1 us, 2% of such a plain
    // rendering if made after every row; a clock read per row costs nothing measurable.
    static constexpr std::chrono::milliseconds PollInterval{10};
    std::chrono::steady_clock::time_point NextPoll{};

    // F along the ray of the running march.
    double FAt(double t);
    void BindFunction();
    void PaintRecords(bool BackgroundOnly);

    TCompiledFunction FCode = nullptr;
    void* FData = nullptr;
    double FValues[3] = {};
    Vector3 RayOrigin{}, RayDirection{};
    double RayH = 0, RayDt = 0;
};

// The one surface view, made by InitSurfaceUnit (before any window) and freed by
// FreeSurfaceUnit; it is also the colour window's surface target.
extern std::unique_ptr<TSurface> Surface;
void InitSurfaceUnit();
void FreeSurfaceUnit();
