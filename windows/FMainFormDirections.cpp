// The directions view: the sign pattern of the defining functions over the
// candidate derivatives at one point.
#include "formula/FEvaluatorBytes_64_Linux.h"
#include "platform/TBitmap32.h"
#include "windows/FMainForm.h"
#include "windows/TPaintBox32.h"

namespace {

// Indexed by 2 (F < 0) + (G < 0); a value that is no number counts as negative.
constexpr TColor32 Kind2Colours[4] = {0xFFFFFFFFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFF00FF00u};
constexpr TColor32 Kind3Colours[4] = {0xFFFF22FFu, 0xFFFF2200u, 0xFF0022FFu, 0xFF002200u};
// Indexed by (F < 0).
constexpr TColor32 BandColours[2] = {0xFFFF22FFu, 0xFF0022FFu};
constexpr TColor32 AxisColour = 0xFFBBBBBBu;
constexpr TColor32 BandBackground = 0x00FFFFFFu;

int Negative(double x) {
    return x >= 0 ? 0 : 1;
}

// Closes the view's update bracket and asks for the repaint on every way out,
// so that a failed filling does not stop the next one from showing.
struct UpdateBracket {
    TBitmap32& Bm;
    QWidget* View;
    UpdateBracket(TBitmap32& bm, QWidget* view) : Bm(bm), View(view) { Bm.BeginUpdate(); }
    ~UpdateBracket() {
        Bm.EndUpdate();
        View->update();
    }
};

} // namespace

void TMainForm::FillDirectionsBox(double u, double v, double a, double c) {
    TBitmap32& bm = *DirectionsBm;
    UpdateBracket bracket(bm, DirectionsBox);
    const std::int32_t k = OdeKind;
    const int W = bm.Width(), H = bm.Height();
    if (W <= 0 || H <= 0 || !EvaluatorF || !EvaluatorG) return;
    const TEvaluatorMethod& F = EvaluatorF->ValueFunction;
    const TEvaluatorMethod& G = EvaluatorG->ValueFunction;
    const double b = MaxCorner[2];
    const double sx = 2 * b / W, sy = 2 * b / H;

    if (k == 2 || k == 3) {
        double values[6] = {u, v, a, c, 0, 0};
        const std::span<const double> at(values, k == 2 ? 4 : 6);
        double& p = values[at.size() - 2];
        double& q = values[at.size() - 1];
        const TColor32* colours = k == 2 ? Kind2Colours : Kind3Colours;
        q = b;
        for (int j = 0; j < H; ++j) {
            TColor32* row = bm.ScanLine(j);
            p = -b;
            for (int i = 0; i < W; ++i) {
                const double f = F(at), g = G(at);
                row[i] = colours[2 * Negative(f) + Negative(g)];
                p += sx;
            }
            q -= sy;
        }
        TColor32* axisRow = bm.ScanLine(H / 2);
        for (int i = 0; i < W; ++i)
            axisRow[i] = AxisColour;
        for (int j = 0; j < H; ++j)
            bm.ScanLine(j)[W / 2] = AxisColour;
    } else if (k == 6 || k == 7) {
        bm.Clear(BandBackground);
        double values[4] = {u, v, a, 0};
        const std::span<const double> at(values, k == 6 ? 3 : 4);
        double& p = values[at.size() - 1];
        const int top = H / 2 - 4 < 0 ? 0 : H / 2 - 4, bottom = H / 2 + 5 >= H ? H - 1 : H / 2 + 5;
        p = -b;
        for (int i = 0; i < W; ++i) {
            const TColor32 colour = BandColours[Negative(F(at))];
            for (int j = top; j <= bottom; ++j)
                bm.ScanLine(j)[i] = colour;
            p += sx;
        }
    }
}
