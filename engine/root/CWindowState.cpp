#include "engine/root/CWindowState.h"

#include <algorithm>

void CWindowState::ForgetInst(CInst* inst) {
  if (m_mouseTargetGui == inst) m_mouseTargetGui = nullptr;
  if (m_mouseCaptureHolder == inst) m_mouseCaptureHolder = nullptr;
  std::erase(m_mouseCaptureComponents, inst);
}
