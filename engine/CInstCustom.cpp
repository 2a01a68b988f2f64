/*
 * Ties the lifetime of a module's contents to the module and keeps its error mark in line with the
 * ancestors: marking climbs until it meets a module already marked, clearing first re-checks links
 * and children.
 */
#include "engine/CInstCustom.h"

#include "engine/CLink.h"
#include "engine/CModuleContents.h"

CInstCustom::CInstCustom(int typeId, CInstCustom* parent, const float* position, CSynth* engine)
    : CInst((uint16_t)typeId, parent, position, engine), m_contents(new CModuleContents(this)) {}

CInstCustom::~CInstCustom() {
  // The member is nulled afterwards because UpdateErrorState tests it.
  delete m_contents;
  m_contents = nullptr;
}

void CInstCustom::MarkError() {
  // The atomic exchange lets one of several racing threads go on.
  if (m_containsError.exchange(true)) return;
  if (m_parent) m_parent->MarkError();
  if (IsInCurrentModule()) Redraw(nullptr);
}

void CInstCustom::UpdateErrorState(bool propagate) {
  if (!m_containsError) return;
  if (m_contents) {
    for (CLink* link : m_contents->m_links)
      if (link->IsTriggerFrozen() || link->IsPullFrozen()) return;
    for (CInst* child : m_contents->m_children)
      if (child && child->HasError()) return;
  }
  if (!m_containsError.exchange(false)) return;
  if (propagate && m_parent) m_parent->UpdateErrorState(true);
  if (IsInCurrentModule()) Redraw(nullptr);
}
