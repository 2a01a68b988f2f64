// The record behind a script's View: the surface it draws on, its scale (pixels per
// grid unit), origin and size, and the clip and transform it was given, which no
// drawing of the script can widen. A bitmap's view owns its graphics; a draw call's
// view borrows the component's for the one call. All on the interpreter thread.
#pragma once
#include <memory>

#include "platform/gdiplus.h"
#include "ruby/runtime/RubyApi.h"

namespace qm::ruby {

struct CRubyView {
  // Empty when the view may no longer draw (its draw call ended).
  Gdiplus::Graphics* graphics = nullptr;
  float scale = 8.0f;
  Gdiplus::PointF origin;  // pixels; already part of the world transform
  float width = 0, height = 0;  // grid units
  const Gdiplus::Region* baseClip = nullptr;
  const Gdiplus::Matrix* baseTransform = nullptr;

  // A bitmap's view: the bitmap object and the image it draws into, kept alive for
  // as long as the view lives (the image is declared first so that it goes last,
  // after the graphics on it), and what the view owns.
  VALUE bitmap = kQnil;
  std::shared_ptr<Gdiplus::Bitmap> image;
  std::unique_ptr<Gdiplus::Graphics> ownGraphics;
  std::unique_ptr<Gdiplus::Region> ownClip;
  std::unique_ptr<Gdiplus::Matrix> ownTransform;
};

// A view of a draw call: graphics, base clip and base transform stay the caller's, who
// calls EndDrawCallView when the script's draw method has returned. Nil before the
// classes are registered.
VALUE NewDrawCallView(Gdiplus::Graphics* graphics, float scale, const Gdiplus::PointF& origin, float width,
                      float height, const Gdiplus::Region* baseClip, const Gdiplus::Matrix* baseTransform);
// From now on the view draws nothing and its drawing methods answer nil; its size
// queries still answer.
void EndDrawCallView(VALUE view);

// The record of a View object; null for anything else.
CRubyView* ViewRecordOf(VALUE value);

namespace graphics {
// The text, clip, transform and rendering-mode methods of View, and the Transform
// class (registered after View).
void DefineViewTextAndState(VALUE view);
void RegisterTransform();
// The record of a view that may draw; raises TypeError for a value that is no
// wrapped object.
CRubyView* LiveView(VALUE self);
}  // namespace graphics

}  // namespace qm::ruby
