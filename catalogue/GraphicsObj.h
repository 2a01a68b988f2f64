// The editor's retained graphics objects: the base every editor object draws from
// (connector symbols and the looks of primitives here; the toolbox, navigator and
// connector popup objects later) and the button base. A rectangle is in grid units
// relative to the origin its owner passes; a pixel is (origin + local) x zoom.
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

struct CPointF {
  float x = 0;
  float y = 0;
  friend bool operator==(const CPointF&, const CPointF&) = default;
};

// The drawing surface of the graphics library.
class GpGraphics;
class CMeasuringContext;

// Kinds are told apart by their type ids (0 for the bases).
class CGraphicsObj {
 public:
  explicit CGraphicsObj(bool visible = true) : m_visible(visible) {}
  CGraphicsObj(const CRectF& rect, bool visible) : m_visible(visible), m_rect(rect) {}
  virtual ~CGraphicsObj() = default;
  virtual int GetTypeId() const { return 0; }
  // Each answers whether the value changed.
  virtual bool SetVisible(bool visible);
  virtual bool IsVisible() const { return m_visible; }
  // False, and nothing stored, when all four values are the same (a NaN always differs).
  virtual bool SetRect(const CRectF& rect);
  virtual CRectF GetRect() const { return m_rect; }
  // Width and height in grid units; text objects measure their text.
  virtual CSizeF GetPreferredSize(const CMeasuringContext* context) const { return {m_rect.w, m_rect.h}; }
  virtual void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) = 0;
  // This object when it is visible and the point (in the rectangle's own space) lies
  // inside; the right and bottom edges are outside.
  virtual CGraphicsObj* HitTest(const CPointF& point);

 protected:
  bool m_visible;
  CRectF m_rect;
};

// An object with hover, toggled and pressed states; each setter answers whether the
// value changed.
class CGOButton : public CGraphicsObj {
 public:
  CGOButton(const CRectF& rect, bool visible) : CGraphicsObj(rect, visible) {}
  virtual bool SetHover(bool hover);
  virtual bool IsHover() const { return m_hover; }
  virtual bool SetChecked(bool checked);
  virtual bool IsChecked() const { return m_toggled; }
  virtual bool SetPressed(bool pressed);
  virtual bool IsPressed() const { return m_pressed; }

 protected:
  bool m_hover = false;
  bool m_toggled = false;
  bool m_pressed = false;
};
