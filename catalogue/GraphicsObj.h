// Base of the editor's graphics objects that the catalogue owns: connector symbols
// and the body elements of type descriptors. Each answers a kind number; drawing
// comes with the editor's drawing layer.
#pragma once
#include "platform/CString.h"

struct CRectF {
  float x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const CRectF&, const CRectF&) = default;
};

class CGraphicsObj {
 public:
  virtual ~CGraphicsObj() = default;
  virtual int GetTypeId() const = 0;
  // True for the body backgrounds of primitive looks (outline and shadow source).
  virtual bool IsBodyBackground() const { return false; }
  virtual bool IsVisible() const { return true; }
  virtual CRectF GetRect() const { return m_rect; }
  virtual void SetRect(const CRectF& r) { m_rect = r; }

 protected:
  CRectF m_rect;
};
