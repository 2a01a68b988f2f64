// How the files of the drawing classes reach each other: each family's registration
// and the records and objects one family hands to another.
#pragma once
#include <memory>

#include "platform/CString.h"
#include "platform/gdiplus.h"
#include "ruby/runtime/RubyApi.h"

class CFontDesc;

namespace qm::ruby::graphics {

// In the order the interpreter defines them: Color, Font, StringFormat; then
// CustomLineCap, Pen and the brushes; then GraphicsPath; BitmapData and Bitmap; View
// and Transform.
void RegisterColorFontFormat();
void RegisterPensAndBrushes();
void RegisterGraphicsPath();
void RegisterBitmaps();
void RegisterView();

// The image of an object of exactly the class Bitmap; null for anything else and for
// a bitmap object without an image. Views and brushes share it, so that the pixels
// outlive whatever draws into or from them.
std::shared_ptr<Gdiplus::Bitmap> BitmapImageOf(VALUE value);
// A new View that draws into the bitmap object's image (nil without one); the view
// keeps the bitmap object alive.
VALUE NewBitmapView(VALUE bitmap, const std::shared_ptr<Gdiplus::Bitmap>& image);

// The trimming a text names: character 1, word 2, ellipsis character 3, ellipsis
// word 4, ellipsis path 5, none 0.
int ParseTrimming(const CString& text);

// New objects of the classes, owning what they are given (nil before registration).
VALUE WrapColor(DWORD argb);
VALUE WrapFontCopy(const CFontDesc& font);
VALUE WrapStringFormatCopy(GpStringFormat* native);
// By the exact class name of a pen or brush class; takes the object (deleted when
// there is no such class).
VALUE WrapPenAs(const char* className, Gdiplus::Pen* pen);
VALUE WrapBrushAs(const char* className, Gdiplus::Brush* brush);

// The path a GraphicsPath object (or one of a subclass) holds; null for anything else.
Gdiplus::GraphicsPath* PathRecordOf(VALUE value);

// Raises what a paint argument would raise when it becomes a paint tool (an object
// that claims a pen or brush class without being one, a colour Array of non-numbers),
// so that the tool can then be made with nothing left to unwind.
void CheckPaintArgument(VALUE value);

}  // namespace qm::ruby::graphics
