#include "engine/root/CWindowState.h"

#include <algorithm>

void CWindowState::ForgetInst(CInst* inst) {
  if (m_mouseTargetGui == inst) m_mouseTargetGui = nullptr;
  if (m_mouseCaptureHolder == inst) m_mouseCaptureHolder = nullptr;
  std::erase(m_mouseCaptureComponents, inst);
  // A walk that reaches a component that goes away ends there.
  if (m_walkStart == inst || m_walkPartner == inst) m_walkStart = m_walkPartner = nullptr;
  if (m_syncStart == inst || m_syncCurrent == inst) m_syncStart = m_syncCurrent = nullptr;
}
