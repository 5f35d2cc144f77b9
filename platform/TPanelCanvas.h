#pragma once
#include <QImage>
#include <QRect>
#include <functional>

#include "platform/TBitmap32.h"
#include "platform/TRect.h"

class TPageBitmap;

enum class TPenMode { Copy, Xor };

// Canvas of a panel: a front buffer (QImage::Format_RGB32) that the panel's
// widget copies to the screen. XOR pen drawing is undone by drawing the same
// thing again; overlays (crosses, rubber band) rely on that.
class TPanelCanvas {
public:
    TPanelCanvas() = default;
    TPanelCanvas(int width, int height) { SetSize(width, height); }
    void SetSize(int width, int height);
    int Width() const { return Image.width(); }
    int Height() const { return Image.height(); }

    TColor32 PenColor = 0xFF000000u;
    TPenMode PenMode = TPenMode::Copy;
    TColor32 BrushColor = 0xFFFFFFFFu;

    // LineTo draws from the pen position to (X, Y), leaving out (X, Y), where
    // the pen then stands.
    void MoveTo(int X, int Y) {
        PenX = X;
        PenY = Y;
    }
    void LineTo(int X, int Y);
    void Line(int X1, int Y1, int X2, int Y2) {
        MoveTo(X1, Y1);
        LineTo(X2, Y2);
    }
    // Outline, in the pen, of the ellipse inscribed in the box whose corner
    // pixels (X1, Y1) and (X2, Y2) both belong to it.
    void Ellipse(int X1, int Y1, int X2, int Y2);
    // R in the brush colour (Right and Bottom outside it), whatever the pen mode.
    void FillRect(const TRect& R);
    // Copies the page opaquely into R, reading Page from its top left corner.
    void CopyFrom(const TPageBitmap& Page, const TRect& R);

    // Runs after every drawing call with the rectangle it touched, so that the
    // panel can ask for a repaint.
    std::function<void(const QRect&)> OnChange;

    QImage Image;

private:
    void Plot(int x, int y, TColor32 Colour) {
        if (x < 0 || y < 0 || x >= Width() || y >= Height()) return;
        TColor32& p = reinterpret_cast<TColor32*>(Image.scanLine(y))[x];
        p = PenMode == TPenMode::Xor ? (p ^ Colour) | 0xFF000000u : Colour | 0xFF000000u;
    }
    void Changed(const QRect& r) {
        if (OnChange) OnChange(r);
    }
    int PenX = 0, PenY = 0;
};
