/*
 * Shows a fixed-size canvas, repainting only the rectangles the canvas reports as changed, each
 * copied straight from its image.
 */
#include "windows/TCanvasPanel.h"

#include <QPaintEvent>
#include <QPainter>

TCanvasPanel::TCanvasPanel(int width, int height, QWidget* parent)
    : QWidget(parent), FrontBuffer(width, height) {
    setFixedSize(width, height);
    setAttribute(Qt::WA_OpaquePaintEvent);
    FrontBuffer.OnChange = [this](const QRect& r) { update(r); };
}

void TCanvasPanel::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.drawImage(event->rect(), FrontBuffer.Image, event->rect());
}
