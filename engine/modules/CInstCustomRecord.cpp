// Modules: the module record of the schematic archive, and the built-in modules
// read from the library's own data.
#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "engine/host/IProgramFrame.h"
#include "engine/modules/BuiltInModules.h"
#include "engine/modules/CInstAllIn.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/modules/CModuleWiring.h"
#include "engine/gui/CProgressTracker.h"
#include "engine/root/CSynth.h"

namespace {

// Module record flags.
constexpr BYTE kHasSyncId = 1;
constexpr BYTE kContainsError = 2;
// Panel flags.
constexpr BYTE kMinimised = 1;
constexpr BYTE kSkipOnSave = 2;
// GUI modes: the face the box shows.
constexpr BYTE kGuiNone = 0;
constexpr BYTE kGuiPropertiesFrontPanelOff = 1;
constexpr BYTE kGuiPropertiesFrontPanelOn = 3;
constexpr BYTE kGuiFrontPanel = 254;
constexpr int kMaxGridPosition = 1020;

// Restores a flag when the scope ends, however it ends.
class FlagRestorer {
 public:
  FlagRestorer(bool& flag, bool value) : m_flag(flag), m_saved(flag) { flag = value; }
  ~FlagRestorer() { m_flag = m_saved; }

 private:
  bool& m_flag;
  bool m_saved;
};

class TypesWhileLoading {
 public:
  TypesWhileLoading() { ++CInstCustom::s_typesWhileLoading; }
  ~TypesWhileLoading() { --CInstCustom::s_typesWhileLoading; }
};

}  // namespace

bool CInstCustom::NeedsInitialisation() const {
  if (IsCurrentGuiProperties()) return true;
  if (!m_engine) return false;
  for (CInstAllIn* partner : m_inputList)
    if (partner && partner->IsFixedStream()) return true;
  return false;
}

void CInstCustom::Save(CArchive& ar) {
  ar << (WORD)1;
  ar << m_zoom << m_scrollX << m_scrollY;
  WriteArchiveString(ar, m_label);
  if (GetAppSettings().m_savePositionsAsBytes)
    ar << (BYTE)(m_x & 0xFF) << (BYTE)(m_y & 0xFF);
  else
    ar << (WORD)m_x << (WORD)m_y;
  m_contents->Save(ar);
  ar << (int)m_width << (int)m_height;
  const BYTE flags = (BYTE)((m_syncId != 0 ? kHasSyncId : 0) | (m_containsError ? kContainsError : 0));
  ar << flags;
  if (flags & kHasSyncId) ar << (short)m_syncId;
  BYTE mode = kGuiNone;
  if (IsCurrentGuiProperties())
    mode = m_frontPanelGui ? kGuiPropertiesFrontPanelOn : kGuiPropertiesFrontPanelOff;
  else if (m_currentGui)
    mode = kGuiFrontPanel;
  ar << mode;
  ar << (BYTE)(IsFrontPanelWiringOn() ? 1 : 0);
  if (IsFrontPanelWiringOn()) m_frontPanelWiring->Save(ar);
  ar << (BYTE)(IsPropertiesWiringOn() ? 1 : 0);
  if (IsPropertiesWiringOn()) m_propertiesWiring->Save(ar);
  ar << (BYTE)((m_minimised ? kMinimised : 0) | (m_skipOnSave ? kSkipOnSave : 0));
  if (IsCurrentGuiProperties()) ar << (BYTE)m_shiftX << (BYTE)m_shiftY;
  ar << (BYTE)(NeedsInitialisation() ? 1 : 0);
  // Property sub-modules are written by their owners' layouts, not counted as modules.
  CProgressTracker* tracker = m_engine ? m_engine->GetLoadState().m_progressTracker : nullptr;
  if (tracker && !tracker->IsCancelled() && !m_engine->GetLoadState().m_propertyEditorFlag) tracker->Step(1);
}

void CInstCustom::Load(CArchive& ar, int fileVersion) {
  const int version = (int16_t)fileVersion;
  ar >> m_zoom >> m_scrollX >> m_scrollY;
  ReadArchiveString(ar, m_label);
  uint16_t x, y;
  if (version < 121) {
    BYTE bx, by;
    ar >> bx >> by;
    x = bx;
    y = by;
  } else {
    ar >> x >> y;
  }
  // Kept: positions beyond the grid fold back into it, as stored files expect.
  while (x > kMaxGridPosition) x -= kMaxGridPosition;
  while (y > kMaxGridPosition) y -= kMaxGridPosition;
  m_x = x;
  m_y = y;

  m_contents->Load(ar, version);

  int width, height;
  ar >> width >> height;
  // A damaged record may hold any size; the pin layout below uses it at once.
  m_width = std::clamp(width, kMinBoxSize, kMaxBoxSize);
  m_height = std::clamp(height, kMinBoxSize, kMaxBoxSize);
  BYTE flags;
  ar >> flags;
  short syncId = 0;
  if (flags & kHasSyncId) ar >> syncId;
  if (syncId != m_syncId && m_engine) {
    if (m_syncId > 0) m_engine->ReleaseSyncRef(m_syncId);
    if (syncId > 0) m_engine->AddSyncRef(syncId);
  }
  m_syncId = syncId;
  m_containsError.store((flags & kContainsError) != 0);

  BYTE mode;
  ar >> mode;
  BYTE on;
  ar >> on;
  if (on) {
    // A module with a front-panel GUI of its own keeps the wiring switched off; its
    // record is read all the same, so that the rest of the stream stays aligned.
    // (Asked first: the wiring's own GUI registers as it is made.)
    const bool ownGui = HasOwnGuiOfKind(false);
    if (!m_frontPanelWiring) m_frontPanelWiring = new CFrontPanelWiring(this);
    if (ownGui) {
      m_frontPanelWiring->SetEnabled(false);
      m_frontPanelWiring->m_displaced = true;
    } else {
      m_frontPanelWiring->SetEnabled(true);
    }
    m_frontPanelWiring->Load(ar, version, m_engine && !m_engine->GetLoadState().m_initAfterLoadFlag);
  }
  ar >> on;
  if (on) {
    const bool ownGui = HasOwnGuiOfKind(true);
    if (!m_propertiesWiring) m_propertiesWiring = new CPropertiesWiring(this);
    if (ownGui) {
      m_propertiesWiring->SetEnabled(false);
      m_propertiesWiring->m_displaced = true;
    } else {
      m_propertiesWiring->SetEnabled(true);
    }
    m_propertiesWiring->Load(ar, version);
  }

  m_frontPanelGui = nullptr;
  if (mode == kGuiNone) {
    m_currentGui = nullptr;
  } else if (mode == kGuiPropertiesFrontPanelOff || mode == kGuiPropertiesFrontPanelOn) {
    m_currentGui = GetPropertiesGui();
    if (mode == kGuiPropertiesFrontPanelOn) m_frontPanelGui = GetFrontPanelGui();
    CreatePropertyEditors();
  } else {
    m_currentGui = m_frontPanelGui = GetFrontPanelGui();
  }

  BYTE panel;
  ar >> panel;
  m_minimised = (panel & kMinimised) != 0;
  m_skipOnSave = (panel & kSkipOnSave) != 0;
  if (IsCurrentGuiProperties()) ar >> m_shiftX >> m_shiftY;

  UpdatePinOrder();
  {
    TypesWhileLoading loading;
    ResolveInputTypes();
    ResolveOutputTypes();
  }
  Resize(CPointF{GetBoxWidth() + 2, GetBoxHeight()});

  if (version >= 101) {
    BYTE needsInit;
    ar >> needsInit;
    if (needsInit && m_engine) AddToInitAfterLoad();
  }

  if (CProgressTracker* tracker = m_engine ? m_engine->GetLoadState().m_progressTracker : nullptr) {
    if (tracker->IsCancelled()) return;
    // Older files counted a module with its children.
    if (version < 132)
      tracker->Step(m_contents->GetChildCount() + 1);
    else if (!m_engine->GetLoadState().m_propertyEditorFlag)
      tracker->Step(1);
  }
  if (GetRunMode() == RUNMODE_AUTHORING) {
    UpdateErrorState(false);
  } else if (GetRunMode() == RUNMODE_PROGRAM && m_engine && !m_engine->GetLoadState().m_propertyEditorFlag) {
    if (auto* frame = dynamic_cast<IProgramFrame*>(m_engine->GetHostConnections().m_programFrame)) frame->AfterModuleLoad();
  }
}

namespace {
std::atomic<ExtraBuiltInModuleFinder> s_extraModules{nullptr};
}  // namespace

void SetExtraBuiltInModules(ExtraBuiltInModuleFinder finder) { s_extraModules.store(finder); }

const BuiltInModuleData* FindAnyBuiltInModule(int id) {
  if (ExtraBuiltInModuleFinder finder = s_extraModules.load())
    if (const BuiltInModuleData* data = finder(id)) return data;
  return FindBuiltInModule(id);
}

void CInstCustom::LoadBuiltInModule(int resourceId) {
  const BuiltInModuleData* data = FindAnyBuiltInModule(resourceId);
  if (!data) throw std::runtime_error(FormatString("Built-in module %d not found", resourceId).GetString());
  // The children made now are initialised at once, not put on the engine's list.
  bool unused = false;
  FlagRestorer initAfterLoad(m_engine ? m_engine->GetLoadState().m_initAfterLoadFlag : unused, false);

  CMemFile file(data->bytes, data->size);
  CArchive ar(&file, CArchive::load);
  int byteCount;
  WORD version, typeId;
  ar >> byteCount >> version >> typeId;
  Load(ar, version);

  if (m_syncId != 0) {
    if (m_syncId > 0 && m_engine) m_engine->ReleaseSyncRef(m_syncId);
    m_syncId = 0;
  }
  Initialise();
}
