// Marks an engine as loading for as long as the scope lives: copies and re-read modules
// then join the engine as a file load does. The mark it had comes back at the end.
#pragma once
#include "engine/root/CSynth.h"

class CLoadingScope {
 public:
  explicit CLoadingScope(CSynth* engine) : m_engine(engine) {
    if (!m_engine) return;
    m_was = m_engine->IsLoading();
    m_engine->GetLoadState().m_loadingFlag.store(true, std::memory_order_release);
  }
  ~CLoadingScope() {
    if (m_engine) m_engine->GetLoadState().m_loadingFlag.store(m_was, std::memory_order_release);
  }
  CLoadingScope(const CLoadingScope&) = delete;
  CLoadingScope& operator=(const CLoadingScope&) = delete;

 private:
  CSynth* m_engine;
  bool m_was = false;
};
