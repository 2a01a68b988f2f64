// The editor's side of the navigator and the bookmarks: rebuilding the chain of
// modules, the bookmark numbers and their keys, and pruning both lists when modules
// leave the schematic.
#include <algorithm>

#include "base/RunMode.h"
#include "editor/CSchematicEditor.h"
#include "engine/modules/CInstCustom.h"
#include "engine/root/CSynth.h"
#include "platform/keyboard.h"

namespace {
// The function keys have consecutive codes, so key - kF1 is the bookmark number: F1 gives 0 and
// F24 (0x87 - 0x70) gives 23. Numbers are stored from 0, and only the label adds 1.
constexpr int kF1 = 0x70, kF24 = 0x87;
constexpr int kBookmarkCount = 24;
}  // namespace

// The chain is rebuilt only when the module shown is not in it. Going up from a child to its
// parent therefore keeps the deeper entries, and just the current one changes.
void CSchematicEditor::RebuildNavigator(bool scroll, bool smoothly) {
  if (GetRunMode() != RUNMODE_AUTHORING) return;
  CInstCustom* shown = ShownModule();
  if (!shown) {
    m_navigator.Clear();
    if (m_navigatorPanel) {
      m_navigatorPanel->RebuildList();
      m_navigatorPanel->Repaint(false, false);
    }
    return;
  }
  std::vector<CGOViewportItem*>& entries = m_navigator.Entries();
  const bool listed = std::any_of(entries.begin(), entries.end(),
                                  [&](const CGOViewportItem* entry) { return entry->GetModule() == shown; });
  if (!listed) {
    // From the module shown up to the root, each module's old entry taken over.
    std::vector<CGOViewportItem*> chain;
    // With root, A, B listed and C inside A now shown, C gets a new entry, A and root are taken
    // over, and B stays behind in the old list. Inserting at the front puts the root first.
    for (CInstCustom* module = shown; module; module = module->GetParent()) {
      const auto old = std::find_if(entries.begin(), entries.end(),
                                    [&](const CGOViewportItem* entry) { return entry->GetModule() == module; });
      CGOViewportItem* entry = nullptr;
      if (old != entries.end()) {
        entry = *old;
        // A taken-over entry must leave the old list, which owns what it holds, before that list
        // is cleared below.
        entries.erase(old);
      } else {
        entry = new CGONavigatorItem(this, module);
      }
      chain.insert(chain.begin(), entry);
    }
    m_navigator.Clear();
    entries = std::move(chain);
    m_navigator.Relayout();
    if (m_navigatorPanel) m_navigatorPanel->RebuildList();
  }
  if (!m_navigatorPanel) return;
  if (scroll)
    m_navigatorPanel->ScrollToCurrent(smoothly);
  else
    m_navigatorPanel->Repaint(false, false);
}

CSchematicItemRef CSchematicEditor::GetNavigatorModule(int index, bool relative) const {
  // A relative index counts from the current entry: with current index 2, -1 gives 1, the parent.
  if (relative) index += m_navigator.GetCurrentIndex();
  const CGOViewportItem* entry = m_navigator.GetEntry(index);
  return entry ? CSchematicItemRef(entry->GetModule()) : CSchematicItemRef();
}

CString CSchematicEditor::GetBookmarkLabel(const CSchematicItemRef& module) const {
  CString label;
  if (const CGOBookmarkItem* entry = m_bookmarks.FindByModule(module)) label.Format("F%d", entry->GetNumber() + 1);
  return label;
}

bool CSchematicEditor::GoToBookmark(int number) {
  const CGOBookmarkItem* entry = m_bookmarks.FindByNumber(number);
  if (!entry) return false;
  const CSchematicItemRef shown = GetCurrentModule();
  CSchematicItemRef target(entry->GetModule());
  // A second press goes back to where the first came from.
  if (target == shown && !m_bookmarks.GetPreviousModule().IsNull()) target = m_bookmarks.GetPreviousModule();
  // Stored only after the old value was read above, so repeated presses alternate: from A, the key
  // of B shows B and remembers A; the next press shows A and remembers B.
  m_bookmarks.SetPreviousModule(shown);
  return ShowModule(target, true);
}

bool CSchematicEditor::SetBookmark(const CSchematicItemRef& module, int number) {
  if (!module.IsModule()) return false;
  CGOBookmarkItem* own = m_bookmarks.FindByModule(module);
  std::vector<CGOViewportItem*>& entries = m_bookmarks.Entries();
  // A number belongs to one module and a module has one number. Another module holding this number
  // loses its bookmark; asking for the number the module already has changes nothing and answers
  // false.
  if (CGOBookmarkItem* holder = m_bookmarks.FindByNumber(number)) {
    if (holder == own) return false;
    entries.erase(std::find(entries.begin(), entries.end(), holder));
    delete holder;
  }
  // Moving a module from F2 to F5 renumbers its entry in place and leaves F2 free. New entries go
  // to the end, so the strip is in order of setting, not of number.
  if (own)
    own->SetNumber(number);
  else
    entries.push_back(new CGOBookmarkItem(this, static_cast<CInstCustom*>(module.GetItem()), number));
  m_bookmarks.Relayout();
  if (m_bookmarkPanel) m_bookmarkPanel->RebuildList();
  // Both strips show the keys on their entries' buttons.
  RefreshPanels(false, false);
  return true;
}

// True means the key was consumed, even when no bookmark or entry answers to it.
bool CSchematicEditor::HandleNavigatorKey(int key, bool shift) {
  if (GetRunMode() != RUNMODE_AUTHORING || !m_engine) return false;
  if (key >= kF1 && key <= kF24 && key - kF1 < kBookmarkCount) {
    if (shift)
      SetBookmark(GetCurrentModule(), key - kF1);
    else
      GoToBookmark(key - kF1);
    return true;
  }
  // Digits count from the root: '1' is index 0 of the chain.
  if (key >= '1' && key <= '9' && !shift) {
    const CSchematicItemRef module = GetNavigatorModule(key - '1', false);
    if (!module.IsNull()) ShowModule(module, true);
    return true;
  }
  return false;
}

// Call this while the inner modules still have their parent links up to the removed one, since the
// bookmark test climbs them.
void CSchematicEditor::PruneNavigatorLists(const CSchematicItemRef& item) {
  CInst* removed = item.GetItem();
  if (!item.IsModule()) return;
  std::vector<CGOViewportItem*>& chain = m_navigator.Entries();
  const auto at = std::find_if(chain.begin(), chain.end(),
                               [&](const CGOViewportItem* entry) { return entry->GetModule() == removed; });
  if (at != chain.end()) {
    // The chain runs from the root inwards, so each entry after the removed module's lies inside
    // it and goes too.
    for (auto it = at; it != chain.end(); ++it) delete *it;
    chain.erase(at, chain.end());
  }
  // The module itself or any module inside it.
  auto inside = [&](CInst* module) {
    // The climb starts at the module itself, and a null module answers false.
    for (CInst* m = module; m; m = m->GetParent())
      if (m == removed) return true;
    return false;
  };
  std::vector<CGOViewportItem*>& marks = m_bookmarks.Entries();
  for (auto it = marks.begin(); it != marks.end();) {
    if (inside((*it)->GetModule())) {
      delete *it;
      // The erase invalidates the iterator and returns the next entry's, so this branch must not
      // advance it again.
      it = marks.erase(it);
    } else {
      ++it;
    }
  }
  // A jump back into a module out of the schematic would show what is no longer there.
  if (inside(m_bookmarks.GetPreviousModule().GetItem())) m_bookmarks.SetPreviousModule(CSchematicItemRef());
  m_navigator.Relayout();
  m_bookmarks.Relayout();
  if (m_bookmarkPanel) m_bookmarkPanel->RebuildList();
}
