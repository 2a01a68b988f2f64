// The drawing layer's render-hint and clip guards, restored when they leave scope, so
// that no return path of the editor's drawing leaves a caller's graphics changed.
#pragma once
#include "drawing/DrawGuards.h"

template <class Guard>
class CScoped : public Guard {
 public:
  CScoped() = default;
  ~CScoped() { this->Restore(); }
  CScoped(const CScoped&) = delete;
  CScoped& operator=(const CScoped&) = delete;
};

using CScopedHints = CScoped<CRenderHintGuard>;
using CScopedClip = CScoped<CClipGuard>;
