// The contents of a module: its child components in order (a child's index in
// its module is its position here) and its links. The contents own both.
#pragma once
#include <vector>

#include "engine/EngineTypes.h"

class CModuleContents {
 public:
  explicit CModuleContents(CInstCustom* owner) : m_owner(owner) {}
  ~CModuleContents();
  CModuleContents(const CModuleContents&) = delete;
  CModuleContents& operator=(const CModuleContents&) = delete;

  // Gives the component the next index and appends it.
  void AddComponent(CInst* inst);
  // Appends the link (no duplicate test).
  void AddLink(CLink* link);
  // Removes the first occurrence; nothing when absent.
  void RemoveLink(CLink* link);

  CInstCustom* GetOwner() const { return m_owner; }
  int GetChildCount() const { return (int)m_children.size(); }
  CInst* GetChild(int index) const;

  CInstCustom* m_owner;
  std::vector<CInst*> m_children;
  std::vector<CLink*> m_links;
};
