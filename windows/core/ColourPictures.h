#pragma once
#include "platform/TBitmap32.h"
#include "windows/core/ColourTables.h"
#include "windows/core/FGPickerGlobals.h"
#include "windows/core/FMainFormState.h"

// The pictures of the colour window, drawn into its 32-bit buffers.

// One slider: light grey over the whole width, the bar colour over columns 0..Value.
void DrawSliderBar(TBitmap32& Bitmap, std::uint8_t Value, TColor32 BarColour);

// Pixel (c, r) shows Gamut(Side, round(c q), round(255 - r q)), q = 255/127: the
// ambient byte grows to the right, the point-light byte upwards.
void DrawGamutPicture(TBitmap32& Bitmap, const TGamut& Gamut, int Side);

// Hue x/176 across, saturation 1 - y/176 down, lightness 0.5.
void FillHSbm(TBitmap32& Bitmap);

// Column x becomes the colour's hue and saturation at lightness x/175.
void FillMeter(TBitmap32& Meter, TColor32 Colour);

// A filled diamond of radius 3; pixels outside the bitmap are left out.
void DrawDiamondMark(TBitmap32& Bitmap, TPixel Centre, TColor32 EdgeColour, TColor32 FillColour);

// Black diagonals of half-length 3 and a white centre; pixels outside are left out.
void DrawXMark(TBitmap32& Bitmap, TPixel Centre);
