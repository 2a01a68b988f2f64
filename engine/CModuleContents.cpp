#include "engine/CModuleContents.h"

#include <algorithm>

#include "engine/CInst.h"
#include "engine/CLink.h"

CModuleContents::~CModuleContents() {
  // Deleting a child deletes its pins, and they destroy their links, which leave
  // this list on their own; what is left are links no pin holds any more.
  while (!m_children.empty()) {
    CInst* child = m_children.back();
    m_children.pop_back();
    delete child;
  }
  while (!m_links.empty()) {
    CLink* link = m_links.back();
    link->Destroy();
    std::erase(m_links, link);
  }
}

void CModuleContents::AddComponent(CInst* inst) {
  inst->SetIndexInModule((int)m_children.size());
  m_children.push_back(inst);
}

void CModuleContents::AddLink(CLink* link) { m_links.push_back(link); }

void CModuleContents::RemoveLink(CLink* link) {
  auto it = std::find(m_links.begin(), m_links.end(), link);
  if (it != m_links.end()) m_links.erase(it);
}

CInst* CModuleContents::GetChild(int index) const {
  return index >= 0 && index < (int)m_children.size() ? m_children[(size_t)index] : nullptr;
}
