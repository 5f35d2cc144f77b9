#pragma once
#include <QFont>
#include <QImage>
#include <QString>
#include <span>
#include <string>
#include <vector>

#include "platform/TBitmap32.h"
#include "platform/TRect.h"

// A point of an antialiased polyline, in pixels; integer values are pixel centres.
struct TPointF {
    float X = 0, Y = 0;
};

// Antialiased page: the curves back buffer and export pages. Its 32-bit words
// read 0xAABBGGRR (QImage::Format_RGBA8888), red and blue the other way round
// from TBitmap32; every colour handed to it is in that page order.
class TPageBitmap {
public:
    TPageBitmap() = default;
    TPageBitmap(int width, int height) { SetSize(width, height); }
    void SetSize(int width, int height);
    int Width() const { return Image.width(); }
    int Height() const { return Image.height(); }

    void Fill(TColor32 Colour);
    TColor32* ScanLine(int y) { return reinterpret_cast<TColor32*>(Image.scanLine(y)); }
    const TColor32* ScanLine(int y) const {
        return reinterpret_cast<const TColor32*>(Image.constScanLine(y));
    }
    // The notice that pixels were written through ScanLine. Nothing is cached
    // here, so there is nothing to refresh; kept so callers say what they did.
    void InvalidateBitmap() {}

    // Pen style of the antialiased lines: solid, or dashes and gaps measured
    // in line widths.
    void SetSolidPen() { Dashes.clear(); }
    void SetDashPattern(float Dash, float Gap) { Dashes = {Dash, Gap}; }
    bool Dashed() const { return !Dashes.empty(); }

    // Antialiased lines in the current pen style; Colour may be translucent.
    void DrawPolyLineAntialias(std::span<const TPointF> Points, TColor32 Colour, float Width);
    void DrawLineAntialias(float X1, float Y1, float X2, float Y2, TColor32 Colour, float Width);

    // One-pixel outline of R (Right and Bottom outside it), and a filled R.
    void Rectangle(const TRect& R, TColor32 Colour);
    void FillRect(const TRect& R, TColor32 Colour);

    // Text in the page's font; Y is the top of the line.
    void SetFont(const QString& Family, int PixelHeight, bool Bold, bool Antialiased);
    void SetBold(bool Bold) { Font.setBold(Bold); }
    int TextWidth(const std::string& Text) const;
    void TextOut(int X, int Y, const std::string& Text, TColor32 Colour);

    // Drawing stays inside the clip rectangle while one is set.
    void SetClipRect(const TRect& R);
    void NoClip() { Clipping = false; }

    // Saves in the format the file's extension names (PNG without one); throws
    // std::runtime_error, naming the file and the reason, for a format that cannot be
    // written or a failed write, which leaves an earlier file of that name as it was. Where
    // it could not (see ReplaceFileContents), the message says the file is damaged and ends
    // with the name of the copy of its earlier bytes on a line of its own.
    void SaveToFile(const std::string& FileName) const;

    QImage Image;

private:
    void ThinSegment(double x0, double y0, double x1, double y1, TColor32 Colour);
    void StrokePath(const QPointF* Points, int Count, TColor32 Colour, float Width);
    std::vector<qreal> Dashes;
    std::vector<QPointF> Scratch;
    uchar* PixelBase = nullptr; // Image.bits() and its row length while a thin line is drawn
    qsizetype PixelStride = 0;
    QFont Font;
    bool Clipping = false;
    TRect Clip;
};
