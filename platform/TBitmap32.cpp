/*
 * Implements the drawing calls of TBitmap32 on its ARGB32 QImage, one TColor32 word per pixel.
 * Each call clips to the bitmap and then goes through Changed, which runs OnChange only when no
 * update bracket is open. EndUpdate fires the deferred notice when the outermost bracket closes.
 */
#include "platform/TBitmap32.h"

#include <algorithm>

#include "platform/LineWalk.h"

void TBitmap32::SetSize(int width, int height) {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    Image = QImage(width, height, QImage::Format_ARGB32);
    Changed();
}

void TBitmap32::Clear(TColor32 Colour) {
    for (int y = 0; y < Height(); ++y) {
        TColor32* row = ScanLine(y);
        for (int x = 0; x < Width(); ++x)
            row[x] = Colour;
    }
    Changed();
}

TColor32 TBitmap32::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) return 0;
    return ScanLine(y)[x];
}

void TBitmap32::SetPixel(int x, int y, TColor32 Colour) {
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) return;
    // Unlike the other drawing calls, SetPixel does not call Changed.
    ScanLine(y)[x] = Colour;
}

void TBitmap32::Line(int X1, int Y1, int X2, int Y2, TColor32 Colour, bool IncludeEnd) {
    const int w = Width(), h = Height();
    WalkLine(X1, Y1, X2, Y2, IncludeEnd, [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < w && y < h) ScanLine(y)[x] = Colour;
    });
    Changed();
}

void TBitmap32::LineTo(int X, int Y) {
    // The end is left out, so a chain of LineTo calls plots each shared corner once.
    Line(PenX, PenY, X, Y, PenColor, false);
    MoveTo(X, Y);
}

void TBitmap32::DrawTo(TBitmap32& Dest, int X, int Y) const {
    // Clipped ranges are in source columns and rows. With X = -3, source width 10 and Dest width
    // 8, x0 = 3 and x1 = min(10, 11) = 10, so source columns 3..9 land on Dest columns 0..6.
    const int x0 = X < 0 ? -X : 0, y0 = Y < 0 ? -Y : 0;
    const int x1 = std::min(Width(), Dest.Width() - X), y1 = std::min(Height(), Dest.Height() - Y);
    for (int y = y0; y < y1; ++y) {
        const TColor32* from = ScanLine(y);
        TColor32* to = Dest.ScanLine(y + Y);
        for (int x = x0; x < x1; ++x)
            to[x + X] = from[x];
    }
    Dest.Changed();
}

void TBitmap32::EndUpdate() {
    // An EndUpdate with no open bracket is ignored rather than driving the count negative.
    if (UpdateCount > 0 && --UpdateCount == 0) Changed();
}

void TBitmap32::Changed() {
    if (UpdateCount == 0 && OnChange) OnChange();
}
