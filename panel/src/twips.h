#pragma once
// Form coordinates are kept in twips, the unit the panel's layout was drawn
// in; the widgets are placed in pixels at a fixed 15 twips per pixel
// (1440 twips per inch at 96 pixels per inch).

namespace vp::panel {

inline constexpr int kTwipsPerPixel = 15;

// Pixels for a non-negative twip value, rounded to the nearest pixel (half
// up). Every coordinate of the panel is a multiple of 15, so in practice the
// division is exact: 315 twips are 21 pixels, 1815 twips 121 pixels.
constexpr int TwipsToPixels(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }

static_assert(TwipsToPixels(315) == 21);
static_assert(TwipsToPixels(1815) == 121);
static_assert(TwipsToPixels(7) == 0 && TwipsToPixels(8) == 1);

}  // namespace vp::panel
