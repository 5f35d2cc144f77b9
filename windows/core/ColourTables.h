#pragma once
#include <array>
#include <cstdint>

#include "platform/TBitmap32.h"
#include "windows/core/FGPickerGlobals.h"

// The computations of the colour window that need no widget: the tone curve,
// the slider coefficients and the two colour tables of the shaded surface.

namespace FGPicker {

// Red and blue exchanged (bytes 0 and 2); green and alpha stay.
constexpr TColor32 SwapRedBlue(TColor32 c) {
    return (c & 0xFF00FF00u) | ((c & 0x000000FFu) << 16) | ((c >> 16) & 0x000000FFu);
}

} // namespace FGPicker

constexpr int SliderCount = 12;
constexpr int SliderWidth = 128;
constexpr int SliderHeight = 7;
constexpr std::uint8_t MaxSliderValue = 127;
constexpr int GamutBoxSize = 128;
constexpr int HSBoxSize = 176;
constexpr int MeterHeight = 12;
// Marker row in the lightness meters.
constexpr int MeterMarkRow = 6;

using TToneCurve = std::array<std::uint8_t, 256>;
using TSliderValues = std::array<std::uint8_t, SliderCount>;
using TGamutCoefs = std::array<float, SliderCount>;

// Tone[i] = min(255, round((-215 a + 195) a^2 + i + 20)), a = i/255 in single precision.
void FillToneCurve(TToneCurve& Tone);

// The slider value a click at column X sets.
std::uint8_t SliderValueAt(int X);

// Marker positions in the hue box and the meters stay inside the 176-pixel pictures.
int ClampToPicture(int v);

// Coef[c], Coef[3+c]: ambient factors of the obverse and reverse face; Coef[6+c],
// Coef[9+c]: point-light factors; all scaled by 163.5825 / SliderW^2.
void ComputeCoefs(const TSliderValues& Values, int SliderW, TGamutCoefs& Coef);

// Fills both faces of the screen table from the coefficients.
void FillScreenGamut(const TToneCurve& Tone, const TGamutCoefs& Coef, TGamut& Screen);

// Export := Screen with red and blue exchanged in every entry.
void FillExportGamut(const TGamut& Screen, TGamut& Export);

// A start value of a slider: 90 plus a pseudo-random 0 to 29.
std::uint8_t SliderStartValue();
// Reseeds the generator behind SliderStartValue (it is seeded from the clock otherwise).
void SeedSliderValues(std::uint32_t Seed);

// What the colour window asks of the surface view. The surface implements it and
// sets SurfaceColourTarget; until then colour changes reach no surface.
class TSurfaceColourTarget {
public:
    virtual ~TSurfaceColourTarget() = default;
    virtual void Recolor() = 0;
    virtual void PaintBackground() = 0;
};

extern TSurfaceColourTarget* SurfaceColourTarget;
