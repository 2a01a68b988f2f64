/*
 * Keeps a list of options with a selected index and answers the outputs' pulls from them. In the
 * index selector a trigger rebuilds the list through RefreshOptions, whose m_changed result
 * decides whether anything is sent on to the outputs and the panel layout. A pick on the body
 * arrives through Select and a pick in the panel through PropertyChanged, which pulls the index
 * from the panel's module. The settings selector has a fixed list and works out its value afresh
 * at each pull.
 */
#include "components/green/routing/OptionSelectors.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "base/SplitByTokens.h"
#include "base/TextHelpers.h"
#include "catalogue/CInstTypeDef.h"
#include "catalogue/PrimitiveGraphics.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "engine/wireless/CInstWirelessOut.h"

namespace {
// Atomic because the function may be installed on one thread while Value reads it on another.
std::atomic<DriverFrameSizesFn> s_driverFrameSizes{nullptr};
}  // namespace

void SetDriverFrameSizesSource(DriverFrameSizesFn fn) { s_driverFrameSizes.store(fn); }

// ---- index selector ----

CInst* CInstIndexSelector::Create(int typeId, CInstCustom* parent, const float* position) {
  // Gives null when memory runs out, so a caller has to check the result.
  return new (std::nothrow) CInstIndexSelector(typeId, parent, position);
}

// RefreshOptions reads inputs 0 to 2, so the base constructor must have made them by now.
// Initialise reads them once more later, when the links of a loaded module can supply the text.
CInstIndexSelector::CInstIndexSelector(int typeId, CInstCustom* parent, const float* position)
    : CInstOptionSelector(typeId, parent, position) {
  m_textIndent = 0.5f;
  RefreshOptions();
  AddToInitAfterLoad();
}

CInstIndexSelector::~CInstIndexSelector() = default;

void CInstIndexSelector::RefreshOptions() {
  const CString text = GetInput(0)->R2L_GetString(NextStamp());
  // Only a sorted list keeps its text: an unsorted one is read afresh each time and
  // counts as a change, an empty text included.
  const bool changed = !m_textKept || text != m_lastOptionsText;
  if (changed) {
    m_options.clear();
    SplitByTokens(text, m_options, {",", "\r\n", "\n"}, true, false);
    m_textKept = GetInput(1)->R2L_GetBoolean(NextStamp());
    if (m_textKept) {
      std::sort(m_options.begin(), m_options.end(),
                [](const CString& a, const CString& b) { return std::strcmp(a.GetString(), b.GetString()) < 0; });
      m_lastOptionsText = text;
    }
  }
  // Taken before the index is corrected, so that both a correction and a match by name below count
  // as a change. With "a,b,c" and index 2, a new text "a,b" makes 2 >= 2 and the index falls back
  // to 0.
  const int previous = m_selectedIndex;
  if (m_options.empty())
    m_selectedIndex = -1;
  else if (m_selectedIndex >= (int)m_options.size() || m_selectedIndex < 0)
    SetSelectedSilently(0);
  // A linked input 2 overrides the index by name: if it holds "b" in the list "a,b", index 0
  // becomes 1. An empty or unknown name leaves the index alone, and among duplicates the first is
  // taken unless the selected option already has that text.
  if (GetInput(2)->GetLinkCount() > 0) {
    const CString wanted = GetInput(2)->R2L_GetString(NextStamp());
    // The test for a negative index has to come first, as an empty list has no element to compare.
    const bool differs = m_selectedIndex < 0 || m_options[(size_t)m_selectedIndex] != wanted;
    if (!wanted.IsEmpty() && differs) {
      auto found = std::find(m_options.begin(), m_options.end(), wanted);
      if (found != m_options.end()) m_selectedIndex = (int)(found - m_options.begin());
    }
  }
  m_changed = changed || m_selectedIndex != previous;
}

void CInstIndexSelector::Initialise() { RefreshOptions(); }

float CInstIndexSelector::GetBodyHeight() {
  return std::max(2.0f * (float)GetInputCount() + 3.0f, CInstOptionSelector::GetBodyHeight());
}

// No selection (-1) reads as 0, the same answer as the first option.
int CInstIndexSelector::R2L_GetInt(int, int out) {
  return out == 0 && m_selectedIndex >= 0 ? m_selectedIndex : 0;
}

CString CInstIndexSelector::R2L_GetString(int, int out) {
  if (out == 1) return m_selectedIndex >= 0 && m_selectedIndex < (int)m_options.size() ? m_options[(size_t)m_selectedIndex] : CString();
  // The property control asks pin 2 for the whole list.
  if (out == 2 && m_propertyMode) {
    CString joined;
    JoinStrings(m_options, joined, ",", true);
    return joined;
  }
  return CString();
}

// Each send gets a stamp of its own, and nothing is sent outside property mode.
void CInstIndexSelector::TriggerLayout(int first, int second) {
  if (!m_propertyMode || !m_layout) return;
  m_layout->L2R_TriggerId(NextStamp(), first);
  m_layout->L2R_TriggerId(NextStamp(), second);
}

// Stops a trigger that altered neither the list nor the index. An unsorted list counts as changed
// on each refresh, so its triggers are always passed on.
void CInstIndexSelector::L2R_TriggerId(int stamp, int in) {
  RefreshOptions();
  if (!m_changed) return;
  m_changed = false;
  if (m_engine && m_engine->GetCurrentModule() == m_parent) {
    if (in == 0)
      m_engine->InvalidateInst(nullptr, nullptr, 1);
    else
      m_engine->InvalidateInst(this, nullptr, 0);
  }
  GetOutput(0)->L2R_TriggerId(stamp);
  GetOutput(1)->L2R_TriggerId(stamp);
  if (m_propertyMode && m_layout) {
    m_layout->L2R_TriggerId(stamp, 3);
    m_layout->L2R_TriggerId(stamp, 1);
  }
}

// The panel layout is told even when notify is false; notify governs just the two output triggers
// here.
void CInstIndexSelector::Select(int index, bool notify) {
  CInstOptionSelector::Select(index, notify);
  const int stamp = NextStamp();
  if (notify) {
    GetOutput(0)->L2R_TriggerId(stamp);
    GetOutput(1)->L2R_TriggerId(stamp);
  }
  if (m_propertyMode && m_layout) m_layout->L2R_TriggerId(stamp, 1);
}

// ---- the properties panel ----

void CInstIndexSelector::CreatePropertyLayout() {
  if (!m_layout) m_layout = std::make_unique<CPropertyPanelLayout>(this);
}

// Needs CreatePropertyLayout to have run, and does nothing if a module is already loaded. The
// unique_ptr owns the module until it is filled, then release() hands the raw pointer to the
// layout.
void CInstIndexSelector::LoadPropertyModule() {
  if (!m_layout || m_layout->GetModule()) return;
  const float at[2] = {0, 0};
  auto module = std::make_unique<CInstCustom>(1, nullptr, at, m_engine);
  module->LoadBuiltInModule(kDropListModule);
  m_layout->SetModule(module.release());
}

// The layout and its module must exist before registering with the parent. Switching off keeps
// both, so switching on again reuses them.
void CInstIndexSelector::ToggleProperty() {
  if (m_propertyMode) {
    UnregisterFromParent();
  } else {
    CreatePropertyLayout();
    LoadPropertyModule();
    RegisterWithParent();
  }
  m_propertyMode = !m_propertyMode;
  // Must follow the flip of m_propertyMode, since TriggerLayout returns at once while the flag is
  // false.
  if (m_propertyMode) TriggerLayout(3, 1);
  RelinkPropertyWireless();
}

void CInstIndexSelector::CreatePropertyControl() { LoadPropertyModule(); }

// The layout lets go of the module before the delete, so it is not left with a dangling pointer.
// m_keepModule blocks the whole step.
void CInstIndexSelector::DestroyPropertyControl() {
  if (!m_layout || m_layout->m_keepModule) return;
  CInstCustom* module = m_layout->GetModule();
  m_layout->SetModule(nullptr);
  delete module;
}

void CInstIndexSelector::UpdatePropertyControl() {
  if (!m_propertyMode || !m_engine || !m_layout) return;
  for (int pin : {0, 3, 1}) m_layout->L2R_TriggerId(NextStamp(), pin);
}

void CInstIndexSelector::SetData(CStateData* data) {
  if (data) TriggerLayout(3, 1);
}

// Ignores the value passed in and pulls the index from output 0 of the panel's module; without a
// module the current index is set again. The outputs fire either way, but no trigger goes back to
// the layout from here.
void CInstIndexSelector::PropertyChanged(int stamp, int) {
  if (!m_layout) return;
  SetSelectedSilently(m_layout->GetModule() ? m_layout->GetModule()->R2L_GetInt(stamp, 0) : m_selectedIndex);
  GetOutput(0)->L2R_TriggerId(stamp);
  GetOutput(1)->L2R_TriggerId(stamp);
  if (m_engine && m_engine->GetCurrentModule() == m_parent) InvalidateBody();
}

// Has the parent's "Properties" view outputs look for their partners again, which is needed
// whenever this selector's place in the panel may have changed.
void CInstIndexSelector::RelinkPropertyWireless() {
  if (!m_layout || !m_layout->GetModule() || !m_parent) return;
  std::vector<CInstWirelessOut*> outputs;
  m_parent->FindSameNameOutputs(nullptr, CT_VIEW, "Properties", outputs);
  for (CInstWirelessOut* output : outputs) output->Rematch();
}

// The base call comes first, so the rematch works on the state after detaching.
void CInstIndexSelector::Detach(CInst* context) {
  CInstOptionSelector::Detach(context);
  if (m_engine) RelinkPropertyWireless();
}

void CInstIndexSelector::Attach(CInst* context) {
  CInstOptionSelector::Attach(context);
  if (m_engine) RelinkPropertyWireless();
}

// The badge is set at each draw, not just on a toggle, because another selector of this type may
// have drawn last and left its own mode there.
void CInstIndexSelector::DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) {
  // The descriptor's background is shared by every component of the type.
  if (m_typeDef)
    if (auto* background = dynamic_cast<CGOStdPrimitiveBackground*>(m_typeDef->FindGuiElement(GO_STD_BACKGROUND)))
      background->m_badge = m_propertyMode;
  CInstOptionSelector::DrawAt(g, position, zoom, clip, flags);
}

// Reads in the order SaveData writes: the mode byte, the layout byte, then the layout if there is
// one. The two bytes are separate because a layout outlives property mode once it has been
// switched off.
void CInstIndexSelector::LoadData(CArchive& ar, int version) {
  CInstOptionSelector::LoadData(ar, version);
  if (version < 13) return;
  BYTE property = 0, hasLayout = 0;
  ar >> property >> hasLayout;
  m_propertyMode = property != 0;
  if (!hasLayout) return;
  CreatePropertyLayout();
  m_layout->Load(ar, version);
  RegisterWithParent();
}

void CInstIndexSelector::SaveData(CArchive& ar) {
  CInstOptionSelector::SaveData(ar);
  ar << (BYTE)(m_propertyMode ? 1 : 0) << (BYTE)(m_layout ? 1 : 0);
  if (m_layout) m_layout->Save(ar);
}

// ---- settings ----

CInst* CInstXSettings::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstXSettings(typeId, parent, position);
}

CInstXSettings::CInstXSettings(int typeId, CInstCustom* parent, const float* position)
    : CInstOptionSelector(typeId, parent, position) {
  // Called from a constructor, this virtual call runs this class's version even when a derived
  // class overrides it.
  BuildOptions();
}

// The order is tied to Value, which works from the index: a new or moved entry must be matched
// there.
void CInstXSettings::BuildOptions() {
  m_options = {"Default Zoom Level",        "Sample Rate",           "ASIO Frames Prefered Size",
               "ASIO Frames Min Size",      "ASIO Frames Max Size",  "ASIO Frames Granularity"};
  m_singleSelect = true;
}

float CInstXSettings::GetBodyHeight() {
  return std::max(2.0f * (float)GetOutputCount() + 3.0f, CInstOptionSelector::GetBodyHeight());
}

void CInstXSettings::Select(int index, bool notify) {
  CInstOptionSelector::Select(index, notify);
  GetOutput(0)->L2R_TriggerId(NextStamp());
}

// Indices 2 to 5 map to values[0] to values[3], so index 4 gives the maximum. Index 0 needs no
// engine; the others give 0 without one, as does no selection.
double CInstXSettings::Value() {
  const int index = GetSelectedIndex();
  if (index == 0) return 8.0;
  if (index < 1 || index > 5 || !m_engine) return 0.0;
  if (index == 1) return m_engine->GetSampleRate();
  // Loaded once into a local, so the null test and the call see the same pointer.
  const DriverFrameSizesFn fn = s_driverFrameSizes.load();
  const CDriverFrameSizes sizes = fn ? fn() : CDriverFrameSizes{};
  const int values[4] = {sizes.preferred, sizes.minimum, sizes.maximum, sizes.granularity};
  return values[index - 2];
}

float CInstXSettings::R2L_GetFloat(int, int out) { return out == 0 ? (float)Value() : 0.0f; }

int CInstXSettings::R2L_GetInt(int, int out) { return out == 0 ? (int)Value() : 0; }
