// Colour arithmetic on packed ARGB values: hue/saturation/value conversion and
// linear mixing.
#pragma once
#include "platform/types.h"

struct CAhsv {
  int hue = 0;         // 0..360
  int saturation = 0;  // 0..255
  int value = 0;       // 0..255
  int alpha = 0;       // 0..255
  friend bool operator==(const CAhsv&, const CAhsv&) = default;
};

// Hue in degrees (wrapped into 0..360), saturation and value 0..255 (clamped).
DWORD AhsvToArgb(int hue, int saturation, int value, int alpha);
CAhsv ArgbToAhsv(DWORD colour);
// Per channel from + (to - from) x t, clamped; t itself is not clamped.
DWORD LerpColor(DWORD from, DWORD to, float t);
