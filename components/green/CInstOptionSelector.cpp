#include "components/green/CInstOptionSelector.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/root/CSynth.h"
#include "platform/archive.h"

CInstOptionSelector::CInstOptionSelector(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

void CInstOptionSelector::Select(int index, bool) {
  if (m_singleSelect) {
    m_selectedIndex = index;
    return;
  }
  if (index < 0) return;
  if ((size_t)index >= m_selectedFlags.size()) m_selectedFlags.resize((size_t)index + 1, 0);
  m_selectedFlags[(size_t)index] = 1;
}

void CInstOptionSelector::Deselect(int index) {
  if (m_singleSelect) {
    m_selectedIndex = -1;
    return;
  }
  if (index < 0 || (size_t)index >= m_selectedFlags.size()) throw std::invalid_argument("option index");
  m_selectedFlags[(size_t)index] = 0;
}

float CInstOptionSelector::GetBodyHeight() {
  return m_options.size() < 2 ? 5.0f : 2.0f * (float)m_options.size() + 3.0f;
}

bool CInstOptionSelector::IsSelected(int index) const {
  if (m_singleSelect) return index == m_selectedIndex;
  if (index < 0) throw std::invalid_argument("option index");
  return (size_t)index < m_selectedFlags.size() && m_selectedFlags[(size_t)index];
}

int CInstOptionSelector::GetSelectedCount() const {
  if (m_singleSelect) return m_selectedIndex >= 0 ? 1 : 0;
  int n = 0;
  for (BYTE f : m_selectedFlags) n += f ? 1 : 0;
  return n;
}

int CInstOptionSelector::GetSelectedIndex() const {
  if (m_singleSelect) return m_selectedIndex;
  for (size_t i = 0; i < m_selectedFlags.size(); ++i)
    if (m_selectedFlags[i]) return (int)i;
  return -1;
}

void CInstOptionSelector::ToggleOption(int index) {
  if (IsSelected(index))
    Deselect(index);
  else if (!IsOptionUnavailable(index))
    Select(index, true);
}

void CInstOptionSelector::SetSelectedSilently(int index) { CInstOptionSelector::Select(index, false); }

void CInstOptionSelector::ReapplySelection() {
  if (m_singleSelect) {
    const int index = m_selectedIndex;
    if (index < 0) return;
    m_selectedIndex = -1;
    ToggleOption(index);
    return;
  }
  std::vector<BYTE> stored;
  stored.swap(m_selectedFlags);
  for (size_t i = 0; i < stored.size(); ++i)
    if (stored[i]) ToggleOption((int)i);
}

void CInstOptionSelector::InvalidateBody() {
  if (m_engine) m_engine->InvalidateViewArea(this, nullptr, false);
}

void CInstOptionSelector::LoadData(CArchive& ar, int version) {
  if (version < 13) return;
  float width = 0, height = 0;
  ar >> width >> height;
  std::vector<int> indices;
  if (m_singleSelect) {
    int32_t index = -1;
    ar >> index;
    if (index >= 0) indices.push_back(index);
  } else {
    int32_t count = 0;
    ar >> count;
    for (int32_t i = 0; i < count; ++i) {
      int32_t index = 0;
      ar >> index;
      indices.push_back(index);
    }
  }
  for (int index : indices)
    if (!IsOptionUnavailable(index)) Select(index, false);
  m_storedHeight = height;
  // The stored width as the body's resize rule takes it: whole units, at least 6.
  m_bodyWidth = std::max(6.0f, std::round(width));
}

void CInstOptionSelector::SaveData(CArchive& ar) {
  ar << m_bodyWidth << m_storedHeight;
  if (m_singleSelect) {
    ar << (int32_t)m_selectedIndex;
    return;
  }
  ar << (int32_t)GetSelectedCount();
  for (size_t i = 0; i < m_selectedFlags.size(); ++i)
    if (m_selectedFlags[i]) ar << (int32_t)i;
}
