#include "engine/MemBuffer.h"

#include <vector>

void MemBuffer::Release() {
  // From a copy: a listener may unregister itself while it is told.
  std::vector<IRemoveListener<MemBuffer>*> listeners(m_listeners.begin(), m_listeners.end());
  m_listeners.clear();
  for (auto* listener : listeners) listener->OnRemove(this);
}
