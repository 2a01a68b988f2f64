// Text measuring for the layout of standard looks. The layout asks a measurer how
// wide a text is in grid units; the default measurer is a fixed-pitch estimate so
// that layouts are the same on every machine, and the drawing layer installs one
// that measures with real fonts (catalogue/CatalogueHooks.h).
#pragma once
#include "catalogue/CatalogueHooks.h"
#include "platform/CString.h"

// 0.5 grid units per character, 0.55 in titles (their font is 1.1 times larger).
class CFixedPitchMeasurer : public ITextMeasurer {
 public:
  float TextWidth(const CString& text, TextRole role) const override;
};

// What one table build measures with; exists only while descriptors are built in
// the authoring run mode.
class CMeasuringContext {
 public:
  explicit CMeasuringContext(const ITextMeasurer* measurer = GetTextMeasurer()) : m_measurer(measurer) {}
  float TextWidth(const CString& text, TextRole role) const { return m_measurer->TextWidth(text, role); }

 private:
  const ITextMeasurer* m_measurer;
};
