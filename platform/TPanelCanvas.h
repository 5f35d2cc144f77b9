#pragma once
#include <QImage>

// Canvas of a panel: a front buffer that the panel's widget copies to the screen.
class TPanelCanvas {
public:
    TPanelCanvas() = default;
    TPanelCanvas(int width, int height) : Image(width, height, QImage::Format_RGB32) {}

    QImage Image;
};
