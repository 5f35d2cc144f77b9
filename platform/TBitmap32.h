#pragma once
#include <QImage>
#include <cstdint>

using TColor32 = std::uint32_t; // 0xAARRGGBB

// 32-bit view bitmap: pixels are TColor32 words (QImage::Format_ARGB32).
class TBitmap32 {
public:
    TBitmap32() = default;
    TBitmap32(int width, int height) { SetSize(width, height); }
    void SetSize(int width, int height) { Image = QImage(width, height, QImage::Format_ARGB32); }
    int Width() const { return Image.width(); }
    int Height() const { return Image.height(); }

    QImage Image;
};
