// The drawing classes for scripts: Color, Font and StringFormat; the pens, brushes and
// custom line caps; GraphicsPath. Each object wraps one record (an ARGB value, a font
// description or a drawing object) that is freed with it. Registered once on the
// interpreter thread; all routines run there.
#pragma once
#include "engine/ScriptValue.h"
#include "platform/gdiplus.h"
#include "platform/types.h"

class CFontDesc;

namespace qm::ruby {

// Defines the classes in their order, installs the paint tool's script face and the
// script forms of colour, font, string-format and paint-tool values.
void RegisterGraphicsClasses();

// The records that an engine pin reads out of a script value: each stays owned by
// the object; null when the value is not an object of exactly that class.
const DWORD* ColorRecordOf(VALUE value);
CFontDesc* FontRecordOf(VALUE value);
GpStringFormat* StringFormatRecordOf(VALUE value);

// Whether a marshalled bitmap may refer to the engine's bitmap pool instead of holding
// its picture: true from start-up; the editor clears it while it copies a module for
// use outside its schematic.
void SetBitmapPoolReferencesAllowed(bool allowed);
bool AreBitmapPoolReferencesAllowed();

// New script objects (nil before the classes are registered).
VALUE NewColorObject(DWORD argb);
// Copies the description.
VALUE NewFontObject(const CFontDesc& font);
// Copies the format.
VALUE NewStringFormatObject(GpStringFormat* format);

}  // namespace qm::ruby
