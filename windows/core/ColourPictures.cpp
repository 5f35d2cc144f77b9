/*
 * Draws the colour window's pictures into 32-bit bitmaps: slider bars, one face of a gamut table,
 * the hue and saturation box, a lightness meter and two small markers. Each routine wraps its
 * pixel writes in BeginUpdate and EndUpdate on the bitmap. Colours built from HSL are forced
 * opaque.
 */
#include "windows/core/ColourPictures.h"

#include <QColor>
#include <cmath>

namespace {

// Rounds to the nearest index, halves to even under the default rounding mode, and clamps to
// 0..255. A NaN gives 0, because both comparisons fail for it.
inline int TableIndex(float v) {
    if (!(v > 0.0f)) return 0;
    if (!(v < 255.0f)) return 255;
    return static_cast<int>(std::nearbyint(v));
}

inline TColor32 FromHsl(float h, float s, float l) {
    return QColor::fromHslF(h, s, l).rgba() | 0xFF000000u;
}

} // namespace

void DrawSliderBar(TBitmap32& Bitmap, std::uint8_t Value, TColor32 BarColour) {
    Bitmap.BeginUpdate();
    for (int y = 0; y < Bitmap.Height(); ++y) {
        Bitmap.Line(0, y, Bitmap.Width() - 1, y, 0xFFC0C0C0u, true);
        Bitmap.Line(0, y, Value, y, BarColour, true);
    }
    Bitmap.EndUpdate();
}

void DrawGamutPicture(TBitmap32& Bitmap, const TGamut& Gamut, int Side) {
    // q spreads the 128 rows and columns over 0..255. Column 127 gives 127·255/127 = 255, and row
    // 0 gives point-light byte 255, so full point light is at the top.
    const float q = static_cast<float>(255.0 / 127.0);
    // Side 2 reads the second face, and any other value reads the first.
    const auto& face = Gamut.Entries[Side == 2 ? 1 : 0];
    Bitmap.BeginUpdate();
    for (int r = 0; r < Bitmap.Height(); ++r) {
        const int p = TableIndex(255.0f - static_cast<float>(r) * q);
        TColor32* row = Bitmap.ScanLine(r);
        for (int c = 0; c < Bitmap.Width(); ++c)
            row[c] = face[TableIndex(static_cast<float>(c) * q)][p];
    }
    Bitmap.EndUpdate();
}

void FillHSbm(TBitmap32& Bitmap) {
    Bitmap.BeginUpdate();
    for (int y = 0; y < Bitmap.Height(); ++y) {
        const float s = 1.0f - static_cast<float>(y) / 176.0f;
        TColor32* row = Bitmap.ScanLine(y);
        for (int x = 0; x < Bitmap.Width(); ++x)
            row[x] = FromHsl(static_cast<float>(x) / 176.0f, s, 0.5f);
    }
    Bitmap.EndUpdate();
}

void FillMeter(TBitmap32& Meter, TColor32 Colour) {
    const QColor c = QColor::fromRgba(Colour);
    // A grey has no hue (Qt reports -1); any hue does, its saturation being 0.
    const float h = c.hslHueF() < 0 ? 0.0f : c.hslHueF();
    const float s = c.hslSaturationF();
    Meter.BeginUpdate();
    for (int x = 0; x < Meter.Width(); ++x) {
        const TColor32 column = FromHsl(h, s, static_cast<float>(x) / 175.0f);
        for (int y = 0; y < Meter.Height(); ++y)
            Meter.ScanLine(y)[x] = column;
    }
    Meter.EndUpdate();
}

void DrawDiamondMark(TBitmap32& Bitmap, TPixel Centre, TColor32 EdgeColour, TColor32 FillColour) {
    Bitmap.BeginUpdate();
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            // Manhattan distance from the centre: the 13 pixels with d under 3 take the fill and
            // the 12 with d equal to 3 take the edge.
            const int d = std::abs(dx) + std::abs(dy);
            if (d < 3)
                Bitmap.SetPixel(Centre.X + dx, Centre.Y + dy, FillColour);
            else if (d == 3)
                Bitmap.SetPixel(Centre.X + dx, Centre.Y + dy, EdgeColour);
        }
    Bitmap.EndUpdate();
}

void DrawXMark(TBitmap32& Bitmap, TPixel Centre) {
    const int cx = Centre.X, cy = Centre.Y;
    Bitmap.BeginUpdate();
    Bitmap.Line(cx - 3, cy - 3, cx + 3, cy + 3, 0xFF000000u, true);
    Bitmap.Line(cx - 3, cy + 3, cx + 3, cy - 3, 0xFF000000u, true);
    // The crossing point, drawn black by both diagonals, is set white last.
    Bitmap.SetPixel(cx, cy, 0xFFFFFFFFu);
    Bitmap.EndUpdate();
}
