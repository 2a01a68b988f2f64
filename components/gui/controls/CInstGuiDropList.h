// The drop list (type 237): a popup menu built from an item text (nesting,
// separators, columns), shown at a point of the front panel when triggered, and the
// chosen entry's label and index. It draws nothing itself: its View input only leads
// to the window that tracks the menu.
#pragma once
#include <memory>

#include "base/CDropListItems.h"
#include "engine/CInst.h"
#include "platform/menus.h"

class CInstGuiDropList : public CInst {
 public:
  static constexpr const char* kClassName = "CInstGuiDropList";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstGuiDropList(uint16_t typeId, CInstCustom* parent, const float* position);

  // The first command of the menu; an entry of index n carries kFirstCommand + n.
  static constexpr int kFirstCommand = 63000;
  // Limits of the menu built from a text: deeper entries stay at the deepest level,
  // later entries are left out, so that no text can exhaust the menus.
  static constexpr int kMaxMenuDepth = 64;
  static constexpr size_t kMaxMenuEntries = 10000;

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Initialise() override;
  int R2L_GetInt(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

  // The menu of the entries as it is shown: commands, sub-menus, separators and
  // column breaks (the column mode text as on input 6, the screen's height and the
  // height of one menu row). The caller destroys it.
  static HMENU BuildMenu(const std::vector<CDropListItems::Entry>& entries, const CString& columnMode,
                         int screenHeight, int rowHeight);

  int GetSelected() const { return m_selected; }
  const CDropListItems* GetItems() const { return m_items.get(); }

 private:
  enum : int { IN_VIEW = 0, IN_X, IN_Y, IN_TEXT, IN_SHOW, IN_SELECT, IN_COLUMNS };
  enum : int { OUT_LABEL = 0, OUT_INDEX, OUT_COUNT, OUT_CANCEL };
  void Reparse(int stamp, bool readSelection);
  void EnsureItems(int stamp);
  void ShowMenu(int stamp);

  int m_selected = 0;
  std::unique_ptr<CDropListItems> m_items;
};
