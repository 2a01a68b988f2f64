// A paint-tool value: what a brush or pen input carries. Here the kinds the engine
// itself makes (a solid brush from a Colour output); the drawing layer adds the
// rest and the GDI+ objects.
#pragma once
#include "engine/EngineTypes.h"

class CPaintTool {
 public:
  enum Kind : int { None = 0, Pen = 1, Brush = 2 };
  void Clear() { m_kind = None; m_colour = 0; }
  void SetSolidBrush(ARGB colour) { m_kind = Brush; m_colour = colour; }
  int GetKind() const { return m_kind; }
  ARGB GetColour() const { return m_colour; }

 private:
  int m_kind = None;
  ARGB m_colour = 0;
};
