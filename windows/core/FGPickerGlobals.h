#pragma once
#include <cstdint>

#include "platform/TBitmap32.h"

// Colour of a shaded surface pixel for every shade record: side 1 (obverse) or
// 2 (reverse), ambient byte, point-light byte.
struct TGamut {
    TColor32 Entries[2][256][256];

    TColor32& operator()(int Side, int Ambient, int PointLight) {
        return Entries[Side - 1][Ambient][PointLight];
    }
    TColor32 operator()(int Side, int Ambient, int PointLight) const {
        return Entries[Side - 1][Ambient][PointLight];
    }
};

// Filled by the colour window. The tables start zero; the four colours start as
// the colour window's initial markers give them, so anything drawn before the
// window exists already has its colours.
extern TGamut ScreenGamut;
extern TGamut ExportGamut;        // ScreenGamut with red and blue exchanged (export pages)
extern TColor32 CurveColor;       // new curves on the surface
extern TColor32 SurfaceBackColor; // background of the surface view
extern TColor32 CurveColorBGRA;   // CurveColor in page order: new plane curves
extern TColor32 ExportBackColor;  // SurfaceBackColor in page order: exported surfaces
