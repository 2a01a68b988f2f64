/*
 * Parses an item text into entries, shows them as a popup menu when triggered and remembers the
 * index of the entry chosen. ShowMenu reads the inputs afresh, has BuildMenu make the menu, gets a
 * command number back from the parent window and turns it into an index by taking off
 * kFirstCommand. The readers answer from m_selected and m_items, so both must be up to date before
 * an output is triggered.
 */
#include "components/gui/controls/CInstGuiDropList.h"

#include <algorithm>
#include <cstdlib>

#include "components/gui/ViewInputs.h"
#include "components/gui/controls/ControlText.h"
#include "engine/gui/CSchematicControlArea.h"
#include "engine/gui/ISchematicControlParent.h"
#include "engine/root/CSynth.h"

QM_GUI_FACTORY(CInstGuiDropList)

using namespace qm::gui;

CInstGuiDropList::CInstGuiDropList(uint16_t typeId, CInstCustom* parent, const float* position)
    : CInst(typeId, parent, position) {
  AddToInitAfterLoad();
}

void CInstGuiDropList::LoadData(CArchive& ar, int version) {
  CInst::LoadData(ar, version);
  // Read in the order SaveData writes. The index is not checked here; lookups go through
  // FindByIndex, which may find no entry for it.
  ar >> m_selected;
}

void CInstGuiDropList::SaveData(CArchive& ar) {
  CInst::SaveData(ar);
  ar << m_selected;
}

void CInstGuiDropList::Initialise() { Reparse(NextStamp(), true); }

void CInstGuiDropList::Reparse(int stamp, bool readSelection) {
  m_items = std::make_unique<CDropListItems>(StringIn(this, IN_TEXT, stamp));
  // An unlinked input 5 leaves the stored selection as it is.
  if (!readSelection || !IsLinked(this, IN_SELECT)) return;
  const int wanted = GetInput(IN_SELECT)->R2L_GetInt(stamp);
  // An index without an entry falls back to 0 here, whereas a trigger of the selection input with
  // such an index leaves m_selected alone.
  m_selected = m_items->FindByIndex(wanted, true) ? wanted : 0;
}

void CInstGuiDropList::EnsureItems(int stamp) {
  // Parses on the first read if nothing has done so yet. Passing false keeps a mere read from
  // changing the selection.
  if (!m_items) Reparse(stamp, false);
}

int CInstGuiDropList::R2L_GetInt(int stamp, int out) {
  EnsureItems(stamp);
  if (out == OUT_INDEX) return m_selected;
  // Counts the whole parsed list, sub-menu headings and separators included, without the cap that
  // BuildMenu applies.
  if (out == OUT_COUNT) return (int)m_items->GetEntries().size();
  return 0;
}

CString CInstGuiDropList::R2L_GetString(int stamp, int out) {
  EnsureItems(stamp);
  if (out != OUT_LABEL) return CString();
  const CDropListItems::Entry* entry = m_items->FindByIndex(m_selected, true);
  return entry ? entry->label : CString();
}

void CInstGuiDropList::L2R_TriggerId(int stamp, int in) {
  switch (in) {
    case IN_TEXT:
      Reparse(stamp, true);
      break;
    case IN_SHOW:
      ShowMenu(stamp);
      break;
    case IN_SELECT:
      if (IsLinked(this, IN_SELECT) && m_items) {
        const int wanted = GetInput(IN_SELECT)->R2L_GetInt(stamp);
        if (m_items->FindByIndex(wanted, true)) m_selected = wanted;
      }
      break;
    default:
      break;
  }
}

HMENU CInstGuiDropList::BuildMenu(const std::vector<CDropListItems::Entry>& given, const CString& columnMode,
                                  int screenHeight, int rowHeight) {
  std::vector<CDropListItems::Entry> entries(given.begin(), given.begin() + (ptrdiff_t)std::min(given.size(), kMaxMenuEntries));
  for (CDropListItems::Entry& entry : entries) entry.level = std::min(entry.level, (int32_t)kMaxMenuDepth);
  // Columns break when the screen cannot hold the menu in one.
  bool breaks = false;
  int perColumn = 0;
  // With a screen of 1080, rows of 20 and 60 entries, 1080 < 20 * 61, so columns break after 1080
  // / 20 - 1 = 53 entries. The product is taken in 64 bits so that it cannot overflow.
  if (rowHeight > 0 && (long long)screenHeight < (long long)rowHeight * (long long)(entries.size() + 1)) {
    breaks = true;
    perColumn = screenHeight / rowHeight - 1;
  }
  if (columnMode == "Scroll") {
    breaks = false;
  } else if (!columnMode.IsEmpty() && columnMode != "AutoCol") {
    // Text that is no positive number gives 0 or less here and leaves the automatic choice
    // standing.
    const int forced = std::atoi(columnMode.GetString());
    if (forced > 0) {
      breaks = true;
      perColumn = forced;
    }
  }
  // A screen lower than two rows gives 0 or less per column, which must not reach the modulo
  // below.
  if (perColumn <= 0) breaks = false;

  struct Level {
    HMENU menu;
    int count;
  };
  std::vector<Level> stack{{CreatePopupMenu(), 0}};
  int command = kFirstCommand;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0 && entries[i].level < entries[i - 1].level) {
      // Levels 0, 1, 1, 0 open a sub-menu at the first entry and close it before the last. The
      // root menu is never popped, as it is the one returned.
      for (int pop = entries[i - 1].level - entries[i].level; pop > 0 && stack.size() > 1; --pop) stack.pop_back();
    }
    Level& top = stack.back();
    UINT flags = MF_STRING;
    if (breaks && top.count > 0 && top.count % perColumn == 0) flags |= MF_MENUBARBREAK;
    if (entries[i].label == CDropListItems::kSeparator) flags |= MF_SEPARATOR;
    // Counted before the push below, which may move the stack's storage and leave top dangling.
    ++top.count;
    if (i + 1 < entries.size() && entries[i + 1].level > entries[i].level) {
      HMENU sub = CreatePopupMenu();
      AppendMenu(top.menu, MF_POPUP, (UINT_PTR)sub, entries[i].label.GetString());
      stack.push_back({sub, 0});
    } else {
      AppendMenu(top.menu, flags, (UINT_PTR)command, entries[i].label.GetString());
      // Headings of sub-menus use up no number, but separators do: heading A, its child B, then C
      // gives B 63000 and C 63001.
      ++command;
    }
  }
  return stack.front().menu;
}

void CInstGuiDropList::ShowMenu(int stamp) {
  CSynth* engine = GetEngine();
  if (!engine) return;
  const CRectF point{FloatOr(this, IN_X, stamp, 0), FloatOr(this, IN_Y, stamp, 0), 1, 1};
  CConnectorIn* view = GetInput(IN_VIEW);
  CSchematicControlArea* area = view ? view->R2L_GetWndArea(stamp, &point, 1.0f) : nullptr;
  ISchematicControlParent* parent = area ? area->GetParentWindow() : nullptr;
  if (!parent) return;
  const bool marks = IsLinked(this, IN_SELECT);
  const int marked = marks ? GetInput(IN_SELECT)->R2L_GetInt(stamp) : 0;
  Reparse(stamp, true);
  const std::vector<CDropListItems::Entry> entries = m_items->GetEntries();
  HMENU menu = BuildMenu(entries, StringIn(this, IN_COLUMNS, stamp), GetSystemMetrics(SM_CYSCREEN),
                         GetSystemMetrics(SM_CYMENUSIZE));
  if (marks && m_items->FindByIndex(marked, true))
    CheckMenuItem(menu, (UINT)(kFirstCommand + marked), MF_BYCOMMAND | MF_CHECKED);
  const CRectF at = area->GetRect();
  const int command = parent->ShowPopupMenu(Gdiplus::Point{(int)(at.x + 0.5f), (int)(at.y + 0.5f)}, menu);
  DestroyMenu(menu);
  // The choice is looked up in the items as they are after the menu has closed. Command 0 or an
  // index without an entry counts as cancelled.
  if (m_items) {
    const int chosen = command - kFirstCommand;
    if (command != 0 && m_items->FindByIndex(chosen, true)) {
      // Stored before the triggers, since whoever reads the outputs in response gets m_selected.
      m_selected = chosen;
      GetOutput(OUT_LABEL)->L2R_TriggerId(NextStamp());
      GetOutput(OUT_INDEX)->L2R_TriggerId(NextStamp());
    } else {
      GetOutput(OUT_CANCEL)->L2R_TriggerId(NextStamp());
    }
  }
  RedrawWholeWindow(engine);
}
