#include "engine/modules/CModuleWiring.h"

namespace {

constexpr uint8_t kAllAnchors = 0xF;
constexpr uint8_t kRelativeAreaFollows = 0x10;
constexpr uint8_t kFrameless = 0x10;
constexpr int16_t kOrderOffsetWhileEditing = 10000;

void RequireBytes(CArchive& ar, unsigned long long count, unsigned long long size) {
  // A count the data cannot hold is rejected before anything is allocated for it.
  if (size && count > ar.Remaining() / size) ar.ThrowException(CArchiveException::endOfFile);
}

}  // namespace

CModuleGuiRecord::CModuleGuiRecord(bool properties)
    : properties(properties), outerWidth(properties ? 20.0f : 6.0f), outerHeight(properties ? 8.0f : 3.0f) {}

void CModuleGuiRecord::Load(CArchive& ar, int fileVersion) {
  const int version = (int16_t)fileVersion;
  ar >> viewX >> viewY;
  if (version >= 155) {
    ar >> outerWidth >> outerHeight;
    BYTE edges;
    ar >> edges;
    stretch = edges & 0xF;
    hasRelativeArea = (edges & kRelativeAreaFollows) != 0;
    if (hasRelativeArea) ar >> relativeArea[0] >> relativeArea[1] >> relativeArea[2] >> relativeArea[3];
  } else {
    int w, h;
    ar >> w >> h;
    outerWidth = (float)w;
    outerHeight = (float)h;
  }
  BYTE layout;
  ar >> layout;
  anchors = layout & 0xF;
  frameless = (layout & kFrameless) != 0;
  if (anchors != kAllAnchors) {
    ar >> innerX >> innerY >> innerWidth >> innerHeight;
  } else if (frameless && !properties) {
    // Anchored on all edges the inner area follows from the frame and the outer size.
    innerX = -1;
    innerY = 0;
    innerWidth = outerWidth;
    innerHeight = outerHeight;
  } else {
    innerWidth = outerWidth - 4;
    innerHeight = outerHeight - 2;
  }
  BYTE show;
  ar >> show;
  showInParent = show != 0;
}

void CModuleGuiRecord::Save(CArchive& ar) const {
  ar << viewX << viewY << outerWidth << outerHeight;
  ar << (BYTE)((stretch & 0xF) | (hasRelativeArea ? kRelativeAreaFollows : 0));
  if (hasRelativeArea) ar << relativeArea[0] << relativeArea[1] << relativeArea[2] << relativeArea[3];
  // A properties panel is always framed.
  ar << (BYTE)((anchors & 0xF) | (frameless && !properties ? kFrameless : 0));
  if ((anchors & 0xF) != kAllAnchors) ar << innerX << innerY << innerWidth << innerHeight;
  ar << (BYTE)(showInParent ? 1 : 0);
}

void CWirelessOutRecord::Load(CArchive& ar, int fileVersion) {
  const int version = (int16_t)fileVersion;
  BYTE flags;
  ar >> pinType >> flags;
  typeFlags = version < 60 ? (flags ? 1 : 0) : flags;
  paths.clear();
  if (version <= 100) return;
  int count;
  ar >> count;
  if (count < 0) ar.ThrowException(CArchiveException::endOfFile);
  RequireBytes(ar, (unsigned)count, 4);
  for (int i = 0; i < count; ++i) {
    int length;
    ar >> length;
    if (length < 0) ar.ThrowException(CArchiveException::endOfFile);
    RequireBytes(ar, (unsigned)length, 4);
    std::vector<int> path((size_t)length);
    for (int& index : path) ar >> index;
    if (length > 0) paths.push_back(std::move(path));
  }
}

void CWirelessOutRecord::Save(CArchive& ar) const {
  ar << pinType << (BYTE)typeFlags << (int)paths.size();
  for (const std::vector<int>& path : paths) {
    ar << (int)path.size();
    for (int index : path) ar << index;
  }
}

// ---- front panel ----

void CFrontPanelWiring::SetEnabled(bool on) {
  m_enabled = on;
  m_displaced = false;
}

void CFrontPanelWiring::SwitchOffForGui() {
  if (!m_enabled) return;
  m_enabled = false;
  m_displaced = true;
}

void CFrontPanelWiring::Load(CArchive& ar, int fileVersion, bool addOrderOffset) {
  const int version = (int16_t)fileVersion;
  m_gui.Load(ar, version);
  if (version >= 61) {
    short order;
    ar >> order;
    m_wirelessInOrder = order;
  }
  if (addOrderOffset) m_wirelessInOrder = (int16_t)(m_wirelessInOrder + kOrderOffsetWhileEditing);
  if (version >= 101) m_wirelessOut.Load(ar, version);
}

void CFrontPanelWiring::Save(CArchive& ar) const {
  m_gui.Save(ar);
  ar << (short)m_wirelessInOrder;
  m_wirelessOut.Save(ar);
}

// ---- properties ----

void CPropertiesWiring::SetEnabled(bool on) {
  m_enabled = on;
  m_displaced = false;
}

void CPropertiesWiring::SwitchOffForGui() {
  if (!m_enabled) return;
  m_enabled = false;
  m_displaced = true;
}

void CPropertiesWiring::Load(CArchive& ar, int fileVersion) {
  const int version = (int16_t)fileVersion;
  m_gui.Load(ar, version);
  if (version >= 101) m_wirelessOut.Load(ar, version);
}

void CPropertiesWiring::Save(CArchive& ar) const {
  m_gui.Save(ar);
  m_wirelessOut.Save(ar);
}
