#pragma once
#include <cstdint>

// Rectangle of pixels; Right and Bottom lie just outside it.
struct TRect {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
