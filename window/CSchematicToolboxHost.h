// The schematic window's side of the toolbox, each in a room of its own: the quick
// selector's host places the entry chosen (or the one entry a shortcut names) at the
// pointer and opens the selector over the entries the module shown can take.
#pragma once
#include <vector>

#include "editor/toolbox/QuickSelector.h"

class CSchematicWnd;

class CSchematicQuickSelectorHost : public IQuickSelectorHost {
 public:
  explicit CSchematicQuickSelectorHost(CSchematicWnd& window) : m_window(window) {}
  CSchematicQuickSelectorHost(const CSchematicQuickSelectorHost&) = delete;
  CSchematicQuickSelectorHost& operator=(const CSchematicQuickSelectorHost&) = delete;

  void PlaceQuickSelectorItem(const CToolboxItemKey& key) override;
  // Opens 10 pixels up and left of the pointer.
  void OpenQuickSelector(const std::vector<CGOToolboxItem*>& items, const CToolboxShortcut& shortcut) override;

 private:
  CSchematicWnd& m_window;
};
