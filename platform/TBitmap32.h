#pragma once
#include <QImage>
#include <cstdint>
#include <functional>

using TColor32 = std::uint32_t; // 0xAARRGGBB

// 32-bit view bitmap: pixels are TColor32 words (QImage::Format_ARGB32). Drawing
// clips to the bitmap; every copy is opaque (no blending).
class TBitmap32 {
public:
    TBitmap32() = default;
    TBitmap32(int width, int height) { SetSize(width, height); }
    void SetSize(int width, int height);
    int Width() const { return Image.width(); }
    int Height() const { return Image.height(); }

    void Clear(TColor32 Colour);
    TColor32* ScanLine(int y) { return reinterpret_cast<TColor32*>(Image.scanLine(y)); }
    const TColor32* ScanLine(int y) const {
        return reinterpret_cast<const TColor32*>(Image.constScanLine(y));
    }
    // 0 outside the bitmap.
    TColor32 Pixel(int x, int y) const;
    // Ignored outside the bitmap.
    void SetPixel(int x, int y, TColor32 Colour);

    // One-pixel line in Colour; the end pixel only with IncludeEnd.
    void Line(int X1, int Y1, int X2, int Y2, TColor32 Colour, bool IncludeEnd);
    // Pen drawing: LineTo draws in PenColor from the pen position to (X, Y),
    // leaving out (X, Y), where the pen then stands.
    TColor32 PenColor = 0xFF000000u;
    void MoveTo(int X, int Y) {
        PenX = X;
        PenY = Y;
    }
    void LineTo(int X, int Y);

    // Copies this bitmap onto Dest with its top left corner at (X, Y).
    void DrawTo(TBitmap32& Dest, int X, int Y) const;

    // Update bracket: OnChange runs when the outermost bracket closes, and after
    // every drawing call made outside a bracket. Writes through ScanLine belong
    // inside a bracket.
    void BeginUpdate() { ++UpdateCount; }
    void EndUpdate();
    bool Updating() const { return UpdateCount > 0; }
    std::function<void()> OnChange;

    QImage Image;

private:
    void Changed();
    int UpdateCount = 0;
    int PenX = 0, PenY = 0;
};
