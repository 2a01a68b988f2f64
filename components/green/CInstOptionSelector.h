// The base of components that offer a list of options on their body and keep which
// are selected: one (single-select) or several (multi-select). Subclasses decide
// through Select/Deselect what choosing means (the device selectors claim devices),
// which options are refused and what an empty list shows. The selection is stored
// with the schematic. Drawing and the mouse come with the GUI components; until
// then the body is only asked to redraw.
#pragma once
#include <vector>

#include "engine/CInst.h"

class CInstOptionSelector : public CInst {
 public:
  CInstOptionSelector(int typeId, CInstCustom* parent, const float* position);

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;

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
  const std::vector<CString>& GetOptions() const { return m_options; }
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
};
