// Text measuring for the layout of standard looks. The layout asks a measurer how
// wide a text is in grid units; the default measurer is a fixed-pitch estimate so
// that layouts are the same on every machine, and the drawing layer installs one
// that measures with real fonts.
#pragma once
#include "platform/CString.h"

// What a text is drawn as: the title of a look or a pin or group caption.
enum class TextRole { Title, PinLabel, GroupLabel };

class ITextMeasurer {
 public:
  virtual ~ITextMeasurer() = default;
  // Width of the text in grid units at the role's font.
  virtual float TextWidth(const CString& text, TextRole role) const = 0;
};

// 0.5 grid units per character, 0.55 in titles (their font is 1.1 times larger).
class CFixedPitchMeasurer : public ITextMeasurer {
 public:
  float TextWidth(const CString& text, TextRole role) const override;
};

// Installs the measurer that later measuring contexts use (null: the fixed-pitch
// one). The measurer must outlive every context made while it is installed.
void SetTextMeasurer(const ITextMeasurer* measurer);
const ITextMeasurer* GetTextMeasurer();

// What one table build measures with; exists only while descriptors are built in
// the authoring run mode.
class CMeasuringContext {
 public:
  explicit CMeasuringContext(const ITextMeasurer* measurer = GetTextMeasurer()) : m_measurer(measurer) {}
  float TextWidth(const CString& text, TextRole role) const { return m_measurer->TextWidth(text, role); }

 private:
  const ITextMeasurer* m_measurer;
};
