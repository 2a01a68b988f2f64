// The base of components that offer a list of options on their body and keep which
// are selected: one (single-select) or several (multi-select). Subclasses decide
// through Select/Deselect what choosing means (the device selectors claim devices),
// which options are refused and what an empty list shows. The selection is stored
// with the schematic. The body draws one rounded row per option in the theme's
// option styles; a left click toggles the rows under it.
#pragma once
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "engine/CInst.h"

// What a hit inside the option rows answers: the cursor to show and a tip text.
class COptionHitRecord : public CGraphicsObj {
 public:
  int GetTypeId() const override { return 0; }
  // Only answers hit tests; never drawn.
  void Draw(GpGraphics*, float, const CPointF&) override {}
  int cursor = -1;
  CString text;
};

class CInstOptionSelector : public CInst {
 public:
  CInstOptionSelector(int typeId, CInstCustom* parent, const float* position);

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  bool Resize(const CPointF& size) override;
  bool IsResizable() override { return true; }
  CRectF GetRect(float zoom) override;
  CRectF GetLabelRect(const CPointF& position) override;
  void DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  // Left clicks toggle the rows under the point; a refusal of the class library's
  // kind (a deselection outside the flags) stays inside.
  void OnMouse(CGuiMouseEvent& event) override;
  CGraphicsObj* HitTest(const CPointF& point) override;

  // ---- slots 176 to 180 ----
  // Single-select: the index becomes the selection. Multi-select: sets the flag
  // (growing the flags); a negative index does nothing. notify is the subclass's.
  virtual void Select(int index, bool notify);
  // Multi-select: an index outside the flags raises std::invalid_argument.
  virtual void Deselect(int index);
  virtual bool IsOptionUnavailable(int) { return false; }
  virtual CString GetEmptyText() { return "<no options>"; }
  virtual float GetBodyHeight();

  bool IsSelected(int index) const;
  int GetSelectedCount() const;
  int GetSelectedIndex() const;
  // Deselects a selected option; else selects it unless it is refused.
  void ToggleOption(int index);
  void SetSelectedSilently(int index);
  // Toggles every stored selected flag again, so that a subclass re-applies them.
  void ReapplySelection();
  void InvalidateBody();
  void DrawEmptyText(GpGraphics* g, const CPointF& position, float zoom);
  void DrawOptionRow(GpGraphics* g, const CPointF& position, float zoom, int index);
  // A text as it fits `limit`: itself, or a prefix followed by "..." (only "..."
  // when not even one character fits). measure gives a text's width.
  static CString FitText(const CString& text, float limit, float (*measure)(const CString&, void*), void* context);
  float GetBodyWidth() const { return m_bodyWidth; }
  float GetLeftOffset() const { return m_rowsFlushLeft ? 0.5f : 2.0f; }
  const std::vector<CString>& GetOptions() const { return m_options; }
  // The stored selections that the last load could not apply: their option is
  // missing or refused on this machine.
  const std::vector<int>& GetDroppedOnLoad() const { return m_droppedOnLoad; }
  int GetStyleBase() const { return m_styleBase; }

 protected:
  float m_bodyWidth = 12.0f;
  float m_storedHeight = 8.0f;
  std::vector<CString> m_options;
  std::vector<BYTE> m_selectedFlags;  // multi-select, one per option, grown on demand
  int m_selectedIndex = -1;           // single-select
  bool m_rowsFlushLeft = true;
  bool m_singleSelect = true;
  float m_textIndent = 0.0f;
  int m_styleBase = 278;  // the first of the ten theme styles of the body
  COptionHitRecord m_hitRecord;
  std::vector<int> m_droppedOnLoad;

 private:
  void DrawOptionText(GpGraphics* g, const CPointF& position, float zoom, int index, float x0, float y0, float w,
                      float h);
};
