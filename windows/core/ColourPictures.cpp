#include "windows/core/ColourPictures.h"

#include <QColor>
#include <cmath>

namespace {

inline void PutPixel(TBitmap32& Bitmap, int X, int Y, TColor32 Colour) {
    if (X < 0 || Y < 0 || X >= Bitmap.Width() || Y >= Bitmap.Height()) return;
    reinterpret_cast<TColor32*>(Bitmap.Image.scanLine(Y))[X] = Colour;
}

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
    const int w = Bitmap.Width();
    for (int y = 0; y < Bitmap.Height(); ++y) {
        auto* row = reinterpret_cast<TColor32*>(Bitmap.Image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = x <= Value ? BarColour : 0xFFC0C0C0u;
    }
}

void DrawGamutPicture(TBitmap32& Bitmap, const TGamutSide& Side) {
    const float q = static_cast<float>(255.0 / 127.0);
    const int w = Bitmap.Width();
    for (int r = 0; r < Bitmap.Height(); ++r) {
        const int p = TableIndex(255.0f - static_cast<float>(r) * q);
        auto* row = reinterpret_cast<TColor32*>(Bitmap.Image.scanLine(r));
        for (int c = 0; c < w; ++c)
            row[c] = Side[TableIndex(static_cast<float>(c) * q)][p];
    }
}

void FillHSbm(TBitmap32& Bitmap) {
    const int w = Bitmap.Width();
    for (int y = 0; y < Bitmap.Height(); ++y) {
        const float s = 1.0f - static_cast<float>(y) / 176.0f;
        auto* row = reinterpret_cast<TColor32*>(Bitmap.Image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = FromHsl(static_cast<float>(x) / 176.0f, s, 0.5f);
    }
}

void FillMeter(TBitmap32& Meter, TColor32 Colour) {
    const QColor c = QColor::fromRgba(Colour);
    // A grey has no hue (Qt reports -1); take red's, which its saturation 0 hides.
    const float h = c.hslHueF() < 0 ? 0.0f : c.hslHueF();
    const float s = c.hslSaturationF();
    const int w = Meter.Width();
    for (int x = 0; x < w; ++x) {
        const TColor32 column = FromHsl(h, s, static_cast<float>(x) / 175.0f);
        for (int y = 0; y < Meter.Height(); ++y)
            reinterpret_cast<TColor32*>(Meter.Image.scanLine(y))[x] = column;
    }
}

void DrawDiamondMark(TBitmap32& Bitmap, TPixel Centre, TColor32 EdgeColour, TColor32 FillColour) {
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            const int d = std::abs(dx) + std::abs(dy);
            if (d < 3)
                PutPixel(Bitmap, Centre.X + dx, Centre.Y + dy, FillColour);
            else if (d == 3)
                PutPixel(Bitmap, Centre.X + dx, Centre.Y + dy, EdgeColour);
        }
}

void DrawXMark(TBitmap32& Bitmap, TPixel Centre) {
    for (int d = -3; d <= 3; ++d) {
        PutPixel(Bitmap, Centre.X + d, Centre.Y + d, 0xFF000000u);
        PutPixel(Bitmap, Centre.X + d, Centre.Y - d, 0xFF000000u);
    }
    PutPixel(Bitmap, Centre.X, Centre.Y, 0xFFFFFFFFu);
}

TColor32 PixelAt(const TBitmap32& Bitmap, int X, int Y) {
    if (X < 0 || Y < 0 || X >= Bitmap.Width() || Y >= Bitmap.Height()) return 0;
    return reinterpret_cast<const TColor32*>(Bitmap.Image.constScanLine(Y))[X];
}
