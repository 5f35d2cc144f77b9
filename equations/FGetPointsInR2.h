#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "equations/Directions.h"
#include "formula/VectorTools.h"

// Value of a function of a plane point, written into f.
using PlaneFunc = std::function<void(double& f, const Vector2& p)>;
// Derivative of a function of a plane point along d (d need not be a unit vector).
using PlaneDerivative = std::function<double(const Vector2& p, const Vector2& d)>;

// Finds every common zero of F and G in an axis-parallel rectangle: traces F = 0
// through the whole rectangle and refines each strict sign change of G between two
// consecutive trace points by Newton's method on (F, G).
class TGetPointsInR2 {
public:
    static constexpr std::int32_t MaxCoarse = 40;
    static constexpr std::int32_t MaxFine = 800;
    // A descent that has not converged after this many Newton moves fails: a mouse
    // move must never hang on a function that turns NaN or cycles.
    static constexpr std::int32_t MaxDescentMoves = 50;

    TGetPointsInR2();
    TGetPointsInR2(const TGetPointsInR2&) = delete;
    TGetPointsInR2& operator=(const TGetPointsInR2&) = delete;

    // Common zeros in the rectangle with corners Lo (least coordinates) and Hi; they
    // are Points[0 .. LastIndex] afterwards, in the order found. Exceptions of the
    // callbacks propagate.
    void GetPoints(const PlaneFunc& aF, const PlaneFunc& aG, const Vector2& aLo, double aRelTol, double h,
                   const PlaneDerivative& aDF, const PlaneDerivative& aDG, const Vector2& aHi,
                   std::int32_t aNCoarse, std::int32_t aNFine);

    // The callbacks of the running call; they point at the caller's objects.
    const PlaneFunc* F = nullptr;
    const PlaneFunc* G = nullptr;
    const PlaneDerivative* DF = nullptr;
    const PlaneDerivative* DG = nullptr;
    // Fine cells that a trace has passed through, [x][y].
    std::array<std::array<bool, MaxFine + 1>, MaxFine + 1> Visited;
    std::array<double, 3> CellFractions;
    std::array<double, MaxCoarse + 1> XLines{}, YLines{};
    Vector2 Lo{0, 0}, Hi{0, 0};
    Vector2 CoarseSize{0, 0}, FineSize{0, 0};
    Vector2 HalfSize{0, 0}, Center{0, 0};
    std::int32_t NCoarse = 0, NFine = 0;
    double Step = 0;
    double MaxStep = 0;
    double CellDiagonal = 0;
    double RelTol = 0;
    double Eps = 0;
    std::int32_t LastIndex = -1;
    std::vector<Vector2> Points;

private:
    struct Cell {
        std::int32_t X, Y;
        bool operator==(const Cell&) const = default;
    };

    void Setup(const PlaneFunc& aF, const PlaneFunc& aG, const Vector2& aLo, double aRelTol, double h,
               const PlaneDerivative& aDF, const PlaneDerivative& aDG, const Vector2& aHi,
               std::int32_t aNCoarse, std::int32_t aNFine);
    bool SeedInCell(std::int32_t i, std::int32_t j, Vector2& seed);
    void TraceCurve(const Vector2& s, Cell cellS);
    bool StepAlong(const Vector2& p, Vector2& dir, Vector2& x);
    bool Tangent(const Vector2& p, Vector2& t);
    bool Descend(const Vector2& Q, const Vector2& prev, int mode, Vector2& x);
    bool InRectangle(const Vector2& q) const;
    bool MarkSegment(Cell from, Cell to);
    void RefineCrossing(const Vector2& a, const Vector2& b);
    void RemoveDuplicates();

    Cell CellOf(const Vector2& q) const;
    void Mark(Cell c, bool value);
    bool IsMarked(Cell c) const;
    double ValueF(const Vector2& p) const;
    double ValueG(const Vector2& p) const;

    std::vector<char> Dropped; // RemoveDuplicates' flags; grows with Points only
};

extern TGetPointsInR2* GetPointsInR2;

// Creation and release of the global solver, in the program's start-up order.
void InitGetPointsInR2();
void DoneGetPointsInR2();
