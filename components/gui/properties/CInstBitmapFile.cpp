#include "components/gui/properties/CInstBitmapFile.h"

#include <new>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/TypeTexts.h"
#include "components/gui/properties/PropertyControl.h"
#include "drawing/PictureRecords.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/archive.h"
#include "platform/clipboard.h"
#include "window/CSchematicWnd.h"

using Gdiplus::Bitmap;

namespace {

constexpr int kNameId = 20530, kDescriptionId = 20531;
constexpr int kControlModule = 4008;
// Files from before these versions lack the property data and the pooled byte.
constexpr int kPropertyVersion = 160, kPooledVersion = 79;
// A pasted picture larger than this is refused before it is decoded.
constexpr long kMaxClipboardBytes = 64L << 20;

}  // namespace

CInst* CInstBitmapFile::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstBitmapFile(typeId, parent, position);
}

CInstBitmapFile::CInstBitmapFile(int typeId, CInstCustom* parent, const float* position)
    : CInstProperty((uint16_t)typeId, parent, position) {
  // Registered once for its whole life, whether or not it shows in the panel.
  RegisterWithParent();
}

CInstBitmapFile::~CInstBitmapFile() { Drop(); }

CString CInstBitmapFile::GetName() { return LoadTypeText(kNameId); }
CString CInstBitmapFile::GetDescription() { return LoadTypeText(kDescriptionId); }

CBitmapPool& CInstBitmapFile::Pool() const { return m_engine ? m_engine->GetBitmapPool() : GetGlobalBitmapPool(); }

void CInstBitmapFile::Drop() {
  if (m_entry) Pool().Release(m_entry);
  m_entry = nullptr;
  m_own.reset();
}

void CInstBitmapFile::Send() {
  const int stamp = NextStamp();
  for (int out : {OUT_BITMAP, OUT_WIDTH, OUT_HEIGHT})
    if (CConnectorOut* pin = GetOutput(out)) pin->L2R_TriggerId(stamp);
}

// ---- setting the picture ----

CPoolBitmap* CInstBitmapFile::LoadFile(const CString& path) {
  Drop();
  m_entry = Pool().AddFile(path);
  // A file the decoders refuse makes an entry without a picture: that is no bitmap.
  if (m_entry && !m_entry->GetDrawing()) {
    Pool().Release(m_entry);
    m_entry = nullptr;
  }
  if (m_entry) Send();
  return m_entry;
}

void CInstBitmapFile::SetFromBitmap(Bitmap* bitmap) {
  Drop();
  if (!bitmap) return;
  if (!bitmap->Native()) {
    delete bitmap;
    return;
  }
  m_entry = Pool().AddEntry(new CPoolBitmap(bitmap));
  if (m_entry) Send();
}

const Bitmap* CInstBitmapFile::TakePictureFile(const CString& path) {
  const CPoolBitmap* entry = LoadFile(path);
  return entry ? entry->GetDrawing() : nullptr;
}

const Bitmap* CInstBitmapFile::TakePicture(Bitmap* bitmap) {
  SetFromBitmap(bitmap);
  return m_entry ? m_entry->GetDrawing() : nullptr;
}

void CInstBitmapFile::PasteFromClipboard() {
  CSchematicWnd* window = m_engine ? m_engine->GetWindowState().m_schematicWnd : nullptr;
  std::vector<unsigned char> bytes;
  if (!window || !qm::GetClipboardImage(window, kMaxClipboardBytes, bytes)) return;
  if (Bitmap* picture = DecodeBitmap(bytes.data(), bytes.size())) SetFromBitmap(picture);
}

void CInstBitmapFile::L2R_TriggerId(int stamp, int in) {
  switch (in) {
    case IN_LOAD: {
      CConnectorIn* pin = GetInput(IN_PATH);
      LoadFile(pin ? pin->R2L_GetString(stamp) : CString());
      break;
    }
    case IN_PASTE:
      PasteFromClipboard();
      break;
    case IN_CLEAR:
      Drop();
      Send();
      break;
    default:
      break;
  }
  if (m_isProperty && m_layout) m_layout->L2R_TriggerId(NextStamp(), 1);
}

// ---- the property panel ----

void CInstBitmapFile::ToggleProperty() {
  if (!m_isProperty) {
    if (!m_layout) CreateLayout();
    if (!m_layout->GetModule()) CreatePropertyControl();
    m_layout->L2R_TriggerId(NextStamp(), 1);
  }
  m_isProperty = !m_isProperty;
  RematchPropertyLinks();
}

void CInstBitmapFile::CreatePropertyControl() {
  qm::gui::AttachControlModule(m_layout.get(), m_engine, kControlModule);
}

void CInstBitmapFile::PropertyChanged(int stamp, int) {
  if (!m_layout) return;
  CInstCustom* panel = m_layout->GetModule();
  const CPoolBitmap* given = panel ? panel->R2L_GetBitmap(stamp, 0) : nullptr;
  // The new entry is taken before the old one goes, so that a panel showing this
  // very picture never sees it freed under it.
  CPoolBitmap* next = nullptr;
  if (Bitmap* copy = given ? CopyBitmap(given->GetDrawing()) : nullptr) {
    next = Pool().AddBitmap(copy);
    if (!next || next->GetDrawing() != copy) delete copy;  // an equal entry kept its own
  }
  Drop();
  m_entry = next;
  Send();
}

// ---- values ----

CPoolBitmap* CInstBitmapFile::R2L_GetBitmap(int, int out) { return out == OUT_BITMAP ? Shown() : nullptr; }

int CInstBitmapFile::R2L_GetInt(int, int out) {
  const CPoolBitmap* shown = Shown();
  if (!shown) return 0;
  return out == OUT_WIDTH ? shown->m_pixelWidth : out == OUT_HEIGHT ? shown->m_pixelHeight : 0;
}

Bitmap* CInstBitmapFile::GetWritableBitmap(int out) {
  if (out != OUT_BITMAP) return nullptr;
  if (!m_own && m_entry && m_entry->GetDrawing()) {
    m_own.reset(HoldBitmap(CopyBitmap(m_entry->GetDrawing())));
    Pool().Release(m_entry);
    m_entry = nullptr;
  }
  return m_own ? m_own->GetDrawing() : nullptr;
}

// ---- moving out of the engine and back ----

void CInstBitmapFile::Detach(CInst* context) {
  CInstProperty::Detach(context);
  if (!m_engine || !m_entry) return;
  m_poolIndex = Pool().IndexOf(m_entry);
  // Outside the authoring mode the pool deletes an entry at its last release, and the
  // position would then name another picture.
  if (Pool().Release(m_entry) && GetRunMode() != RUNMODE_AUTHORING) m_poolIndex = -1;
  m_entry = nullptr;
}

void CInstBitmapFile::Attach(CInst* context) {
  CInstProperty::Attach(context);
  if (!m_engine || m_poolIndex < 0) return;
  if (!m_entry) m_entry = Pool().GetAt(m_poolIndex);
  m_poolIndex = -1;
}

// ---- the record ----

void CInstBitmapFile::LoadData(CArchive& ar, int version) {
  Drop();
  if (version >= kPropertyVersion) CInstProperty::LoadData(ar, version);
  BYTE pooled = 0;
  if (version >= kPooledVersion) ar >> pooled;
  if (pooled) {
    // An index outside the pool (a corrupt or foreign record) gives no bitmap.
    const int index = ReadInt32(ar);
    if (index >= 0) m_entry = Pool().GetAt(index);
    return;
  }
  const int count = ReadInt32(ar);
  CheckStoredCount(ar, count, 1);
  if (count == 0) return;
  std::vector<BYTE> bytes((size_t)count);
  ar.ReadExact(bytes.data(), (UINT)count);
  CPoolBitmap* entry = CPoolBitmap::FromStoredBytes(bytes.data(), bytes.size());
  if (!entry->GetDrawing()) {
    delete entry;
    return;
  }
  m_entry = Pool().AddEntry(entry);
}

void CInstBitmapFile::SaveData(CArchive& ar) {
  CInstProperty::SaveData(ar);
  // A picture of the component's own is in no pool: it goes as PNG bytes.
  if (m_engine && SaveBitmapsByPoolIndex() && !m_own) {
    WriteByte(ar, 1);
    WriteInt32(ar, m_poolIndex >= 0 ? m_poolIndex : m_entry ? Pool().IndexOf(m_entry) : -1);
    return;
  }
  WriteByte(ar, 0);
  const Gdiplus::Image* source = m_own ? m_own->GetDrawing() : m_entry ? m_entry->GetStored() : nullptr;
  WriteImage(ar, source, "image/png");
}
