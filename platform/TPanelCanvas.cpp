/*
 * Draws on a panel's front buffer and reports each drawn area through Changed, which hands it to
 * OnChange so the panel can repaint. LineTo and Ellipse go through Plot, so they follow the pen
 * mode, XOR included. FillRect and CopyFrom write opaque words straight into scan lines whatever
 * the mode. The rectangle reported is the one asked for, not the part left after clipping.
 */
#include "platform/TPanelCanvas.h"

#include <algorithm>
#include <cmath>

#include "platform/LineWalk.h"
#include "platform/TPageBitmap.h"

void TPanelCanvas::SetSize(int width, int height) {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    // Negative sizes become an empty image. The new buffer is white, and the whole of it is
    // reported as changed.
    Image = QImage(width, height, QImage::Format_RGB32);
    Image.fill(0xFFFFFFFFu);
    Changed(Image.rect());
}

void TPanelCanvas::LineTo(int X, int Y) {
    // Passing false leaves (X, Y) unplotted, so joined LineTo calls draw each joint once and XOR
    // drawing stays reversible.
    WalkLine(PenX, PenY, X, Y, false, [&](int x, int y) { Plot(x, y, PenColor); });
    Changed(
        QRect(QPoint(std::min(PenX, X), std::min(PenY, Y)), QPoint(std::max(PenX, X), std::max(PenY, Y))));
    MoveTo(X, Y);
}

void TPanelCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
    if (X2 < X1) std::swap(X1, X2);
    if (Y2 < Y1) std::swap(Y1, Y2);
    // A box pixel is on the outline when it lies inside the ellipse and one of
    // its four neighbours does not: a closed ring in which every pixel appears
    // once, so XOR drawing twice restores the panel.
    const double cx = 0.5 * (X1 + X2), cy = 0.5 * (Y1 + Y2);
    // Radii are at least 0.5. For X1 = X2 = 4, rx = 0.5, so x = 3 gives a = -2 and only column 4
    // counts as inside.
    const double rx = std::max(0.5 * (X2 - X1), 0.5), ry = std::max(0.5 * (Y2 - Y1), 0.5);
    const auto inside = [&](int x, int y) {
        const double a = (x - cx) / rx, b = (y - cy) / ry;
        return a * a + b * b <= 1.0 + 1e-9;
    };
    for (int y = Y1; y <= Y2; ++y)
        for (int x = X1; x <= X2; ++x)
            if (inside(x, y) &&
                (!inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1)))
                Plot(x, y, PenColor);
    Changed(QRect(QPoint(X1, Y1), QPoint(X2, Y2)));
}

void TPanelCanvas::FillRect(const TRect& R) {
    const int left = std::max(R.Left, 0), top = std::max(R.Top, 0);
    const int right = std::min(R.Right, Width()), bottom = std::min(R.Bottom, Height());
    const TColor32 c = BrushColor | 0xFF000000u;
    for (int y = top; y < bottom; ++y) {
        TColor32* row = reinterpret_cast<TColor32*>(Image.scanLine(y));
        for (int x = left; x < right; ++x)
            row[x] = c;
    }
    // R's Right and Bottom lie outside it, while QRect corners are inclusive, so each corner is
    // one less.
    Changed(QRect(QPoint(R.Left, R.Top), QPoint(R.Right - 1, R.Bottom - 1)));
}

void TPanelCanvas::CopyFrom(const TPageBitmap& Page, const TRect& R) {
    const int left = std::max(R.Left, 0), top = std::max(R.Top, 0);
    // The copy is also limited by the page's extent measured from R's top left, so a page smaller
    // than R fills only its own size.
    const int right = std::min({R.Right, Width(), R.Left + Page.Width()});
    const int bottom = std::min({R.Bottom, Height(), R.Top + Page.Height()});
    for (int y = top; y < bottom; ++y) {
        const TColor32* from = Page.ScanLine(y - R.Top);
        TColor32* to = reinterpret_cast<TColor32*>(Image.scanLine(y));
        for (int x = left; x < right; ++x) {
            // Page words are 0xAABBGGRR; the panel's are 0xFFRRGGBB.
            const TColor32 c = from[x - R.Left];
            // For example, page word 0x80302010 becomes 0xFF102030; the page's alpha is dropped.
            to[x] = 0xFF000000u | (c & 0x0000FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
        }
    }
    Changed(QRect(QPoint(R.Left, R.Top), QPoint(R.Right - 1, R.Bottom - 1)));
}
