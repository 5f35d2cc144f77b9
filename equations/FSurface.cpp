/*
 * Ray-casts an implicit surface f(u, v, w) = 0 inside an axis-aligned box, seen by a perspective
 * camera, into a 364-pixel-square bitmap, and lets curves be drawn over it with hidden parts left
 * out. Init or InitKeepView set up the box and the camera (Eye, the orthonormal basis U, V, W,
 * Zoom and centre CX, CY), and Interact changes the camera. Each pixel's ray goes PixelRay,
 * ClipRay, MarchRay (with RefineRoot or BisectRoot), Normal and ShadePixel, and the result is kept
 * per pixel in Info, with inverse depth in Depth. PaintRecords repaints from Info alone, and
 * DrawSegment tests curve points against Depth. RenderToImage does the same on a page rectangle
 * with its own ExportDepth.
 */
#include "equations/FSurface.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "equations/FOdeNf.h"
#include "formula/VectorState.h"

std::unique_ptr<TSurface> Surface;

// Creates the surface and points SurfaceColourTarget at it; FreeSurfaceUnit undoes both.
void InitSurfaceUnit() {
    Surface = std::make_unique<TSurface>();
    SurfaceColourTarget = Surface.get();
}

void FreeSurfaceUnit() {
    // The target is cleared only while it still points at this surface, so a target moved to
    // another object is left alone.
    if (SurfaceColourTarget == Surface.get()) SurfaceColourTarget = nullptr;
    Surface.reset();
}

namespace {

// FAt returns this when no function is bound; every comparison with NaN fails, so MarchRay finds
// no root.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

double Dot(const Vector3& a, const Vector3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double Norm(const Vector3& a) {
    return std::sqrt(Dot(a, a));
}
double DistanceOf(const Vector3& a, const Vector3& b) {
    const Vector3 d{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return Norm(d);
}

// Pascal's Min and Max: the first argument wins unless the second is strictly beyond it.
double MinOf(double a, double b) {
    return a < b ? a : b;
}
double MaxOf(double a, double b) {
    return a > b ? a : b;
}

// Rounded, halves to even, into 0..255 (the cosines may stray a rounding error past 1).
std::uint8_t ByteOf(double x) {
    const double r = std::nearbyint(x);
    // NaN fails this test too and gives 0.
    if (!(r > 0)) return 0;
    if (r >= 255) return 255;
    return static_cast<std::uint8_t>(r);
}

bool InRect(const TRect& r, std::int32_t x, std::int32_t y) {
    // Half-open: Left and Top are inside, Right and Bottom are not.
    return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

// Pixel of a position, halves to even; false when it cannot be an int.
bool PixelOf(double x, double y, std::int32_t& px, std::int32_t& py) {
    const double rx = std::nearbyint(x), ry = std::nearbyint(y);
    // The bound keeps the cast inside int32 range, and NaN and infinities fail the comparison.
    if (!(std::fabs(rx) < 1e9) || !(std::fabs(ry) < 1e9)) return false;
    px = static_cast<std::int32_t>(rx);
    py = static_cast<std::int32_t>(ry);
    return true;
}

} // namespace

TSurface::~TSurface() {
    ExportDepth.clear();
}

// ---- camera ----

void TSurface::Project(const Vector3& P, Vector2& Position, double& InverseDepth) const {
    // d is the depth along the view axis W, measured from the eye. Offsets along U and V are
    // scaled by Zoom / d around (CX, CY): for example Zoom 100, a U offset of 2 and d 10 place the
    // point 20 pixels right of CX. A larger InverseDepth means a nearer point.
    const double d = Dot(W, P) - EyeW;
    InverseDepth = 1 / d;
    Position[0] = CX + (Dot(U, P) - EyeU) * Zoom / d;
    Position[1] = CY + (Dot(V, P) - EyeV) * Zoom / d;
}

void TSurface::ProjectForFit(const Vector3& P, double& X, double& Y) const {
    // Same as Project without the inverse depth.
    const double d = Dot(W, P) - EyeW;
    X = CX + (Dot(U, P) - EyeU) * Zoom / d;
    Y = CY + (Dot(V, P) - EyeV) * Zoom / d;
}

void TSurface::PixelRay(double X, double Y, Vector3& D) const {
    // Undoes Project's scaling. With U, V, W orthonormal as SetupView builds them, W · D is 1, so
    // the ray parameter t of Eye + t D equals the depth of that point.
    const double a = (X - CX) / Zoom, b = (Y - CY) / Zoom;
    for (int i = 0; i < 3; ++i)
        D[i] = W[i] + a * U[i] + b * V[i];
}

void TSurface::PlaceEye() {
    // The eye sits R from the BoxMin corner horizontally and 0.4 R above the box top. Its angle
    // lies halfway between 45 degrees and a0. For a unit cube, a0 = asin(1 / 1.732) ≈ 0.615 and
    // angle ≈ 0.700, which is within 0.15 of 0.785, so the angle becomes 0.935.
    const double R = 3.5 * Diagonal;
    // For a degenerate box, asin(0 / 0) would be NaN.
    const double a0 = Diagonal < 1e-9 ? 0.0 : std::asin(BoxSize[1] / Diagonal);
    constexpr double quarter = std::numbers::pi / 4;
    double angle = (quarter + a0) / 2;
    // Never look along the box's diagonal plane.
    if (std::fabs(angle - quarter) < 0.15) angle = quarter + 0.15;
    Eye = {BoxMin[0] + R * std::cos(angle), BoxMin[1] + R * std::sin(angle), BoxMax[2] + 0.4 * R};
}

void TSurface::ExtendBounds(TFitBounds& Bounds, double X, double Y) {
    if (X < Bounds.MinX) Bounds.MinX = X;
    if (X > Bounds.MaxX) Bounds.MaxX = X;
    if (Y < Bounds.MinY) Bounds.MinY = Y;
    if (Y > Bounds.MaxY) Bounds.MaxY = Y;
}

void TSurface::SetupView(std::int32_t Width) {
    // W is the unit vector from the eye to the box centre. U is horizontal and perpendicular to W,
    // and V = (-U1 W2, U0 W2, -e) has unit length and is perpendicular to both. The else branch
    // takes over when the eye is straight above or below the centre.
    const double d = DistanceOf(BoxCentre, Eye);
    for (int i = 0; i < 3; ++i)
        W[i] = (BoxCentre[i] - Eye[i]) / d;
    const double e = std::hypot(W[0], W[1]);
    if (e > 1e-6) {
        U = {W[1] / e, -W[0] / e, 0};
        V = {-U[1] * W[2], U[0] * W[2], -e};
    } else {
        U = {1, 0, 0};
        V = {0, 1, 0};
    }
    Zoom = 1;
    EyeU = Dot(U, Eye);
    EyeV = Dot(V, Eye);
    EyeW = Dot(W, Eye);
    // Integer division: a width of 364 gives a centre at 182.
    CX = CY = Width / 2;
    // The eight box corners are projected at Zoom 1. Projected offsets from CX, CY grow linearly
    // with Zoom, so one rescale fits the box.
    TFitBounds bounds;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k) {
                const Vector3 corner{BoxMin[0] + i * BoxSize[0], BoxMin[1] + j * BoxSize[1],
                                     BoxMin[2] + k * BoxSize[2]};
                double x, y;
                ProjectForFit(corner, x, y);
                ExtendBounds(bounds, x, y);
            }
    // The larger extent fills 95% of Width. For example, extents 0.5 by 0.4 with Width 364 give
    // min(728, 910) × 0.95 = 691.6.
    Zoom = 0.95 * MinOf(Width / (bounds.MaxX - bounds.MinX), Width / (bounds.MaxY - bounds.MinY));
}

void TSurface::PlaceLight() {
    // The light moves with the eye, shifted against U and V by half the eye-to-centre distance, so
    // it falls from the side of the screen where X and Y are smaller.
    const double half = DistanceOf(BoxCentre, Eye) / 2;
    for (int i = 0; i < 3; ++i)
        Light[i] = Eye[i] - (U[i] + V[i]) * half;
}

void TSurface::UpdateOctants() {
    // Per axis: 0 when the eye is below the box, 1 when it is above, 2 when it is inside that
    // slab. ClipRay reads these as its flags, and they are only valid for rays starting at Eye.
    for (int i = 0; i < 3; ++i) {
        Octants[i] = 2;
        if (Eye[i] > BoxMax[i]) Octants[i] = 1;
        if (Eye[i] < BoxMin[i]) Octants[i] = 0;
    }
}

void TSurface::Init(TBitmap32* NewBitmap, const Vector3& Min, const Vector3& Max, std::int32_t Step) {
    Bitmap = NewBitmap;
    Target = MainForm ? MainForm->SurfaceBm : nullptr;
    BoxMax = Max;
    BoxMin = Min;
    for (int i = 0; i < 3; ++i) {
        BoxCentre[i] = (BoxMin[i] + BoxMax[i]) / 2;
        BoxSize[i] = BoxMax[i] - BoxMin[i];
    }
    // Steps above 4 are capped at 4; smaller values pass unchanged.
    RenderStep = Step > 4 ? 4 : Step;
    Diagonal = Norm(BoxSize);
    // Without a bitmap, the fixed 364-pixel width is assumed.
    const std::int32_t width = Bitmap ? Bitmap->Width() : 364;
    // For example, diagonal 1.732 and width 364 give PixelSize ≈ 0.00238. MarchRay derives its
    // difference step and short-ray case from this value.
    PixelSize = Diagonal / (2.0 * width);
    ClipRect = {0, 0, 364, 364};
    PlaceEye();
    SetupView(width);
    EyeDistance = DistanceOf(BoxCentre, Eye);
    // Rows and columns 0..363, matching ClipRect.
    LastX = LastY = 363;
    PlaceLight();
    UpdateOctants();
    if (Bitmap) Bitmap->Clear(SurfaceBackColor);
    for (auto& column : Depth)
        for (float& d : column)
            d = 0;
}

void TSurface::InitKeepView(TBitmap32* NewBitmap, const Vector3& Min, const Vector3& Max) {
    // Keeps U, V, W, Eye, Light and Zoom from the previous view and recomputes only what depends
    // on the box. Depth and Info keep their contents. RenderStep 1 makes a non-preview Render draw
    // every pixel exactly.
    Bitmap = NewBitmap;
    Target = MainForm ? MainForm->SurfaceBm : nullptr;
    if (Bitmap) Bitmap->Clear(SurfaceBackColor);
    BoxMax = Max;
    BoxMin = Min;
    for (int i = 0; i < 3; ++i) {
        BoxCentre[i] = (BoxMin[i] + BoxMax[i]) / 2;
        BoxSize[i] = BoxMax[i] - BoxMin[i];
    }
    Diagonal = Norm(BoxSize);
    const std::int32_t width = Bitmap ? Bitmap->Width() : 364;
    PixelSize = Diagonal / (2.0 * width);
    ClipRect = {0, 0, 364, 364};
    RenderStep = 1;
    EyeDistance = DistanceOf(BoxCentre, Eye);
    UpdateOctants();
    EyeU = Dot(U, Eye);
    EyeV = Dot(V, Eye);
    EyeW = Dot(W, Eye);
    CX = CY = width / 2;
    LastX = LastY = 363;
}

bool TSurface::HasView() const {
    // A view is present once any component of the camera vectors, eye or light is nonzero.
    for (const Vector3* v : {&U, &V, &W, &Eye, &Light})
        for (double c : *v)
            if (c != 0) return true;
    return false;
}

// ---- gestures ----

bool TSurface::TrackballVector(TPixel Pixel, Vector3& T) const {
    // The virtual trackball is a sphere of radius 0.15 × Diagonal around the box centre, at
    // distance d along W.
    const double r = 0.15 * Diagonal;
    const double d = EyeDistance;
    Vector3 D;
    PixelRay(Pixel.X, Pixel.Y, D);
    // Relative to the eye: the ray's point on the sphere's front tangent plane, and the
    // back pole; the line from the pole through it meets the sphere again.
    const double s = (d - r) / Dot(W, D);
    Vector3 Q;
    for (int i = 0; i < 3; ++i)
        Q[i] = s * D[i] - (d + r) * W[i];
    // The sphere centre is at d W from the eye, so a point pole + t Q lies on the sphere when |r W
    // + t Q|² = r². Besides t = 0 this gives the value below, and T is that second meeting point
    // measured from the centre.
    const double t = -2 * r * Dot(W, Q) / Dot(Q, Q);
    for (int i = 0; i < 3; ++i)
        T[i] = r * W[i] + t * Q[i];
    const double n = Norm(T);
    if (!(n > 1e-12)) return false;
    for (double& c : T)
        c /= n;
    return true;
}

void TSurface::Interact(TPixel OldPoint, TPixel NewPoint, Qt::KeyboardModifiers Shift) {
    // Ctrl pans by the pixel difference. Shift zooms by g = 1 + (upward drag) / 500, so 50 pixels
    // up multiplies Zoom by 1.1, and the zoom cannot shrink below 1 or grow beyond 10000. A plain
    // drag rotates the view.
    const double z = std::fabs(Zoom);
    Vector3 A;
    const bool haveA = TrackballVector(OldPoint, A);
    // A is taken from the camera before any change, so both trackball vectors refer to the old
    // view.
    EyeDistance = DistanceOf(BoxCentre, Eye);
    if (Shift & Qt::ControlModifier) {
        CX += NewPoint.X - OldPoint.X;
        CY += NewPoint.Y - OldPoint.Y;
    } else if (Shift & Qt::ShiftModifier) {
        const double g = (OldPoint.Y - NewPoint.Y) / 500.0 + 1;
        if (z <= 1 && g <= 1) return;
        if (z >= 10000 && g >= 1) return;
        // A drag of 500 pixels or more down in one step would flip or null the zoom.
        if (!(g > 0)) return;
        Zoom *= g;
    } else {
        Vector3 B;
        if (!haveA || !TrackballVector(NewPoint, B)) return;
        Vector3 M{A[0] + B[0], A[1] + B[1], A[2] + B[2]};
        const double m = Norm(M);
        // Opposite trackball points give no halfway vector: nothing to turn by.
        if (!(m > 1e-12)) return;
        for (double& c : M)
            c /= m;
        // A reflection in the plane normal to B, followed by one in the plane normal to the
        // halfway vector M, rotates U, V and W together. The rotation is by the angle between A
        // and B, in their plane, from B toward A, and it keeps the basis orthonormal.
        const double BM = Dot(B, M);
        for (Vector3* X : {&U, &V, &W}) {
            const double p = 2 * Dot(B, *X);
            const double q = 2 * (p * BM - Dot(M, *X));
            for (int i = 0; i < 3; ++i)
                (*X)[i] += q * M[i] - p * B[i];
        }
        // The eye is put back on the new W axis through the box centre, at its old distance from
        // the centre.
        EyeW = Dot(BoxCentre, W) - EyeDistance;
        EyeU = Dot(BoxCentre, U);
        EyeV = Dot(BoxCentre, V);
        for (int i = 0; i < 3; ++i)
            Eye[i] = EyeU * U[i] + EyeV * V[i] + EyeW * W[i];
        PlaceLight();
    }
}

bool TSurface::MouseDrag(TPixel OldPoint, TPixel NewPoint, Qt::KeyboardModifiers Shift) {
    // The coarse step-4 render keeps a drag responsive. The result is false when the user stopped
    // it.
    Interact(OldPoint, NewPoint, Shift);
    UpdateOctants();
    RenderStep = 4;
    return Render(true);
}

// ---- ray casting ----

void TSurface::BindFunction() {
    const TEvaluatorBytes_64* e = EvaluatorF.get();
    // Only a function of u, v and w may be handed three values.
    if (e && e->HasCode() && e->VariableCount == 3) {
        // The compiled code and its data are cached, so FAt calls them directly for every sample.
        FCode = e->ValueFunction.Code;
        FData = e->ValueFunction.Data;
    } else {
        FCode = nullptr;
        FData = nullptr;
    }
}

double TSurface::FAt(double t) {
    if (!FCode) return NaN;
    // The value of f at RayOrigin + t RayDirection.
    FValues[0] = RayOrigin[0] + t * RayDirection[0];
    FValues[1] = RayOrigin[1] + t * RayDirection[1];
    FValues[2] = RayOrigin[2] + t * RayDirection[2];
    return FCode(FData, FValues, 2);
}

void TSurface::ClipRay(const Vector3& Origin, const Vector3& Direction,
                       const std::array<std::uint8_t, 3>& Flags, double& TMin, double& TMax) const {
    // Starts unbounded and narrows the interval slab by slab. An empty result is TMin ≥ TMax, and
    // MarchRay rejects it.
    TMin = -1e30;
    TMax = 1e30;
    for (int i = 0; i < 3; ++i) {
        const double d = Direction[i];
        // Eye inside this slab: only the exit can bound the ray.
        if (Flags[i] == 2) {
            double b;
            if (d > 0)
                b = (BoxMax[i] - Origin[i]) / d;
            else if (d < 0)
                b = (BoxMin[i] - Origin[i]) / d;
            else
                continue;
            TMax = MinOf(TMax, b);
        } else {
            // Parallel to a slab the eye lies outside of: the ray never enters.
            if (d == 0) {
                TMin = 1e30;
                TMax = -1e30;
                return;
            }
            const double flag = Flags[i];
            // Flag 0 enters at BoxMin and leaves at BoxMax, and flag 1 the reverse. For example,
            // eye x 5, box x 0..2 and direction -1 give entry 3 and exit 5. A direction pointing
            // away gives two negative values with exit below entry, which empties the interval.
            const double entry = (BoxMin[i] + flag * BoxSize[i] - Origin[i]) / d;
            const double exit = (BoxMin[i] + (1 - flag) * BoxSize[i] - Origin[i]) / d;
            TMin = MaxOf(TMin, entry);
            TMax = MinOf(TMax, exit);
        }
    }
}

bool TSurface::MarchRay(const Vector3& Origin, const Vector3& Direction, double& T, double TMin) {
    // T comes in as the far end of the interval and holds the root on success.
    double TMax = T;
    if (!(TMin < TMax)) return false;
    // Nothing behind the eye is seen (only an eye inside the box meets this).
    if (TMin < 0) TMin = 0;
    BindFunction();
    RayOrigin = Origin;
    RayDirection = Direction;
    const double dn = Norm(Direction);
    // h is a difference step of one twentieth of PixelSize, in length along the ray. It gives the
    // secant slope of f.
    const double h = PixelSize / (20 * dn);
    const double span = TMax - TMin;
    const double length = span * dn;
    // A degenerate box or camera has no scale to march by.
    if (!(h > 0) || !std::isfinite(h) || !std::isfinite(span) || !(span > 0)) return false;
    RayH = h;

    // A ray whose clipped part is shorter than a pixel gets one secant estimate from TMin. The
    // estimate must lie inside the span and nearly vanish.
    if (length < PixelSize) {
        const double g0 = FAt(TMin), g1 = FAt(TMin + h);
        const double delta = g0 - g1;
        if (!(std::fabs(delta) > 1e-11)) return false;
        const double s = g0 * h / delta;
        if (!(0 < s && s < span)) return false;
        if (!(std::fabs(FAt(TMin + s)) < 1e-8)) return false;
        T = TMin + s;
        return true;
    }

    // About 30 samples per box diagonal of ray length, plus 2: a ray half a diagonal long gets n =
    // 17. The guard rejects NaN and very large counts.
    const double pieces = std::nearbyint(30 * length / Diagonal);
    if (!(pieces >= 0 && pieces < 1e6)) return false;
    const std::int32_t n = static_cast<std::int32_t>(pieces) + 2;
    const double dt = span / n;
    RayDt = dt;
    double gPrev = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        // Samples run from near to far, so the first accepted root is the nearest one found.
        const double t = TMin + j * dt;
        const double g0 = FAt(t);
        const double g1 = FAt(t + h);
        const double delta = g0 - g1;
        if (std::fabs(delta) > 1e-11) {
            // A sign change against the previous sample brackets a root, and bisection finds it.
            if (j > 0 && g0 * gPrev < 0) {
                BisectRoot(t - dt, t, gPrev, T);
                return true;
            }
            // s is the secant estimate of the distance from t to the zero. Only roots less than 2
            // dt ahead are refined, and refinement starts 0.4 s along.
            const double s = g0 * h / delta;
            if (0 < s && s < 2 * dt) {
                const double t0 = t + 0.4 * s;
                double r;
                if (RefineRoot(t0, r) && TMin < r && r - t0 < dt && r <= TMax) {
                    T = r;
                    return true;
                }
            }
        }
        // A sample where f barely changes over h skips both tests, but it still becomes the
        // reference for the next sign test.
        gPrev = g0;
    }
    return false;
}

bool TSurface::RefineRoot(double T0, double& Root) {
    // A secant iteration with the slope from the step h. Each step may be at most 0.9 times the
    // previous one, starting from dt: with dt 0.01 the first step can be at most 0.009. It
    // succeeds when |f| < 1e-8 or when the allowed step falls below 5 h.
    const double h = RayH;
    double t = T0;
    double g = FAt(t);
    double bound = std::fabs(RayDt);
    for (;;) {
        const double limit = 0.9 * bound;
        const double delta = g - FAt(t + h);
        if (!(std::fabs(delta) >= 1e-13)) return false;
        const double s = g * h / delta;
        // Every step at most 0.9 times the one before: the iteration must contract.
        if (!(std::fabs(s) <= limit)) return false;
        t += s;
        g = FAt(t);
        bound = std::fabs(s);
        if (std::fabs(g) < 1e-8 || limit < 5 * h) {
            Root = t;
            return true;
        }
    }
}

void TSurface::BisectRoot(double A, double B, double FA, double& Root) {
    // FA is f(A), and A stays on FA's side of the root. The search stops at a width of 5 h or when
    // |f| < 1e-8 at a midpoint. An interval already that narrow returns A.
    const double tolerance = 5 * RayH;
    double mid = A;
    while (std::fabs(B - A) > tolerance) {
        mid = (A + B) / 2;
        const double g = FAt(mid);
        if (std::fabs(g) < 1e-8) break;
        if (g * FA > 0) {
            A = mid;
            FA = g;
        } else {
            B = mid;
        }
    }
    Root = mid;
}

bool TSurface::PixelToPoint(Vector3& Point, double X, double Y) {
    Vector3 D;
    PixelRay(X, Y, D);
    double TMin, TMax;
    ClipRay(Eye, D, Octants, TMin, TMax);
    double T = TMax;
    // ClipRay uses Octants, which match Eye as the ray origin.
    if (!MarchRay(Eye, D, T, TMin)) return false;
    for (int i = 0; i < 3; ++i)
        Point[i] = Eye[i] + T * D[i];
    return true;
}

bool TSurface::Normal(Vector3& N, const Vector3& P) {
    if (!EvaluatorF) return false;
    // The unit gradient serves as the normal. A near-zero gradient, as at a singular point, gives
    // no shading.
    const Vector3 g = EvaluatorF->Gradient(P);
    const double n = Norm(g);
    if (!(n > 1e-10)) return false;
    for (int i = 0; i < 3; ++i)
        N[i] = g[i] / n;
    return true;
}

bool TSurface::ShadePixel(ShadeInfo& Shade, float& InverseDepth, float X, float Y) {
    Vector3 P, N;
    if (!PixelToPoint(P, X, Y) || !Normal(N, P)) {
        // Side 0 marks background, and inverse depth 0 marks nothing hit.
        Shade.Side = 0;
        InverseDepth = 0;
        return false;
    }
    Vector3 toViewer, toLight;
    for (int i = 0; i < 3; ++i) {
        toViewer[i] = Eye[i] - P[i];
        toLight[i] = Light[i] - P[i];
    }
    InverseDepth = static_cast<float>(1 / (Dot(W, P) - EyeW));
    const double nv = Norm(toViewer), nl = Norm(toLight);
    float cv = static_cast<float>(Dot(toViewer, N) / nv);
    std::uint8_t side = 1;
    double sigma = 1;
    // Side 1 is the face toward the viewer. On the back face, Side is 2 and the normal is flipped,
    // so lighting always uses the face that is seen.
    if (cv < 0) {
        cv = -cv;
        side = 2;
        sigma = -1;
    }
    float cl = static_cast<float>(sigma * Dot(toLight, N) / nl);
    if (cl < 0) cl = 0;
    // For unit vectors this is 2 (L·N)(N·V) − L·V, the cosine between the viewer and the light's
    // mirror reflection about the normal.
    const float rv = static_cast<float>(2.0 * cl * cv - Dot(toLight, toViewer) / (nl * nv));
    Shade.Side = side;
    // Ambient runs from 51 (grazing view) to 255 (head-on). PointLight is 255 (0.7 rv² + 0.3 cl)
    // with a highlight and 0.3 × 255 × cl without: for example, cl = rv = 0.5 gives 83.
    Shade.Ambient = ByteOf((0.8 * cv + 0.2) * 255);
    Shade.PointLight = rv > 0 ? ByteOf((0.7 * rv * rv + 0.3 * cl) * 255) : ByteOf(76.5 * cl);
    return true;
}

// ---- rendering ----

bool TSurface::StopAsked() {
    if (!MainForm) return false;
    // Input is dispatched at most once per PollInterval, but the stop flag is read on every call.
    if (std::chrono::steady_clock::now() >= NextPoll) {
        MainForm->DispatchPendingInput();
        ClearUpperVectorState();
        NextPoll = std::chrono::steady_clock::now() + PollInterval;
    }
    return MainForm->StopRequested;
}

bool TSurface::Render(bool Preview) {
    // The renderings write rows and columns 0..LastY, 0..LastX of the image.
    if (!Bitmap || Bitmap->Width() <= LastX || Bitmap->Height() <= LastY || LastX < 0 || LastY < 0)
        return true;
    // The bracket ends the update on every return, including a stopped render.
    Bitmap->BeginUpdate();
    struct EndUpdateOnExit {
        TBitmap32* b;
        ~EndUpdateOnExit() { b->EndUpdate(); }
    } bracket{Bitmap};
    ClearUpperVectorState();
    // Input that waits is dispatched before the first row.
    NextPoll = {};
    // Preview, or a step above 1, takes the adaptive path.
    const bool done = Preview || RenderStep > 1 ? RenderAdaptive() : RenderFull();
    // A stopped render leaves a cleared bitmap and returns false; Info keeps its partial records.
    if (!done) Bitmap->Clear(SurfaceBackColor);
    return done;
}

bool TSurface::RenderFull() {
    // Unlike the adaptive path, this one stores each pixel's inverse depth in Depth, which
    // DrawSegment tests curves against.
    for (std::int32_t y = 0; y <= LastY; ++y) {
        if (StopAsked()) return false;
        TColor32* row = Bitmap->ScanLine(y);
        for (std::int32_t x = 0; x <= LastX; ++x) {
            ShadeInfo& s = Info[x][y];
            ShadePixel(s, Depth[x][y], static_cast<float>(x), static_cast<float>(y));
            row[x] = ColourOf(s);
        }
    }
    return true;
}

bool TSurface::RenderAdaptive() {
    // k is clamped to 1..4. The first pass shades only pixels whose coordinates are multiples of
    // k.
    const std::int32_t k = RenderStep < 1 ? 1 : (RenderStep > 4 ? 4 : RenderStep);
    const std::int32_t m = (BufferSize - 1) / k;
    // For k = 4, corner bytes may differ by up to 20 and still count as uniform.
    const std::int32_t tolerance = 5 * k + 1;
    float scratch;
    for (std::int32_t b = 0; b <= m; ++b) {
        if (StopAsked()) return false;
        for (std::int32_t a = 0; a <= m; ++a)
            ShadePixel(Info[a * k][b * k], scratch, static_cast<float>(a * k), static_cast<float>(b * k));
    }

    auto near = [tolerance](int c, int d) { return (c > d ? c - d : d - c) < tolerance; };
    TColor32* rows[4];
    for (std::int32_t b = 0; b < m; ++b) {
        if (StopAsked()) return false;
        const std::int32_t Y0 = b * k;
        for (std::int32_t i = 0; i < k; ++i)
            rows[i] = Y0 + i <= LastY ? Bitmap->ScanLine(Y0 + i) : nullptr;
        for (std::int32_t a = 0; a < m; ++a) {
            const std::int32_t X0 = a * k;
            const ShadeInfo& c00 = Info[X0][Y0];
            const ShadeInfo& c10 = Info[X0 + k][Y0];
            const ShadeInfo& c01 = Info[X0][Y0 + k];
            const ShadeInfo& c11 = Info[X0 + k][Y0 + k];
            // A block is interpolated only when all four corners show the same side and their
            // bytes are close. Otherwise every pixel is shaded exactly.
            const bool uniform = c00.Side == c10.Side && c00.Side == c01.Side && c00.Side == c11.Side &&
                                 near(c00.Ambient, c10.Ambient) && near(c00.Ambient, c01.Ambient) &&
                                 near(c00.Ambient, c11.Ambient) && near(c00.PointLight, c10.PointLight) &&
                                 near(c00.PointLight, c01.PointLight) && near(c00.PointLight, c11.PointLight);
            if (uniform)
                FillBlockInterpolated(X0, Y0, k, rows);
            else
                FillBlockExact(X0, Y0, k, rows);
        }
    }
    return true;
}

void TSurface::FillBlockInterpolated(std::int32_t X0, std::int32_t Y0, std::int32_t k,
                                     TColor32* const* Rows) {
    const ShadeInfo c00 = Info[X0][Y0];
    // A uniform block with a background corner has background at all four corners.
    if (c00.Side == 0) {
        for (std::int32_t dy = 0; dy < k && Y0 + dy <= LastY; ++dy)
            for (std::int32_t dx = 0; dx < k && X0 + dx <= LastX; ++dx) {
                Info[X0 + dx][Y0 + dy].Side = 0;
                Rows[dy][X0 + dx] = SurfaceBackColor;
            }
        return;
    }
    const ShadeInfo& c10 = Info[X0 + k][Y0];
    const ShadeInfo& c01 = Info[X0][Y0 + k];
    const float fk = static_cast<float>(k);
    // Shades are extrapolated from the top-left corner, with one slope taken from the right corner
    // and one from the lower corner. The bottom-right corner only takes part in the uniformity
    // test.
    const float sxA = (static_cast<float>(c10.Ambient) - c00.Ambient) / fk;
    const float syA = (static_cast<float>(c01.Ambient) - c00.Ambient) / fk;
    const float sxL = (static_cast<float>(c10.PointLight) - c00.PointLight) / fk;
    const float syL = (static_cast<float>(c01.PointLight) - c00.PointLight) / fk;
    for (std::int32_t dy = 0; dy < k && Y0 + dy <= LastY; ++dy)
        for (std::int32_t dx = 0; dx < k && X0 + dx <= LastX; ++dx) {
            // Records written here let PaintRecords repaint the block later without casting rays.
            ShadeInfo& s = Info[X0 + dx][Y0 + dy];
            if (dx != 0 || dy != 0) {
                const float fx = static_cast<float>(dx), fy = static_cast<float>(dy);
                // Both slopes may push a byte past its range at the far corner: kept in 0..255.
                s.Side = c00.Side;
                s.Ambient = ByteOf(static_cast<float>(c00.Ambient + fx * sxA + fy * syA));
                s.PointLight = ByteOf(static_cast<float>(c00.PointLight + fx * sxL + fy * syL));
            }
            Rows[dy][X0 + dx] = ColourOf(s);
        }
}

void TSurface::FillBlockExact(std::int32_t X0, std::int32_t Y0, std::int32_t k, TColor32* const* Rows) {
    float scratch;
    for (std::int32_t dy = 0; dy < k && Y0 + dy <= LastY; ++dy)
        for (std::int32_t dx = 0; dx < k && X0 + dx <= LastX; ++dx) {
            const std::int32_t x = X0 + dx, y = Y0 + dy;
            // The top-left corner was already shaded in the first pass.
            if (dx != 0 || dy != 0)
                ShadePixel(Info[x][y], scratch, static_cast<float>(x), static_cast<float>(y));
            Rows[dy][x] = ColourOf(Info[x][y]);
        }
}

// ---- colour changes ----

void TSurface::PaintRecords(bool BackgroundOnly) {
    // Recolours from the stored Info records without casting any ray. With BackgroundOnly, only
    // pixels of side 0 change.
    if (!MainForm || !MainForm->SurfaceReady || !Bitmap) return;
    if (Bitmap->Width() <= LastX || Bitmap->Height() <= LastY) return;
    Bitmap->BeginUpdate();
    for (std::int32_t y = 0; y <= LastY; ++y) {
        TColor32* row = Bitmap->ScanLine(y);
        for (std::int32_t x = 0; x <= LastX; ++x) {
            const ShadeInfo& s = Info[x][y];
            if (!BackgroundOnly || s.Side == 0) row[x] = ColourOf(s);
        }
    }
    Bitmap->EndUpdate();
    if (Target) {
        // The new picture is copied to the form's surface bitmap before the curves are redrawn
        // over it.
        Bitmap->DrawTo(*Target, 0, 0);
        // The surface curves of the current equation go back over the new colours.
        if (auto* nf = dynamic_cast<TOdeNf*>(CurrentOde.get())) nf->Draw3DCurves();
    }
    MainForm->SurfaceViewChanged(BackgroundOnly);
}

void TSurface::Recolor() {
    PaintRecords(false);
}

void TSurface::PaintBackground() {
    PaintRecords(true);
}

// ---- curves over the surface ----

TColor32 TSurface::CurvePixelColor(TPixel P1, TPixel P2, const TBitmap32& Dest, TColor32 Colour) const {
    // The surface is sampled under the segment: at its midpoint when both ends are in ClipRect,
    // otherwise at the end that is inside.
    const bool in1 = InRect(ClipRect, P1.X, P1.Y), in2 = InRect(ClipRect, P2.X, P2.Y);
    TColor32 sample;
    if (in1 && in2)
        sample = Dest.Pixel((P1.X + P2.X) / 2, (P1.Y + P2.Y) / 2);
    else if (in1)
        sample = Dest.Pixel(P1.X, P1.Y);
    else if (in2)
        sample = Dest.Pixel(P2.X, P2.Y);
    else
        return Colour;
    auto weight = [](TColor32 c) {
        // Bytes at shifts 16, 8 and 0 are weighted 2, 3 and 1. The largest weight is 1530, so f
        // stays below 1.
        return 2 * static_cast<int>((c >> 16) & 0xFF) + 3 * static_cast<int>((c >> 8) & 0xFF) +
               static_cast<int>(c & 0xFF);
    };
    const int lc = weight(Colour), ls = weight(sample);
    TColor32 result = Colour | 0xFF000000u;
    if (ls > lc) {
        // Lighten toward white so the curve stays visible on a light surface.
        const double f = static_cast<double>(ls - lc) / (1800 - lc);
        result = 0xFF000000u;
        for (int shift = 0; shift <= 16; shift += 8) {
            const double c = static_cast<double>((Colour >> shift) & 0xFF);
            result |= static_cast<TColor32>(ByteOf(c + f * (255 - c))) << shift;
        }
    }
    return result;
}

void TSurface::DrawSegment(TBitmap32& Dest, const Vector3& A, const Vector3& B, TColor32 Colour,
                           double Factor) {
    WalkSegment(
        A, B,
        [&](double x, double y, double ip, TPixel& pixel) {
            // A point is drawn only when Factor × (surface inverse depth, interpolated from this
            // pixel and its right and lower neighbours) is less than the point's own inverse
            // depth, that is, when the point lies in front of the surface. A Factor just under 1
            // lets a curve lying on the surface show.
            if (!PixelOf(x, y, pixel.X, pixel.Y)) return false;
            // The neighbours right and below must exist for the interpolated depth.
            if (pixel.X < 0 || pixel.Y < 0 || pixel.X >= LastX || pixel.Y >= LastY) return false;
            const float d0 = Depth[pixel.X][pixel.Y];
            const double d = d0 + (Depth[pixel.X + 1][pixel.Y] - d0) * (x - pixel.X) +
                             (Depth[pixel.X][pixel.Y + 1] - d0) * (y - pixel.Y);
            return Factor * d < ip;
        },
        [&](const TPixel& previous, const TPixel& current) {
            Dest.PenColor = CurvePixelColor(previous, current, Dest, Colour);
            Dest.MoveTo(previous.X, previous.Y);
            Dest.LineTo(current.X, current.Y);
        });
}

// ---- export pages ----

void TSurface::DrawSegmentToImage(TPageBitmap& Page, const TRect& R, const Vector3& A, const Vector3& B,
                                  double Factor, float Width, TColor32 Colour) {
    // The curve's colour bytes are kept and the alpha byte is set to 0x60, so underlying pixels
    // show through the anti-aliased line.
    const TColor32 pen = (Colour & 0x00FFFFFFu) | 0x60000000u;
    // One pixel in from the rectangle, so the neighbours right and below are in ExportDepth.
    const TRect inner{R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1};
    // Without the buffer of this rectangle there is nothing to test against.
    if (inner.Right > static_cast<std::int32_t>(ExportDepth.size())) return;
    for (std::int32_t x = inner.Left; x < inner.Right; ++x)
        if (static_cast<std::int32_t>(ExportDepth[x].size()) < inner.Bottom) return;
    WalkSegment(
        A, B,
        [&](double x, double y, double ip, TPixel& pixel) {
            if (!PixelOf(x, y, pixel.X, pixel.Y)) return false;
            if (!InRect(inner, pixel.X, pixel.Y)) return false;
            const std::vector<float>& column = ExportDepth[pixel.X];
            const std::vector<float>& next = ExportDepth[pixel.X + 1];
            const float d0 = column[pixel.Y];
            // The same depth test as DrawSegment, against the page's own buffer.
            const double d =
                d0 + (next[pixel.Y] - d0) * (x - pixel.X) + (column[pixel.Y + 1] - d0) * (y - pixel.Y);
            return Factor * d < ip;
        },
        [&](const TPixel& previous, const TPixel& current) {
            Page.DrawLineAntialias(static_cast<float>(previous.X), static_cast<float>(previous.Y),
                                   static_cast<float>(current.X), static_cast<float>(current.Y), pen, Width);
        });
}

bool TSurface::RenderToImage(TPageBitmap& Page, const TRect& R) {
    // A rectangle that does not fit the page draws nothing and still reports success.
    if (R.Left < 0 || R.Top < 0 || R.Right > Page.Width() || R.Bottom > Page.Height()) return true;

    // Zoom, CX and CY are restored on every return, including a stopped render, so the screen view
    // is left unchanged.
    struct RestoreCamera {
        TSurface& S;
        double Zoom;
        std::int32_t CX, CY;
        ~RestoreCamera() {
            S.Zoom = Zoom;
            S.CX = CX;
            S.CY = CY;
        }
    } restore{*this, Zoom, CX, CY};

    // The view's picture (364 pixels wide) scaled to the rectangle's width and centred in it.
    Zoom = Zoom * (R.Right - R.Left) / 364;
    CX = (R.Left + R.Right) / 2;
    CY = (R.Top + R.Bottom) / 2;

    // Swapping with an empty vector releases the old buffer's memory. Columns before R.Left stay
    // empty, and each used column holds R.Bottom entries.
    std::vector<std::vector<float>>().swap(ExportDepth);
    if (R.Right > 0) ExportDepth.resize(R.Right);
    for (std::int32_t x = R.Left; x < R.Right; ++x)
        ExportDepth[x].assign(R.Bottom > 0 ? R.Bottom : 0, 0.0f);

    ClearUpperVectorState();
    NextPoll = {};
    ShadeInfo shade;
    for (std::int32_t y = R.Top; y < R.Bottom; ++y) {
        // A stop returns false, leaving the page half drawn and ExportDepth partly filled.
        if (StopAsked()) return false;
        TColor32* row = Page.ScanLine(y);
        for (std::int32_t x = R.Left; x < R.Right; ++x) {
            ShadePixel(shade, ExportDepth[x][y], static_cast<float>(x), static_cast<float>(y));
            row[x] =
                shade.Side > 0 ? ExportGamut(shade.Side, shade.Ambient, shade.PointLight) : ExportBackColor;
        }
    }

    // Curves thicken by one pixel per 700 rows: a rectangle 1400 high draws them 3 wide.
    const float width = static_cast<float>(R.Bottom - R.Top) / 700 + 1;
    if (ExportCurves) {
        std::vector<TSpaceCurveView> curves, discriminant;
        ExportCurves(curves, discriminant);
        auto drawList = [&](const std::vector<TSpaceCurveView>& List, bool Grey) {
            for (const TSpaceCurveView& c : List) {
                const TColor32 colour = FGPicker::SwapRedBlue(Grey ? 0xFFAAAAAAu : c.Color);
                for (std::size_t j = 1; j < c.Points.size(); ++j)
                    DrawSegmentToImage(Page, R, c.Points[j - 1], c.Points[j], 0.995, width, colour);
            }
        };
        drawList(curves, false);
        // Discriminant curves are drawn grey, after the others.
        drawList(discriminant, true);
    }
    Page.InvalidateBitmap();
    return true;
}
