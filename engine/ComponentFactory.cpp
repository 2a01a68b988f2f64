/*
 * Turns type ids into components through one table of factories, which the installed builder fills
 * on first use. CreateComponent and ReadComponent look ids up through FactoryOf, and
 * CloneComponent saves its source to memory and reads it back through ReadComponent. The builder
 * has to be installed before the first lookup, because a table left empty counts as built too.
 */
#include "engine/ComponentFactory.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/RunMode.h"
#include "engine/CInst.h"
#include "engine/EngineHooks.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "platform/archive.h"

namespace {

ComponentFactory g_table[kComponentTypeCount];
std::atomic<bool> g_built{false};
std::mutex g_buildMutex;

struct TableReaper {
  ~TableReaper() { FreeComponentFactoryTable(); }
} g_reaper;

ComponentFactory FactoryOf(unsigned typeId) {
  // Valid ids run from 0 to 1199; 1200 returns null here without the table being built or read.
  if (typeId >= (unsigned)kComponentTypeCount) return nullptr;
  return GetComponentFactoryTable()[typeId];
}

}  // namespace


ComponentFactory* GetComponentFactoryTable() {
  if (!g_built.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(g_buildMutex);
    // Tested again under the lock, since another thread may have built the table while this one
    // waited.
    if (!g_built.load(std::memory_order_relaxed)) {
      std::fill(std::begin(g_table), std::end(g_table), nullptr);
      if (ComponentFactoryTableBuilder build = GetComponentFactoryBuilder()) build(g_table);
      // Stored last, so that a thread which sees true without taking the lock also sees the filled
      // entries.
      g_built.store(true, std::memory_order_release);
    }
  }
  return g_table;
}

void FreeComponentFactoryTable() {
  std::lock_guard<std::mutex> lock(g_buildMutex);
  std::fill(std::begin(g_table), std::end(g_table), nullptr);
  g_built.store(false, std::memory_order_release);
}

CInst* CreateComponent(unsigned typeId, CInstCustom* parent, const float* position) {
  ComponentFactory factory = FactoryOf(typeId);
  return factory ? factory((int)typeId, parent, position) : nullptr;
}

CInst* ReadComponent(CArchive& ar, int version, CInstCustom* parent) {
  if (!ar.IsLoading()) {
    CFile* file = ar.GetFile();
    throw CArchiveException(CArchiveException::writeOnly, file ? file->GetFilePath() : CString());
  }
  WORD typeId = 0;
  ar >> typeId;
  // The id stays consumed: the caller cannot skip a record it cannot read.
  ComponentFactory factory = FactoryOf(typeId);
  if (!factory) return nullptr;
  const float origin[2] = {0.0f, 0.0f};
  CInst* component = factory(typeId, parent, origin);
  if (!component) return nullptr;
  try {
    component->Load(ar, version);
  } catch (...) {
    // A half-loaded component belongs to nobody yet; leaving it would leak it.
    DeleteComponent(component);
    throw;
  }
  return component;
}

CInst* CloneComponent(CInst* source, CInstCustom* parent) {
  if (!source) return nullptr;
  CMemFile file;
  {
    CArchive out(&file, CArchive::store);
    source->Save(out);
    out.Flush();
    out.Close();
  }
  // Saving left the position behind the record, and ReadComponent needs to start at the type id.
  file.SeekToBegin();
  CArchive in(&file, CArchive::load);
  // The copy is read as current data, so a component from an older file comes
  // back in its upgraded form.
  CInst* copy = ReadComponent(in, GetFileFormatVersion(), parent);
  in.Close();
  // ReadComponent adds the copy to no module; this gives it its index, 3 in a module that had
  // three children.
  if (copy && parent) parent->GetContents()->AddComponent(copy);
  return copy;
}
