// Stored-module entries: the module file format, loading on demand, the facts the
// toolbox filters on, the picture of the module's bodies and the copies placed into
// schematics.
#include "editor/toolbox/CToolboxModule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/FolderTree.h"
#include "base/Paths.h"
#include "base/RunMode.h"
#include "editor/items/CLoadingScope.h"
#include "editor/toolbox/ToolboxRanking.h"
#include "engine/CInst.h"
#include "engine/ComponentFactory.h"
#include "engine/EngineHooks.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "platform/archive.h"

namespace {

// Serves filter facts, a cached picture and placed copies from one prototype module that the entry
// owns and deletes. Load opens the file and passes it to LoadFrom, which runs ReadFile and then
// GatherInfo; Save, RenderPicture and Instantiate call Load themselves when no prototype is
// present. A file version outside the accepted range sets m_loadFailed, and Load then refuses the
// entry. Unload drops the prototype but leaves facts and picture, so later calls can load it again
// from m_location.
constexpr UINT kReadFlags = CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary;
constexpr UINT kWriteFlags = CFile::modeCreate | CFile::modeWrite | CFile::typeBinary;

// Sets a process-wide switch for as long as the scope lives; the old value comes back.
class CSwitchScope {
 public:
  // The exchange stores the new value and returns the old one in one step, so nested scopes unwind
  // in order, also when an exception leaves them.
  CSwitchScope(std::atomic<bool>& flag, bool value) : m_flag(flag), m_was(flag.exchange(value)) {}
  ~CSwitchScope() { m_flag.store(m_was); }
  CSwitchScope(const CSwitchScope&) = delete;
  CSwitchScope& operator=(const CSwitchScope&) = delete;

 private:
  std::atomic<bool>& m_flag;
  bool m_was;
};

bool IsItemFile(const CString& fileName) {
  CString lower = fileName;
  lower.MakeLower();
  // The test runs on the lower-cased copy, so "A.ZQE" is an item file too.
  return lower.GetLength() >= 4 && lower.Right(4) == ".zqe";
}

// A count read from a file is believed only when that many items of at least
// `itemBytes` each can still follow.
void CheckCount(CArchive& ar, DWORD count, ULONGLONG itemBytes) {
  // The product is formed in 64 bits: 0x40000000 items of 4 bytes give 0x100000000 instead of
  // wrapping to 0. Callers check before they allocate or skip, so a damaged count throws early.
  if ((ULONGLONG)count * itemBytes > ar.Remaining()) ar.ThrowException(CArchiveException::endOfFile);
}

void SkipBytes(CArchive& ar, ULONGLONG count) {
  BYTE buffer[256];
  while (count > 0) {
    // Works in pieces of at most 256 bytes: 600 bytes are read as 256, 256 and 88.
    const UINT n = (UINT)std::min<ULONGLONG>(count, sizeof buffer);
    ar.ReadExact(buffer, n);
    count -= n;
  }
}

void PlaceGuiAtOrigin(CInstModuleGui* gui) {
  if (!gui) return;
  gui->SetEdgeFlags(false, 2 | 8 | 1 | 4, false);
  const CRectF area = gui->GetArea();
  gui->SetArea(false, CRectF{0, 0, area.w, area.h});
}

}  // namespace

CInstCustom* CopyModuleForToolbox(CInstCustom* module, CInstCustom* parent) {
  CInst* copy = CloneComponent(module, parent);
  auto* custom = dynamic_cast<CInstCustom*>(copy);
  if (!custom) {
    // A clone of another type is deleted here, because the null result leaves the caller no way to
    // reach it.
    if (copy) DeleteComponent(copy);
    return nullptr;
  }
  PlaceGuiAtOrigin(custom->GetFrontPanelGuiInst());
  PlaceGuiAtOrigin(custom->GetPropertiesGuiInst());
  return custom;
}

CToolboxModule::CToolboxModule() = default;

CToolboxModule::CToolboxModule(const CString& name, CInstCustom* module) : m_name(name) {
  if (!module) return;
  // Shared pools are off while the prototype is copied and initialised; the scope restores the
  // switch on each way out.
  CSwitchScope pools(CInst::s_useSharedPools, false);
  m_module = CopyModuleForToolbox(module, nullptr);
  if (!m_module) return;
  // Passes target minus current coordinates, the same form as in Instantiate, here with a target
  // of 0.
  m_module->SetPosition(CPointF{-(float)m_module->GetX(), -(float)m_module->GetY()});
  m_module->RelinkWirelessOutputs();
  m_module->Initialise();
}

CToolboxModule::~CToolboxModule() { DeleteModule(); }

void CToolboxModule::DeleteModule() {
  if (m_module) DeleteComponent(m_module);
  m_module = nullptr;
}

bool CToolboxModule::Load(const CModuleLocation& location, bool headerOnly, uint16_t& version) {
  version = 0;
  // A refused call returns before m_location is replaced. Past this check the new location stays,
  // even when opening or reading fails.
  if (location.m_kind == MODULE_FOLDER_NONE || m_loadFailed) return false;
  m_location = location;
  const bool zqe = IsItemFile(location.m_fileName);
  // An item file has no header to read.
  if (zqe && headerOnly) return false;
  CFile file;
  if (!file.Open(location.GetFullPath().GetString(), kReadFlags)) return false;
  return LoadFrom(file, zqe, headerOnly, version);
}

bool CToolboxModule::LoadFrom(CFile& file, bool zqe, bool headerOnly, uint16_t& version) {
  if (m_loadFailed || (zqe && headerOnly)) return false;
  bool read = false;
  try {
    CArchive ar(&file, CArchive::load);
    read = ReadFile(ar, zqe, headerOnly, version);
  } catch (...) {
    // A module file is outside input: a damaged one is a failed load, never an error
    // that leaves the editor.
    DeleteModule();
    // m_loadFailed is not set here, so a damaged file may be tried again, unlike one with a
    // refused version.
    return false;
  }
  if (!read) return false;
  if (m_module) {
    m_module->Initialise();
    m_module->RelinkWirelessOutputs();
    m_module->Initialise();
  }
  GatherInfo(false);
  return true;
}

bool CToolboxModule::ReadFile(CArchive& ar, bool zqe, bool headerOnly, uint16_t& version) {
  // The old prototype goes first, so a failure further down cannot leave the entry with a module
  // from another file.
  DeleteModule();
  // An item file has a DWORD ahead of its version; a module file begins with the version.
  if (zqe) {
    DWORD ignored = 0;
    ar >> ignored >> version;
  } else {
    ar >> version;
  }
  if (version < kOldestVersion || version > kNewestVersion) {
    // Nothing in this class resets the flag, so the refusal lasts as long as the entry.
    m_loadFailed = true;
    return false;
  }
  if (!zqe) {
    CString name;
    ar >> name;
    m_name = name.IsEmpty() ? CString("Unnamed Module") : name;
    DWORD pictureLength = 0;
    ar >> pictureLength;
    CheckCount(ar, pictureLength, 1);
    // A picture stored in the file is passed over unread; WriteFile stores a length of 0 here.
    SkipBytes(ar, pictureLength);
    DWORD count = 0;
    ar >> count;
    CheckCount(ar, count, 4);
    std::vector<int> types(count);
    for (int& type : types) {
      ar >> type;
      // Below version 146 types above 5 are numbered one higher: a stored 7 becomes 6, while 5
      // stays 5.
      if (version < 146 && type > 5) --type;
    }
    // Assigned after the whole list is read, so an error inside the loop leaves the previous types
    // in place.
    m_connectorTypes = std::move(types);
    BYTE flag = 0;
    ar >> flag;
    if (version < 156) SkipBytes(ar, 2);
    ar >> m_toolTipText;
    CString oldTag;
    if (version >= 91) ar >> oldTag;
    // The reserved field depends on the version: two bytes from 115, one byte for 100 to 114, none
    // below.
    if (version >= 115) {
      WORD reserved;
      ar >> reserved;
    } else if (version >= 100) {
      BYTE reserved;
      ar >> reserved;
    }
    if (version >= 122) {
      BYTE frontPanel = 0;
      ar >> frontPanel;
      m_hasFrontPanel = frontPanel != 0;
    }
    // Older files carry no size; the members then keep their values, initially -1, which makes
    // GatherInfo measure the module.
    if (version >= 123) ar >> m_width >> m_height;
    std::vector<CString> tags;
    if (version >= 130) {
      DWORD tagCount = 0;
      ar >> tagCount;
      CheckCount(ar, tagCount, 1);
      tags.resize(tagCount);
      for (CString& tag : tags) ar >> tag;
    } else if (!oldTag.IsEmpty()) {
      tags.push_back(oldTag);
    }
    // Tags are taken from the file on the first read only, so a reload after Unload keeps what
    // SetTags has put in since.
    if (m_firstLoad) m_tags = std::move(tags);
    m_firstLoad = false;
    if (headerOnly) return true;
  }
  CInst* read = ReadComponent(ar, version, nullptr);
  m_module = dynamic_cast<CInstCustom*>(read);
  if (!m_module) {
    if (read) DeleteComponent(read);
    return false;
  }
  return true;
}

void CToolboxModule::WriteFile(CArchive& ar) {
  // The field order must match what ReadFile expects for kNewestVersion, including the zero
  // picture length, the empty old tag and the reserved WORD. m_module must not be null;
  // SaveToBytes checks that.
  ar << (WORD)kNewestVersion << m_name << (DWORD)0 << (DWORD)m_connectorTypes.size();
  for (int type : m_connectorTypes) ar << type;
  ar << (BYTE)1 << m_toolTipText << CString() << (WORD)0 << (BYTE)(m_hasFrontPanel ? 1 : 0) << m_width << m_height;
  ar << (DWORD)m_tags.size();
  for (const CString& tag : m_tags) ar << tag;
  CSwitchScope pools(CInst::s_useSharedPools, false);
  m_module->Save(ar);
}

std::vector<BYTE> CToolboxModule::SaveToBytes() {
  if (!m_module) return {};
  CMemFile memory;
  CArchive ar(&memory, CArchive::store);
  WriteFile(ar);
  return memory.Data();
}

bool CToolboxModule::Save(const CModuleLocation& location) {
  uint16_t version = 0;
  // A missing prototype is loaded from the entry's own file, not from the location about to be
  // written.
  if (!m_module && !Load(m_location, false, version)) return false;
  std::vector<BYTE> bytes;
  // All bytes are built in memory before the target is removed, so an error while serialising
  // leaves an existing file untouched.
  try {
    bytes = SaveToBytes();
  } catch (...) {
    return false;
  }
  if (bytes.empty()) return false;
  const CString path = location.GetFullPath();
  if (path.IsEmpty()) return false;
  std::remove(OsPathOf(path).c_str());
  CreateFolderPath(GetFolderPart(path));
  CFile file;
  if (!file.Open(path.GetString(), kWriteFlags)) return false;
  try {
    file.Write(bytes.data(), (UINT)bytes.size());
    file.Close();
  } catch (...) {
    return false;
  }
  m_location = location;
  return true;
}

void CToolboxModule::GatherInfo(bool force) {
  if (m_infoGathered && !force) return;
  uint16_t version = 0;
  // Load reaches GatherInfo again through LoadFrom, but with m_module set by then, so the nested
  // call does not load a second time.
  if (!m_module && !Load(m_location, false, version)) return;
  if (!m_module) return;
  m_connectorTypes.clear();
  for (int i = 0; i < m_module->GetInputCount(); ++i)
    if (CConnectorIn* in = m_module->GetInput(i)) m_connectorTypes.push_back(in->GetType());
  for (int o = 0; o < m_module->GetOutputCount(); ++o)
    if (CConnectorOut* out = m_module->GetOutput(o)) m_connectorTypes.push_back(out->GetType());
  m_toolTipText = m_module->GetToolTipText();
  m_hasFrontPanel = m_module->HasFrontPanelGui();
  // A size from the file or an earlier measurement is kept, even with force.
  if (m_width < 0 || m_height < 0) {
    const CRectF r = m_module->GetRect(1.0f);
    m_width = r.w;
    m_height = r.h;
  }
  m_infoGathered = true;
}

bool CToolboxModule::RenderPicture(float w, float h) {
  // A request of 100 × 60 gives a 110 × 70 bitmap, with the bodies fitted into 100 × 60 starting
  // at (5, 5).
  const int width = (int)std::lround(w) + 10, height = (int)std::lround(h) + 10;
  bool changed = false;
  if (m_picture && ((int)m_picture->GetWidth() != width || (int)m_picture->GetHeight() != height)) {
    m_picture.reset();
    changed = true;
  }
  if (m_picture) return changed;
  uint16_t version = 0;
  if (!m_module && !Load(m_location, false, version)) return changed;
  // 10 or less means that the requested side rounded to zero or below, so there is nothing to
  // draw.
  if (!m_module || width <= 10 || height <= 10) return changed;
  GatherInfo(false);
  auto picture = std::make_unique<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppPARGB);
  {
    Gdiplus::Graphics graphics(picture.get());
    CSwitchScope pins(CInst::s_drawConnectors, false);
    CSwitchScope labels(CInst::s_drawLabels, false);
    m_module->DrawFitted(graphics.Native(), CRectF{5, 5, (float)width - 10, (float)height - 10}, 3);
  }
  m_picture = std::move(picture);
  return true;
}

void CToolboxModule::DrawPicture(Gdiplus::Graphics* graphics, const Gdiplus::RectF& rect) {
  RenderPicture(rect.Width, rect.Height);
  // The shift by 5 cancels the bitmap's margin, so the body area begins exactly at the rectangle's
  // corner.
  if (graphics && m_picture) graphics->DrawImage(m_picture.get(), rect.X - 5, rect.Y - 5);
}

CInstCustom* CToolboxModule::Instantiate(CInstCustom* parent, float x, float y, float gridStep) {
  uint16_t version = 0;
  if (!m_module) Load(m_location, false, version);
  // Written as !(gridStep > 0) so that NaN is refused along with zero and negative steps, before
  // the divisions below.
  if (!m_module || !parent || !(gridStep > 0)) return nullptr;
  CLoadingScope loading(parent->GetEngine());
  CInstCustom* copy = CopyModuleForToolbox(m_module, parent);
  if (!copy) return nullptr;
  // Pixels become whole grid steps: x = 47 with a step of 10 gives round(4.7) = 5.
  const float gx = std::round(x / gridStep), gy = std::round(y / gridStep);
  copy->SetPosition(CPointF{gx - (float)copy->GetX(), gy - (float)copy->GetY()});
  copy->RelinkWirelessOutputs();
  return copy;
}

CInst* CToolboxModule::CreateModule(CInstCustom* target, const CPointF& position, float gridStep) {
  return Instantiate(target, position.x, position.y, gridStep);
}

// Pointers obtained from GetModule are dangling after this unless the entry is in use.
void CToolboxModule::Unload() {
  if (!m_inUse) DeleteModule();
}

bool CToolboxModule::AcceptsConnectorType(int type) const { return ModuleConnectorsAccept(m_connectorTypes, type); }

float CToolboxModule::GetWidth(float scale) {
  // If loading fails the width stays -1 and the result is negative, which GetToolboxItemPicture
  // treats as no picture.
  if (m_width < 0) GatherInfo(false);
  return m_width * scale;
}

float CToolboxModule::GetHeight(float scale) {
  if (m_height < 0) GatherInfo(false);
  return m_height * scale;
}
