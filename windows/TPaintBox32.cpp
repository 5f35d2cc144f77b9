/*
 * Shows a 32-bit buffer from the top-left corner, and passes mouse presses to an optional handler
 * in whole-pixel coordinates.
 */
#include "windows/TPaintBox32.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

TPaintBox32::TPaintBox32(QWidget* parent, int left, int top, int width, int height) : QWidget(parent) {
    setGeometry(left, top, width, height);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPaintBox32::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (Buffer.Image.isNull()) return;
    // Shown opaque whatever the alpha bytes say, as the view's own colours.
    const QImage& im = Buffer.Image;
    // Reads the buffer's own bytes with its stride as RGB32, so the alpha byte plays no part in
    // the picture.
    const QImage opaque(im.constBits(), im.width(), im.height(), im.bytesPerLine(), QImage::Format_RGB32);
    painter.drawImage(0, 0, opaque);
}

void TPaintBox32::mousePressEvent(QMouseEvent* event) {
    if (!OnMouseDown) return;
    const QPointF pos = event->position();
    // Floor rather than truncation: a position of -0.5 gives -1, not 0.
    OnMouseDown(this, event->button(), event->modifiers(), static_cast<int>(std::floor(pos.x())),
                static_cast<int>(std::floor(pos.y())));
}
