#pragma once
#include <QImage>

// Antialiased page: the curves back buffer and export pages. Its 32-bit words
// read 0xAABBGGRR (QImage::Format_RGBA8888), red and blue the other way round
// from TBitmap32.
class TPageBitmap {
public:
    TPageBitmap() = default;
    TPageBitmap(int width, int height) : Image(width, height, QImage::Format_RGBA8888) {}
    int Width() const { return Image.width(); }
    int Height() const { return Image.height(); }

    QImage Image;
};
