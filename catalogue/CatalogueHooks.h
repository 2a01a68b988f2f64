// Every service that layers above the catalogue install for it, in one place: the
// text measurer of the authoring mode's layouts (the drawing layer). Without it the
// catalogue measures with its fixed-pitch estimate.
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

// Installs the measurer that later measuring contexts use (null: the fixed-pitch
// one). The measurer must outlive every context made while it is installed.
void SetTextMeasurer(const ITextMeasurer* measurer);
const ITextMeasurer* GetTextMeasurer();
