/*
 * Keeps the data block of a sound process and the two sets of users that must hear when it goes:
 * listeners and code objects. Both sets are emptied before the block is freed. Every change to the
 * set of code objects outside a walk, and every removal, makes the recorded plan stale, so that a
 * renewal does not rely on a plan that misses code.
 */
#include "engine/root/CMonoSoundProcess.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "asm/CCompiledCode.h"
#include "engine/root/CSynth.h"

CAlignedBlock::CAlignedBlock(int32_t size) { (void)Allocate(size); }

bool CAlignedBlock::Allocate(int32_t size) {
  Free();
  if (size <= 0) return false;
  // std::aligned_alloc wants a multiple of the alignment. A size of 20 allocates and zeroes 32
  // bytes, while GetSize still answers 20.
  const size_t rounded = ((size_t)size + 15) & ~(size_t)15;
  m_data = static_cast<BYTE*>(std::aligned_alloc(16, rounded));
  if (!m_data) return false;
  std::memset(m_data, 0, rounded);
  m_size = size;
  return true;
}

void CAlignedBlock::Free() {
  std::free(m_data);
  m_data = nullptr;
  m_size = 0;
}

CMonoSoundProcess::CMonoSoundProcess(CSynth* engine, int32_t size) : m_engine(engine), m_data(size) {}

CMonoSoundProcess::~CMonoSoundProcess() {
  // Users are told while the block still exists; freed first, it would leave them a dangling
  // address.
  DetachAll();
  m_data.Free();
}

void CMonoSoundProcess::AddInitialised(IRemoveListener<CMonoSoundProcess>* listener) {
  m_initialised.insert(listener);
}

void CMonoSoundProcess::RemoveInitialised(IRemoveListener<CMonoSoundProcess>* listener) {
  m_initialised.erase(listener);
}

bool CMonoSoundProcess::AddCodeObject(CCompiledCode* code) {
  const bool added = m_codeObjects.insert(code).second;
  // Code that joins outside a walk is code the last walk did not write for.
  if (added && !m_initPlan.IsWalking()) m_initPlan.Invalidate();
  return added;
}

void CMonoSoundProcess::RemoveCodeObject(CCompiledCode* code) {
  if (m_codeObjects.erase(code)) m_initPlan.Invalidate();
}

void CMonoSoundProcess::DetachAll() {
  DetachListeners();
  DetachCodeObjects();
}

void CMonoSoundProcess::DetachListeners() {
  if (m_engine && !m_engine->IsClosing()) {
    // From a copy: a listener may unregister itself while it is told.
    std::vector<IRemoveListener<CMonoSoundProcess>*> listeners(m_initialised.begin(), m_initialised.end());
    for (auto* listener : listeners)
      if (m_initialised.count(listener)) listener->OnRemove(this);
  }
  m_initialised.clear();
}

void CMonoSoundProcess::DetachCodeObjects() {
  std::vector<CCompiledCode*> codes(m_codeObjects.begin(), m_codeObjects.end());
  // The copy keeps this loop valid if the code object answers by calling RemoveCodeObject.
  for (CCompiledCode* code : codes) code->RemoveSoundProcess(this);
  m_codeObjects.clear();
  m_initPlan.Invalidate();
}
