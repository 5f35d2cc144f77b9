#include "platform/TPageBitmap.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <stdexcept>

namespace {

// A page word 0xAABBGGRR as a QColor.
QColor PageColour(TColor32 c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF), static_cast<int>(c >> 24));
}

} // namespace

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
        StrokePath(Scratch.data() + piece, static_cast<int>(i - piece), Colour, Width);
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
    QImageWriter writer(name, format);
    if (!writer.write(Image))
        throw std::runtime_error("Cannot write " + FileName + ": " + writer.errorString().toStdString());
}
