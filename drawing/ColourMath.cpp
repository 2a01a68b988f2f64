/*
 * Converts packed ARGB colours to hue, saturation and value and back, and mixes two colours. The
 * functions share no state and take the channels as stored, without premultiplying by alpha.
 * AhsvToArgb and LerpColor cut fractions off while ArgbToAhsv rounds to nearest, so a round trip
 * may shift a channel slightly.
 */
#include "drawing/ColourMath.h"

#include <algorithm>
#include <cmath>

DWORD AhsvToArgb(int hue, int saturation, int value, int alpha) {
  long long h = hue;
  // 360 passes through unchanged and its larger multiples also end as 360, not 0: 720 gives 360,
  // 725 gives 5. Both ends are red.
  if (h > 360) {
    h %= 360;
    if (h == 0) h = 360;
  } else if (h < 0) {
    h %= 360;
    if (h < 0) h += 360;
  }
  // Kept in range first: a value outside 0..255 would spill into the next channel.
  const double s = std::clamp(saturation, 0, 255) / 255.0;
  const double v = std::clamp(value, 0, 255) / 255.0;
  const double base = 1 - s;
  double wr, wg, wb;
  if (h < 120) {
    wr = (120 - h) / 60.0, wg = h / 60.0, wb = 0;
  } else if (h < 240) {
    wr = 0, wg = (240 - h) / 60.0, wb = (h - 120) / 60.0;
  } else {
    wr = (h - 240) / 60.0, wg = 0, wb = (360 - h) / 60.0;
  }
  // Weights reach 2 and are capped at 1. Hue 30 at full saturation and value has weights 1.5, 0.5
  // and 0, giving 255, 127 and 0.
  auto channel = [&](double w) { return (DWORD)std::clamp((int)((std::min(w, 1.0) * s + base) * v * 255), 0, 255); };
  return (DWORD)(alpha & 0xFF) << 24 | channel(wr) << 16 | channel(wg) << 8 | channel(wb);
}

CAhsv ArgbToAhsv(DWORD colour) {
  const double r = (colour >> 16 & 0xFF) / 255.0, g = (colour >> 8 & 0xFF) / 255.0, b = (colour & 0xFF) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  double hue = 0;
  if (d != 0) {
    // Exactly one of the three tests holds once the channels differ, even with two equal maxima:
    // yellow takes the green case (-1 + 2 = 1, so 60 degrees), magenta the red one (-1, so -60,
    // raised to 300).
    if (r == mx && g != mx) hue = (g - b) / d;
    if (g == mx && b != mx) hue += (b - r) / d + 2;
    if (b == mx && r != mx) hue += (r - g) / d + 4;
    hue *= 60;
    while (hue < 0) hue += 360;
    while (hue > 360) hue -= 360;
  }
  CAhsv out;
  out.hue = (int)std::lround(hue);
  out.saturation = (int)std::lround((mx == 0 ? 0 : d / mx) * 255);
  out.value = (int)std::lround(mx * 255);
  out.alpha = (int)(colour >> 24);
  return out;
}

DWORD LerpColor(DWORD from, DWORD to, float t) {
  DWORD out = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const float a = (float)(from >> shift & 0xFF), b = (float)(to >> shift & 0xFF);
    // A factor that is not a number (a theme file may give one) makes the channel 0.
    const float mixed = a + (b - a) * t;
    const float v = mixed > 0.0f ? std::min(mixed, 255.0f) : 0.0f;
    out |= (DWORD)(int)v << shift;
  }
  return out;
}
