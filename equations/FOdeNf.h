#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "equations/FImplicitCurveDescent.h"
#include "equations/FOde.h"
#include "equations/ProjectionFailure.h"
#include "platform/TBitmap32.h"

// One curve in space: its colour in the byte order of the surface view's bitmap
// (0xAARRGGBB), the index of its last point and the point storage, whose length is the
// capacity.
struct cv3D {
    TColor32 Color = 0;
    std::int32_t Last = -1;
    std::vector<Vector3> Points;
};

// A list of space curves; records after Last are spare and may keep their storage.
struct cv3DArray {
    std::int32_t Last = -1;
    std::vector<cv3D> Items;
};

// Arc-length first order: F(u, v, w) = 0 along a plane curve with direction angle w,
// u' = cos w, v' = sin w. The state (u, v, w) stays on the surface F = 0 by projection.
// The same object keeps the curves started on the shaded surface and the discriminant,
// the fold of the surface over the plane.
class TOdeNf final : public TOde {
public:
    TOdeNf();
    ~TOdeNf() override;

    void DrawSolution(const Vector2& Start, const Vector2& Velocity) override;
    bool RHS(std::span<double> f, std::span<const double> y) override;
    void Paint(std::int32_t LineWidth) override;
    void PaintTo(TPageBitmap& Target, const TRect& Rect) override;
    // Every entry of Dirs is an admissible angle w with 0; Velocity is not read.
    void GetDirections(Directions& Dirs, Vector2& Velocity, const Vector2& Point) override;
    bool Clear(bool Solutions, bool ClearDiscriminant, bool Auxiliary) override;
    void SetBounds(const Vector3& Min, const Vector3& Max) override;
    void Project(std::span<double> y) override;
    bool CurveClosed(std::span<const double> Start, std::span<const double> Prev,
                     std::span<const double> Cur) override;
    bool Inside(std::span<const double> y) override;
    double Distance(std::span<const double> a, std::span<const double> b) override;

    // Traces the fold F = 0, F_w = 0 anew into Discriminant3D and draws both space lists
    // on the surface view.
    void ComputeDiscriminant();
    // The open box of the surface, w included.
    bool InsideBox(std::span<const double> y) const;
    double EvalF(std::span<const double> y);
    void GradF3(Vector3& g, std::span<const double> y);
    // The derivative of the plane state without the sign of the pass.
    bool Derivative(std::span<double> f, std::span<const double> y);
    // Regula falsi for F(u, v, .) at the point of the running GetDirections.
    double RefineRoot(double a, double b, double Fa, double Fb);
    static void AddDirection(Directions& Dirs, double a);

    // The equations of the discriminant and the gradient of the first one.
    void EvalFValue(double& f, const Point4& x);
    void EvalFTheta(double& f, const Point4& x);
    void GradF(Point4& g, const Point4& x);

    // Curves on the surface.
    void DrawSolution3D(const Vector3& Start);
    bool Direction3D(std::span<double> f, std::span<const double> y);
    bool RHS3D(std::span<double> f, std::span<const double> y);
    // The moves of a curve on the surface count w too: at the fold it moves in w alone.
    static double Distance3D(std::span<const double> a, std::span<const double> b);
    void Add3DCurvePoint(std::span<const double> p, bool First);
    void AddDiscriminant3DPoint(std::span<const double> p, bool NewCurve);
    // Both space lists onto SurfaceBitmap, hidden parts left out; only while the
    // surface image is valid.
    void Draw3DCurves();
    bool DropLast3DCurve();

    cv3DArray Curves3D;
    cv3DArray Discriminant3D;
    TBitmap32* SurfaceBitmap = nullptr; // the surface view's buffer; not owned
    RealProcList EquationTable;
    RealProcGradList GradientTable;

    // Evaluations of F's value code so far; lets a caller see what a search cost.
    std::int64_t Evaluations = 0;

    static constexpr TColor32 DiscriminantColor = 0xFFAAAAAAu;
    static constexpr std::int32_t Samples = 401;
    static constexpr long double RootTolerance = 1e-12L;
    // The regula falsi keeps one end fixed where F is convex; this bounds its work.
    static constexpr std::int32_t RefineEvaluations = 100;
    static constexpr long double FoldRatio = 1e12L;
    static constexpr long double TangentMin = 1e-25L;
    static constexpr std::int32_t ProjectionSteps = 20;
    static constexpr double ClosedAngle = 0.1;
    static constexpr double DiscriminantRelTol = 1e-9;
    static constexpr std::int32_t DiscriminantCells = 43;
    static constexpr double SegmentDepthFactor = 0.999;
    static constexpr std::int32_t Initial3DCurves = 20;
    static constexpr std::int32_t Initial3DPoints = 50;
    static constexpr std::int32_t InitialDiscriminantCurves = 5;
    static constexpr std::int32_t InitialDiscriminantPoints = 20;
    static constexpr std::int32_t ClearedDiscriminantPoints = 50;

private:
    static void Append3D(cv3DArray& List, std::span<const double> p, bool First, TColor32 Colour);
    void DrawProjectionsOn(TPageBitmap& Target, const cv3DArray& List, bool Swap, float Width);
    void DrawOnSurface(const cv3DArray& List, bool ListColour);

    std::array<double, 3> Values{};
    std::array<double, 6> Work{};
    Vector2 BasePoint{0, 0};
    std::vector<TPointF> PixelPoints;
    InsideProc InsideTest;
    OutputProc Output;
};
