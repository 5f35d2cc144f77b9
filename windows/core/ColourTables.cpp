/*
 * Computes the colour window's tables without widgets: a tone curve, twelve coefficients from the
 * slider values, and a two-face screen gamut whose channels pass through the tone curve, plus an
 * export copy with red and blue swapped. FillScreenGamut reads the tone curve and the
 * coefficients, and FillExportGamut reads the finished screen table. Slider start values come from
 * one shared generator, which is seeded from the clock unless it is reseeded.
 */
#include "windows/core/ColourTables.h"

#include <chrono>
#include <cmath>
#include <random>

TSurfaceColourTarget* SurfaceColourTarget = nullptr;

namespace {

// Index into the tone curve: rounded halves to even, clamped to 255.
inline int ToneIndex(float v) {
    if (!(v > 0.0f)) return 0;
    if (!(v < 255.0f)) return 255;
    return static_cast<int>(std::nearbyint(v));
}

// One generator for the whole process, created on first use. SeedSliderValues reseeds this same
// instance, so a given seed repeats the start values that follow.
std::mt19937& SliderGenerator() {
    static std::mt19937 generator(
        static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    return generator;
}

} // namespace

void FillToneCurve(TToneCurve& Tone) {
    const float inv = static_cast<float>(1.0 / 255.0);
    for (int i = 0; i < 256; ++i) {
        const float a = static_cast<float>(i) * inv;
        // Worked values: i = 0 gives 20, and i = 255 gives (-215 + 195) + 255 + 20 = 255.
        const float t = (-215.0f * a + 195.0f) * a * a + static_cast<float>(i) + 20.0f;
        const float r = std::nearbyint(t);
        Tone[i] = static_cast<std::uint8_t>(r < 255.0f ? r : 255.0f);
    }
}

std::uint8_t SliderValueAt(int X) {
    if (X < 0) return 0;
    if (X > MaxSliderValue) return MaxSliderValue;
    return static_cast<std::uint8_t>(X);
}

int ClampToPicture(int v) {
    if (v < 0) return 0;
    if (v > HSBoxSize - 1) return HSBoxSize - 1;
    return v;
}

void ComputeCoefs(const TSliderValues& Values, int SliderW, TGamutCoefs& Coef) {
    // For SliderW 128, s = 163.5825 / 16384 ≈ 0.00998, so two sliders at 127 give 127·127·s ≈ 161.
    const float s = static_cast<float>(163.5825 / (static_cast<double>(SliderW) * SliderW));
    for (int c = 0; c < 3; ++c) {
        const int AL = Values[c], PL = Values[3 + c], OR = Values[6 + c], RR = Values[9 + c];
        Coef[c] = static_cast<float>(OR * AL) * s;
        Coef[3 + c] = static_cast<float>(RR * AL) * s;
        Coef[6 + c] = static_cast<float>(PL * OR) * s;
        Coef[9 + c] = static_cast<float>(PL * RR) * s;
    }
}

void FillScreenGamut(const TToneCurve& Tone, const TGamutCoefs& Coef, TGamut& Screen) {
    const float inv = static_cast<float>(1.0 / 255.0);
    for (int side = 1; side <= 2; ++side) {
        // Ambient and point-light coefficients of this face.
        const int ambient = side == 2 ? 3 : 0, point = side == 2 ? 9 : 6;
        // Rows take the ambient byte a and columns the point-light byte p, each scaled to 0..1.
        // Each channel's sum is rounded and clamped before it indexes the tone curve.
        for (int a = 0; a < 256; ++a) {
            const float x = static_cast<float>(a) * inv;
            const float r0 = Coef[ambient] * x, g0 = Coef[ambient + 1] * x, b0 = Coef[ambient + 2] * x;
            TColor32* row = Screen.Entries[side - 1][a];
            for (int p = 0; p < 256; ++p) {
                const float y = static_cast<float>(p) * inv;
                const TColor32 r = Tone[ToneIndex(r0 + Coef[point] * y)];
                const TColor32 g = Tone[ToneIndex(g0 + Coef[point + 1] * y)];
                const TColor32 b = Tone[ToneIndex(b0 + Coef[point + 2] * y)];
                // Red goes in bits 16 to 23 and blue in bits 0 to 7, with alpha forced to 255.
                row[p] = 0xFF000000u | (r << 16) | (g << 8) | b;
            }
        }
    }
}

void FillExportGamut(const TGamut& Screen, TGamut& Export) {
    for (int side = 0; side < 2; ++side)
        for (int a = 0; a < 256; ++a)
            for (int p = 0; p < 256; ++p)
                Export.Entries[side][a][p] = FGPicker::SwapRedBlue(Screen.Entries[side][a][p]);
}

std::uint8_t SliderStartValue() {
    std::uniform_int_distribution<int> offset(0, 29);
    return static_cast<std::uint8_t>(90 + offset(SliderGenerator()));
}

void SeedSliderValues(std::uint32_t Seed) {
    SliderGenerator().seed(Seed);
}
