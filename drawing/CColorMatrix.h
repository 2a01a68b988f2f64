// The value of "ColourMatrix" connectors: five rows of five factors that image
// attributes apply to the colour and alpha of every pixel drawn through them, row by
// row. A producer owns the matrix it hands out; a reader may change it until the
// producer's next pull.
#pragma once
#include <cstring>

#include "platform/gdiplus_flat.h"

class CColorMatrix {
 public:
  static constexpr int kEntries = 25;

  // 1 on the diagonal, 0 elsewhere.
  static CColorMatrix Identity() {
    CColorMatrix m;
    for (int i = 0; i < 5; ++i) m.m[i * 5 + i] = 1.0f;
    return m;
  }
  Gdiplus::ColorMatrix ToGdiplus() const {
    Gdiplus::ColorMatrix out;
    std::memcpy(out.m, m, sizeof m);
    return out;
  }
  friend bool operator==(const CColorMatrix&, const CColorMatrix&) = default;

  float m[kEntries] = {};
};
