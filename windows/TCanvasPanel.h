#pragma once
#include <QWidget>

#include "platform/TPanelCanvas.h"

// A panel that shows its canvas. Painting only copies the front buffer, so a
// paint event that arrives in the middle of a computation changes nothing.
class TCanvasPanel : public QWidget {
    Q_OBJECT
public:
    TCanvasPanel(int width, int height, QWidget* parent = nullptr);
    TPanelCanvas& Canvas() { return FrontBuffer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TPanelCanvas FrontBuffer;
};
