// The window area that a module GUI or view window answers to a window-rectangle
// request: the rectangle in client pixels, the requester's scale and the control
// parent through which native controls find their window.
#pragma once
#include "engine/EngineTypes.h"

class ISchematicControlParent;

class CSchematicControlArea {
 public:
  explicit CSchematicControlArea(CInst* owner) : m_owner(owner) {}
  /* 0 */ virtual ~CSchematicControlArea() = default;
  /* 1 */ virtual CInst* GetOwner() { return m_owner; }
  /* 2 */ virtual void SetRect(const CRectF& rect) { m_rect = rect; }
  /* 3 */ virtual CRectF GetRect() { return m_rect; }
  /* 4 */ virtual void SetScale(float scale) { m_scale = scale; }
  /* 5 */ virtual float GetScale() { return m_scale; }
  /* 6 */ virtual void SetParentWindow(ISchematicControlParent* parent) { m_parent = parent; }
  /* 7 */ virtual ISchematicControlParent* GetParentWindow() { return m_parent; }

 private:
  CInst* m_owner;
  CRectF m_rect;
  float m_scale = 0;
  ISchematicControlParent* m_parent = nullptr;
};
