#include "platform/TPageBitmap.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "platform/FileWriter.h"

namespace {

// A page word 0xAABBGGRR as a QColor.
QColor PageColour(TColor32 c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF), static_cast<int>(c >> 24));
}

// Source-over of a page colour at an opacity of w/256 onto one page word.
// Exact at 0 and 256, so the usual case of an opaque page needs no other branch.
inline void BlendOver(TColor32& d, TColor32 c, TColor32 w) {
    if ((d >> 24) == 0xFF) {
        const TColor32 v = 256 - w;
        const TColor32 rb = (((c & 0xFF00FFu) * w + (d & 0xFF00FFu) * v + 0x800080u) >> 8) & 0xFF00FFu;
        const TColor32 g = (((c & 0xFF00u) * w + (d & 0xFF00u) * v + 0x8000u) >> 8) & 0xFF00u;
        d = 0xFF000000u | rb | g;
        return;
    }
    if (w == 0) return;
    if (w >= 256) {
        d = c;
        return;
    }
    const float a = static_cast<float>(w) * (1.0f / 256);
    const float dA = static_cast<float>(d >> 24) * (1.0f / 255);
    const float outA = a + dA * (1 - a);
    TColor32 out = static_cast<TColor32>(outA * 255 + 0.5f) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const float cc = static_cast<float>((c >> shift) & 0xFF);
        const float dc = static_cast<float>((d >> shift) & 0xFF);
        out |= static_cast<TColor32>((cc * a + dc * dA * (1 - a)) / outA + 0.5f) << shift;
    }
    d = out;
}

} // namespace

// One-pixel solid lines without the general stroker, which is slow on this pixel
// format: one sample per column (or row, for steep lines) spread over the two nearest
// pixels. Integer coordinates are pixel centres, as for the stroker.
void TPageBitmap::ThinSegment(double x0, double y0, double x1, double y1, TColor32 Colour) {
    int left = 0, top = 0, right = Width(), bottom = Height();
    if (Clipping) {
        left = std::max(left, Clip.Left);
        top = std::max(top, Clip.Top);
        right = std::min(right, Clip.Right);
        bottom = std::min(bottom, Clip.Bottom);
    }
    if (left >= right || top >= bottom) return;
    const bool steep = std::fabs(y1 - y0) > std::fabs(x1 - x0);
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int majorLo = steep ? top : left, majorHi = steep ? bottom : right;
    const int minorLo = steep ? left : top, minorHi = steep ? right : bottom;
    const double g = x1 > x0 ? (y1 - y0) / (x1 - x0) : 0;
    // The ends are clamped before any conversion: coordinates may be huge.
    double xs = std::nearbyint(x0), xe = std::nearbyint(x1);
    if (xs < majorLo) xs = majorLo;
    if (xe > majorHi - 1) xe = majorHi - 1;
    if (!(xs <= xe)) return;
    // Opacity in 256ths: the colour's alpha times the coverage of each of the two pixels.
    const TColor32 alpha = (Colour >> 24) + ((Colour >> 24) >> 7); // 0..256
    // Word steps along the line's major and minor axes.
    const qsizetype rowStep = PixelStride / static_cast<qsizetype>(sizeof(TColor32));
    const qsizetype majorStep = steep ? rowStep : 1, minorStep = steep ? 1 : rowStep;
    auto* const words = reinterpret_cast<TColor32*>(PixelBase);
    // Only the columns where the line passes the minor range (with the row above it,
    // which can still take a share); there y is small, so it can run in 16.16 fixed
    // point from column to column.
    if (g != 0) {
        double a = x0 + (minorLo - 1 - y0) / g, b = x0 + (minorHi - y0) / g;
        if (a > b) std::swap(a, b);
        if (xs < std::floor(a)) xs = std::floor(a);
        if (xe > std::ceil(b)) xe = std::ceil(b);
        if (!(xs <= xe)) return;
    } else if (!(y0 >= minorLo - 1 && y0 < minorHi)) {
        return;
    }
    const double yStart = y0 + g * (xs - x0) + 1; // one up, so that it is not negative
    if (!(yStart > -4 && yStart < minorHi + 4)) return;
    std::int64_t yFixed = static_cast<std::int64_t>(std::nearbyint(yStart * 65536));
    const std::int64_t gFixed = static_cast<std::int64_t>(std::nearbyint(g * 65536));
    for (int x = static_cast<int>(xs); x <= static_cast<int>(xe); ++x, yFixed += gFixed) {
        const int iy = static_cast<int>(yFixed >> 16) - 1;
        if (iy < minorLo - 1 || iy >= minorHi) continue;
        const auto lower = static_cast<TColor32>(((yFixed & 0xFFFF) + 128) >> 8); // share of row iy + 1
        const qsizetype upper = x * majorStep + iy * minorStep;
        if (iy >= minorLo) BlendOver(words[upper], Colour, ((256 - lower) * alpha) >> 8);
        if (iy + 1 < minorHi) BlendOver(words[upper + minorStep], Colour, (lower * alpha) >> 8);
    }
}

void TPageBitmap::SetSize(int width, int height) {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    Image = QImage(width, height, QImage::Format_RGBA8888);
    Image.fill(Qt::transparent);
}

void TPageBitmap::Fill(TColor32 Colour) {
    for (int y = 0; y < Height(); ++y) {
        TColor32* row = ScanLine(y);
        for (int x = 0; x < Width(); ++x)
            row[x] = Colour;
    }
}

void TPageBitmap::StrokePath(const QPointF* Points, int Count, TColor32 Colour, float Width) {
    if (Count < 2 || Image.isNull()) return;
    QPainter p(&Image);
    if (Clipping) p.setClipRect(QRect(Clip.Left, Clip.Top, Clip.Right - Clip.Left, Clip.Bottom - Clip.Top));
    p.setRenderHint(QPainter::Antialiasing);
    // Integer coordinates name pixel centres; QPainter's name pixel corners.
    p.translate(0.5, 0.5);
    QPen pen(PageColour(Colour), Width);
    if (Dashed()) {
        // Square or round caps would lengthen every dash.
        pen.setCapStyle(Qt::FlatCap);
        pen.setDashPattern(QList<qreal>(Dashes.begin(), Dashes.end()));
    } else {
        pen.setCapStyle(Qt::RoundCap);
    }
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.drawPolyline(Points, Count);
}

void TPageBitmap::DrawPolyLineAntialias(std::span<const TPointF> Points, TColor32 Colour, float Width) {
    // A point that is not finite ends one piece of the line and starts the next.
    Scratch.resize(Points.size());
    std::size_t piece = 0;
    for (std::size_t i = 0; i <= Points.size(); ++i) {
        if (i < Points.size() && std::isfinite(Points[i].X) && std::isfinite(Points[i].Y)) {
            Scratch[i] = QPointF(Points[i].X, Points[i].Y);
            continue;
        }
        if (Width == 1 && !Dashed() && !Image.isNull()) {
            // One detach for the whole line, not one per pixel.
            PixelBase = Image.bits();
            PixelStride = Image.bytesPerLine();
            for (std::size_t j = piece + 1; j < i; ++j)
                ThinSegment(Scratch[j - 1].x(), Scratch[j - 1].y(), Scratch[j].x(), Scratch[j].y(), Colour);
        } else {
            StrokePath(Scratch.data() + piece, static_cast<int>(i - piece), Colour, Width);
        }
        piece = i + 1;
    }
}

void TPageBitmap::DrawLineAntialias(float X1, float Y1, float X2, float Y2, TColor32 Colour, float Width) {
    const QPointF line[2] = {QPointF(X1, Y1), QPointF(X2, Y2)};
    StrokePath(line, 2, Colour, Width);
}

void TPageBitmap::Rectangle(const TRect& R, TColor32 Colour) {
    if (R.Right <= R.Left || R.Bottom <= R.Top) return;
    FillRect({R.Left, R.Top, R.Right, R.Top + 1}, Colour);
    FillRect({R.Left, R.Bottom - 1, R.Right, R.Bottom}, Colour);
    FillRect({R.Left, R.Top, R.Left + 1, R.Bottom}, Colour);
    FillRect({R.Right - 1, R.Top, R.Right, R.Bottom}, Colour);
}

void TPageBitmap::FillRect(const TRect& R, TColor32 Colour) {
    TRect r = R;
    if (Clipping) {
        r.Left = std::max(r.Left, Clip.Left);
        r.Top = std::max(r.Top, Clip.Top);
        r.Right = std::min(r.Right, Clip.Right);
        r.Bottom = std::min(r.Bottom, Clip.Bottom);
    }
    r.Left = std::max(r.Left, 0);
    r.Top = std::max(r.Top, 0);
    r.Right = std::min(r.Right, Width());
    r.Bottom = std::min(r.Bottom, Height());
    for (int y = r.Top; y < r.Bottom; ++y) {
        TColor32* row = ScanLine(y);
        for (int x = r.Left; x < r.Right; ++x)
            row[x] = Colour;
    }
}

void TPageBitmap::SetFont(const QString& Family, int PixelHeight, bool Bold, bool Antialiased) {
    Font = QFont(Family);
    Font.setPixelSize(PixelHeight > 0 ? PixelHeight : 1);
    Font.setBold(Bold);
    Font.setStyleStrategy(Antialiased ? QFont::PreferAntialias : QFont::NoAntialias);
}

int TPageBitmap::TextWidth(const std::string& Text) const {
    return QFontMetrics(Font).horizontalAdvance(QString::fromStdString(Text));
}

void TPageBitmap::TextOut(int X, int Y, const std::string& Text, TColor32 Colour) {
    if (Image.isNull()) return;
    QPainter p(&Image);
    if (Clipping) p.setClipRect(QRect(Clip.Left, Clip.Top, Clip.Right - Clip.Left, Clip.Bottom - Clip.Top));
    p.setFont(Font);
    p.setPen(PageColour(Colour));
    p.drawText(QPoint(X, Y + QFontMetrics(Font).ascent()), QString::fromStdString(Text));
}

void TPageBitmap::SetClipRect(const TRect& R) {
    Clip = R;
    Clipping = true;
}

void TPageBitmap::SaveToFile(const std::string& FileName) const {
    const QString name = QString::fromStdString(FileName);
    QByteArray format = QFileInfo(name).suffix().toLower().toLatin1();
    if (format.isEmpty()) format = "png";
    if (!QImageWriter::supportedImageFormats().contains(format))
        throw std::runtime_error("Cannot save an image as '" + format.toStdString() + "': " + FileName);
    // Encoded in memory first: an image writer that writes to the file as it goes
    // does not see a refused last piece, and has cut the earlier file already.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(Image))
        throw std::runtime_error("Cannot write " + FileName + ": " + writer.errorString().toStdString());
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                             static_cast<std::size_t>(bytes.size()));
    std::string kept;
    if (const std::error_code error = ReplaceFileContents(FileName, data, &kept))
        throw std::runtime_error(
            "Cannot write " + FileName + ": " + error.message() +
            (kept.empty() ? ""
                          : "\nThe file itself was left damaged.\nIts earlier contents are in:\n" + kept));
}
