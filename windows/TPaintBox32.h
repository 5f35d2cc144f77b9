#pragma once
#include <QWidget>
#include <functional>

#include "platform/TBitmap32.h"

// A panel that shows a 32-bit buffer. Painting only copies the buffer; whoever
// draws into it asks for the repaint.
class TPaintBox32 : public QWidget {
    Q_OBJECT
public:
    using MouseDownHandler = std::function<void(TPaintBox32* Sender, Qt::MouseButton Button,
                                                Qt::KeyboardModifiers Shift, int X, int Y)>;

    TPaintBox32(QWidget* parent, int left, int top, int width, int height);

    TBitmap32 Buffer;
    int Tag = 0;
    MouseDownHandler OnMouseDown;

    // Shows the buffer at once.
    void Repaint() { repaint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};
