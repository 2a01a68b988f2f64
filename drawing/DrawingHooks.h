// Every service that layers above the drawing layer install for it, in one place:
// what the paint tool needs of the script layer to take a script object and to hand
// one out (the script layer implements it and installs it once; until then script
// values give an empty paint tool and a paint tool gives nothing to a script), and the
// schematic theme that the window layer's theme tables answer.
#pragma once
#include <cstdint>

#include "platform/types.h"

namespace Gdiplus {
class Pen;
class Brush;
}  // namespace Gdiplus

class IScriptPaintValues {
 public:
  virtual ~IScriptPaintValues() = default;
  using Value = uintptr_t;  // the interpreter's value word
  virtual Value Nil() const = 0;
  virtual bool IsNil(Value v) const = 0;
  // The name of the value's class ("Pen", "Brush", "HatchBrush"...).
  virtual const char* ClassName(Value v) const = 0;
  // The pen or brush a wrapped data object holds; raises the script's type error
  // when the value is not a wrapped data object.
  virtual const Gdiplus::Pen* WrappedPen(Value v) const = 0;
  virtual const Gdiplus::Brush* WrappedBrush(Value v) const = 0;
  // The script's colour conversion.
  virtual DWORD ToColour(Value v) const = 0;
  // New script objects of the class, owning the object handed over.
  virtual Value WrapPen(const char* className, Gdiplus::Pen* pen) const = 0;
  virtual Value WrapBrush(const char* className, Gdiplus::Brush* brush) const = 0;
};

// Installed by the script layer (null removes it).
void InstallScriptPaintValues(const IScriptPaintValues* values);
const IScriptPaintValues* GetScriptPaintValues();

// A schematic theme entry: its colour and its size in grid units.
struct CStyleValue {
  uint32_t colour = 0xFF000000u;
  float size = 0.0f;
};
// The window layer's theme tables, by entry number (null removes them); read through
// ReadSchematicStyle (drawing/SchematicTheme.h) by the catalogue's looks and the engine.
using SchematicStyleFn = CStyleValue (*)(int entry);
void SetSchematicStyleHook(SchematicStyleFn fn);
SchematicStyleFn GetSchematicStyleHook();
// Counts the theme's changes (a new hook, tables loaded anew): pictures kept from an
// earlier theme are drawn again when it moved on.
uint32_t GetThemeGeneration();
void BumpThemeGeneration();
