#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

// A point of the tracer: the first N entries are coordinates.
using Point4 = std::array<double, 4>;

// One scalar equation of a point, its value written into f.
using RealProc = std::function<void(double& f, const Point4& x)>;
using RealProcList = std::vector<RealProc>;
// The gradient of one equation, written into the first N entries of g. An empty
// entry makes the tracer take five-point central differences.
using RealProcGrad = std::function<void(Point4& g, const Point4& x)>;
using RealProcGradList = std::vector<RealProcGrad>;
// Domain test of a point.
using InsideProc = std::function<bool(const Point4& x)>;
// Receiver of the polylines: NewCurve begins a new one at x, otherwise x is appended.
using OutputProc = std::function<void(const Point4& x, bool NewCurve)>;

// Traces every branch of the curve E1 = ... = EM = 0 (M = N - 1, N = 2 .. 4) in a
// box: random seeds on a grid of cells, a Gram-Schmidt Newton corrector on the worst
// equation, and predictor steps along the generalised cross product of the
// gradients. A map over a random plane projection of the box keeps a branch from
// being traced twice.
class TImplicitCurveDescent {
public:
    static constexpr std::int32_t MapHigh = 401;
    static constexpr std::int32_t MaxCells = 41;
    static constexpr double DiffStep = 2e-4;

    TImplicitCurveDescent();
    TImplicitCurveDescent(const TImplicitCurveDescent&) = delete;
    TImplicitCurveDescent& operator=(const TImplicitCurveDescent&) = delete;

    // Traces the curve in the box [Lo, Hi] (N entries each) within the domain of
    // Inside and sends every pass to Output. Before each trace it lets the main
    // window dispatch pending input and returns at once on a stop request.
    // Exceptions of the callbacks propagate.
    void DrawCurves(const RealProcList& aEquations, const RealProcGradList& aEquationGradients,
                    std::int32_t aN, const InsideProc& aInside, double aRelTol, double h,
                    const OutputProc& aOutput, const double* aLo, const double* aHi, std::int32_t NCellsMax);

    // Tests fix the generator's seed; otherwise each tracing reseeds from the clock.
    void SetFixedSeed(std::optional<std::uint64_t> seed) { FixedSeed = seed; }

    const RealProcList* Equations = nullptr;
    const RealProcGradList* EquationGradients = nullptr;
    const InsideProc* Inside = nullptr;
    const OutputProc* Output = nullptr;
    std::int32_t N = 0, M = 0;
    // Cells of the projection map that traces have passed through, [i][j].
    std::array<std::array<bool, MapHigh + 1>, MapHigh + 1> Visited;
    std::array<std::array<double, MaxCells + 1>, 4> Lines{};
    Point4 Lo{}, Hi{}, Width{};
    Point4 CellSize{};
    Point4 StayCell{};
    std::int32_t NCells = 0;
    Point4 P1{}, P2{};
    std::array<double, 2> MapScale{}, MapOffset{};
    double Step = 0, MaxStep = 0;
    double StepScale = 0;
    double ArcLength = 0, MaxLength = 0;
    double RelTol = 0, Eps = 0;
    double MaxCorrection = 0;

private:
    struct MapCell {
        std::int32_t I, J;
        bool operator==(const MapCell&) const = default;
    };
    using Rows = std::array<Point4, 4>;

    void Setup(const RealProcList& aEquations, const RealProcGradList& aEquationGradients, std::int32_t aN,
               const InsideProc& aInside, double aRelTol, double h, const OutputProc& aOutput,
               const double* aLo, const double* aHi, std::int32_t NCellsMax);
    void ChooseProjection();
    MapCell ProjectToMap(const Point4& x) const;
    bool IsCovered(const Point4& x, MapCell& m0) const;
    bool MarkSegment(MapCell from, MapCell to);
    bool SeedInCell(const std::array<std::int32_t, 4>& i, Point4& seed);
    void WorstEquation(const Point4& x, std::int32_t& w, double& vw, double& norm);
    void Gradients(const Point4& x, Rows& g);
    void GradientOf(std::int32_t e, const Point4& x, Point4& g);
    void CrossProduct(const Rows& g, Point4& c) const;
    bool Tangent(const Point4& x, Point4& t);
    bool Descend(const Point4& Q, const Point4& prev, int mode, Point4& x);
    bool StepAlong(const Point4& p, Point4& dir, Point4& next);
    void TraceCurve(const Point4& s, MapCell m0);

    double DotN(const Point4& a, const Point4& b) const;
    double NormN(const Point4& a) const;
    double NormM(const Point4& values) const;
    bool NormalizeN(Point4& a) const;
    double DistanceN(const Point4& a, const Point4& b) const;

    double Value(std::int32_t e, const Point4& x) const;
    double Random();
    bool OnMap(MapCell c) const { return c.I >= 0 && c.I <= MapHigh && c.J >= 0 && c.J <= MapHigh; }
    bool IsMarked(MapCell c) const { return OnMap(c) && Visited[c.I][c.J]; }
    void Mark(MapCell c, bool value) {
        if (OnMap(c)) Visited[c.I][c.J] = value;
    }
    std::array<std::int32_t, 4> StayCellOf(const Point4& x) const;

    std::mt19937_64 Generator;
    std::optional<std::uint64_t> FixedSeed;
};

extern TImplicitCurveDescent* ImplicitCurveDescent;

// Creation and release of the global tracer, in the program's start-up order.
void InitImplicitCurveDescent();
void DoneImplicitCurveDescent();
