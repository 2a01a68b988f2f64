// The schematic editor object that the schematic window embeds: the bound engine,
// the view of the module shown (scroll origin and zoom) with its conversions, and
// the drawing of what the window shows. Outside the authoring mode it draws the
// front panel: the engine's background colour, then only the module found at the
// scroll origin (the plug-in module). The editing paths grow here with the editor.
#pragma once
#include "catalogue/GraphicsObj.h"
#include "engine/EngineTypes.h"
#include "platform/gdiplus.h"

class CInst;
class CInstCustom;
class CSynth;

class CSchematicEditor {
 public:
  void SetEngine(CSynth* engine) { m_engine = engine; }
  CSynth* GetEngine() const { return m_engine; }
  // The navigator's chain of modules; there is none outside the authoring mode.
  void RebuildNavigator() {}

  // The module shown; null without an engine.
  CInstCustom* GetCurrentModule() const;
  // The scroll origin of the module shown, in schematic pixels.
  CPointF GetViewOrigin() const;
  // Pixels per grid square of the module shown; 8 without one.
  float GetViewScale() const;
  // Window point to schematic point and back (adding or subtracting the origin).
  CPointF PointFromViewInt(int x, int y) const;
  CPointF PointFromView(const CPointF& point) const;
  CPointF PointToView(const CPointF& point) const;
  CRectF RectToView(const CRectF& rect) const;

  // The item under a schematic point of the module shown, topmost first; null for none.
  CInst* HitTestItem(const CPointF& point) const;
  // Draws the view into `g` for a client rectangle (see the header comment).
  void DrawItemsInRect(Gdiplus::Graphics* g, const CRectF& rect, int drawFlag);
  // Draws one item of the module shown, in client pixels, inside `clip` (client
  // pixels; null: all of it). Its face is rendered afresh.
  void DrawSingleItem(Gdiplus::Graphics* g, CInst* item, const CRectF* clip, int drawFlag);
  // The selection marks; there is no selection outside the authoring mode.
  void DrawSelectionMarks(Gdiplus::Graphics*, const CRectF&, bool, bool, bool, int) {}

  // A draw flag's part that asks the module panels to render afresh.
  static int PanelFlags(int drawFlag);

 private:
  CSynth* m_engine = nullptr;
};
