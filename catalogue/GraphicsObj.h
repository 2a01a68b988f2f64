// Base of the editor's graphics objects that the catalogue owns: connector symbols
// and the body elements of type descriptors. Each answers a kind number; drawing
// comes with the editor's drawing layer, measuring goes through a text measurer.
#pragma once
#include "platform/CString.h"

struct CRectF {
  float x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const CRectF&, const CRectF&) = default;
};

struct CSizeF {
  float w = 0, h = 0;
  friend bool operator==(const CSizeF&, const CSizeF&) = default;
};

// The drawing surface of the graphics library and a point in it, both declared with
// the engine's value types.
class GpGraphics;
struct CPointF;
class CMeasuringContext;

class CGraphicsObj {
 public:
  virtual ~CGraphicsObj() = default;
  virtual int GetTypeId() const = 0;
  // True for the body backgrounds of primitive looks (outline and shadow source).
  virtual bool IsBodyBackground() const { return false; }
  virtual bool IsVisible() const { return true; }
  virtual CRectF GetRect() const { return m_rect; }
  // Text objects lay their text out in the new rectangle.
  virtual void SetRect(const CRectF& r) { m_rect = r; }
  // Width first; objects without text answer their rectangle's size.
  virtual CSizeF GetPreferredSize(const CMeasuringContext* context) const { return {m_rect.w, m_rect.h}; }
  virtual void Draw(GpGraphics* graphics, float scale, const CPointF& origin) {}
  // Body backgrounds draw the body's shadow in the shadow pass.
  virtual void DrawShadow(GpGraphics* graphics, float scale, const CPointF& origin) {}

 protected:
  CRectF m_rect;
};
