// Type resolution and the stored type block of the type-adaptive components.
#include "components/green/allbase/CInstAllBase.h"

#include <algorithm>

#include "catalogue/ConnectorTypes.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

namespace {

// Score weights of a pin when rows are compared: a type just chosen by the user
// outweighs every other pin, fixed pins outweigh linked ones, and an undetermined
// pin counts little so that one link is enough to leave the all-undetermined row.
constexpr int kWeightUndetermined = 1;
// At 50 against 10, the pinned pin outvotes up to four fixed pins together. Five fixed pins would
// reach the same 50, and the earlier row would win the tie.
constexpr int kWeightPinned = 50;
constexpr int kWeightFixed = 10;
constexpr int kWeightOther = 3;

// The stored block grew out of a one-byte flag and a single type; before that
// there was no type data at all.
constexpr int kFirstTypeBlockVersion = 148;
// Below this version ReadTypeBlock takes nothing from the archive and only fits the types the pins
// already have.
constexpr int kFirstSingleTypeVersion = 128;

bool Contains(const std::vector<int>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

void EraseOne(std::vector<int>& list, int value) {
  auto it = std::find(list.begin(), list.end(), value);
  if (it != list.end()) list.erase(it);
}

}  // namespace

CInstAllBase::CInstAllBase(uint16_t typeId, CInstCustom* parent, const float* position)
    : CInst(typeId, parent, position) {
  AddToInitAfterLoad();
}

CInstAllBase::~CInstAllBase() = default;

void CInstAllBase::Initialise() {}

// Called when the pins already carry their resolved types. LinkChanged sends no trigger after it,
// while UserSetsType hands the same stamp on to FireOutput.
void CInstAllBase::TypesChanged(int) {}

void CInstAllBase::FireOutput(int stamp) {
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
}

bool CInstAllBase::AnswersAs(int out, int type) {
  // The range check comes first because it also proves that m_outputs[0] exists. The type compared
  // is output 0's, whichever output was asked for.
  return out >= 0 && out < GetOutputCount() && m_outputs[0]->GetType() == type;
}

bool CInstAllBase::IsInputFixed(int in) const { return Contains(m_fixedInputs, in); }
bool CInstAllBase::IsOutputFixed(int out) const { return Contains(m_fixedOutputs, out); }

// ---- type choices ----

std::vector<int> CInstAllBase::TypeChoices(int position) {
  std::vector<int> choices;
  for (const std::vector<int>& row : GetSignatures()) {
    // A row shorter than the pin count offers no choice for the pins beyond its end.
    if (position < 0 || position >= (int)row.size()) continue;
    if (!Contains(choices, row[(size_t)position])) choices.push_back(row[(size_t)position]);
  }
  std::stable_sort(choices.begin(), choices.end(), ConnectorTypeLess);
  return choices;
}

std::vector<int> CInstAllBase::GetInputTypeChoices(int in) {
  if (in < 0 || in >= GetInputCount()) return {};
  return TypeChoices(in);
}

std::vector<int> CInstAllBase::GetOutputTypeChoices(int out) {
  if (out < 0 || out >= GetOutputCount()) return {};
  // Rows list inputs before outputs, so with two inputs, output 0 is position 2.
  return TypeChoices(GetInputCount() + out);
}

// ---- resolution ----

bool CInstAllBase::ResolveConnectorTypes(bool relink, int pinned) {
  // Takes one entry per pin in row order. ApplyBestSignature matches purely by position, so each
  // pass of the two loops has to push exactly one type.
  std::vector<int> proposed;
  proposed.reserve(m_inputs.size() + m_outputs.size());
  bool changed = false;
  for (int i = 0; i < GetInputCount(); ++i) {
    CConnectorIn* pin = m_inputs[(size_t)i];
    const int current = pin->GetType();
    if (relink && !IsInputFixed(i)) {
      int t = pin->GetLinkedSourceType();
      // A source type the pin cannot take is proposed as undetermined, so it votes with weight 1
      // and does not pull the choice towards a row the pin cannot use.
      if (!IsInputTypeAllowed(i, t)) t = CT_TEMPLATE;
      proposed.push_back(t);
      pin->SetType(t);
      // Measured against the type before the provisional SetType above. ApplyBestSignature sees
      // only the provisional type, so its own answer would miss this change.
      changed |= t != current;
    } else {
      proposed.push_back(current);
    }
  }
  for (int k = 0; k < GetOutputCount(); ++k) {
    CConnectorOut* pin = m_outputs[(size_t)k];
    const int current = pin->GetType();
    if (relink && !IsOutputFixed(k)) {
      int t = pin->L2R_GetInputType(NextStamp());
      if (!IsOutputTypeAllowed(k, t)) t = CT_TEMPLATE;
      proposed.push_back(t);
      pin->SetType(t);
      changed |= t != current;
    } else {
      proposed.push_back(current);
    }
  }
  const bool applied = ApplyBestSignature(proposed, pinned);
  // Either step may have moved a pin. A float pin that its link turns into int and the chosen row
  // then confirms is reported by changed alone.
  return applied || changed;
}

bool CInstAllBase::ApplyBestSignature(const std::vector<int>& proposed, int pinned) {
  const int nIn = GetInputCount();
  const int total = nIn + GetOutputCount();
  std::vector<int> weights((size_t)total);
  for (int j = 0; j < total; ++j) {
    int w;
    // The order of the cases matters. Positions without a proposal are caught before proposed is
    // indexed, and an undetermined pin weighs 1 even when it is the pinned one, so freeing a pin
    // does not force the undetermined type on the others.
    if (j >= (int)proposed.size()) w = 0;
    else if (proposed[(size_t)j] == CT_TEMPLATE) w = kWeightUndetermined;
    else if (j == pinned) w = kWeightPinned;
    else if (j < nIn ? IsInputFixed(j) : IsOutputFixed(j - nIn)) w = kWeightFixed;
    else w = kWeightOther;
    weights[(size_t)j] = w;
  }

  static const std::vector<int> kNoRow;
  // Stays chosen only when the table is empty; the pins then all become CT_TEMPLATE.
  const std::vector<int>* chosen = &kNoRow;
  // Starts below zero so that the first row is taken even when nothing matches.
  int best = -1;
  for (const std::vector<int>& row : GetSignatures()) {
    int score = 0;
    const size_t n = std::min({row.size(), proposed.size(), weights.size()});
    // Example with three pins, none fixed or pinned, and only the first linked to a float: the
    // weights are 3, 1, 1. The all-undetermined row scores 2, a float, float, float row scores 3
    // and wins.
    for (size_t j = 0; j < n; ++j)
      if (proposed[j] == row[j]) score += weights[j];
    if (score > best) {
      best = score;
      chosen = &row;
    }
  }

  bool differed = false;
  int j = 0;
  auto apply = [&](CConnectorBase* pin, std::vector<int>& fixed, int index) {
    // Pins beyond the end of a short row become undetermined.
    const int t = j < (int)chosen->size() ? (*chosen)[(size_t)j] : (int)CT_TEMPLATE;
    const int current = pin->GetType();
    // A fixed pin that the row moves to another type no longer holds the user's choice, so it
    // loses its mark and follows its links from the next relink on.
    if (t != current && Contains(fixed, index)) EraseOne(fixed, index);
    pin->SetType(t);
    differed |= t != current;
    ++j;
  };
  // Both loops advance the same j, so inputs must be applied before outputs to stay in step with
  // the row.
  for (int i = 0; i < nIn; ++i) apply(m_inputs[(size_t)i], m_fixedInputs, i);
  for (int k = 0; k < GetOutputCount(); ++k) apply(m_outputs[(size_t)k], m_fixedOutputs, k);
  return differed;
}

// ---- links and the user's choice ----

void CInstAllBase::LinkChanged(CConnectorBase* pin, std::vector<int>& fixed, int index) {
  if (!pin || Contains(fixed, index)) return;
  // Needed because the pin is reset before resolving. If a float pin loses its link and ends
  // undetermined, the resolver may see CT_TEMPLATE both before and after and answer false; only
  // this value then shows the change.
  const int before = pin->GetType();
  pin->SetType(CT_TEMPLATE);
  const bool changed = ResolveConnectorTypes(true, -1);
  // No trigger: consumers re-read when their own links tell them.
  if (changed || pin->GetType() != before) TypesChanged(NextStamp());
}

void CInstAllBase::InputLinkChanged(int in) { LinkChanged(GetInput(in), m_fixedInputs, in); }

void CInstAllBase::OutputLinkChanged(int out) { LinkChanged(GetOutput(out), m_fixedOutputs, out); }

void CInstAllBase::UserSetsType(CConnectorBase* pin, std::vector<int>& fixed, int index, int type, int pinned) {
  const int before = pin->GetType();
  pin->SetType(type);
  // The mark must be settled before resolving. An unfixed pin takes its type from its link there,
  // which would overwrite the user's choice; a freed pin is meant to do just that.
  if (type == CT_TEMPLATE) fixed.erase(std::remove(fixed.begin(), fixed.end(), index), fixed.end());
  else if (!Contains(fixed, index)) fixed.push_back(index);
  const bool changed = ResolveConnectorTypes(true, pinned);
  // The resolver starts from the type set above. If int is chosen on a float pin and the best row
  // agrees with every pin, it answers false, and the comparison with before still reports the
  // change.
  if (changed || pin->GetType() != before) {
    // One wave: consumers downstream re-read the output in the new type.
    const int stamp = NextStamp();
    TypesChanged(stamp);
    FireOutput(stamp);
  }
}

CConnectorIn* CInstAllBase::SetInputType(int in, int type) {
  CConnectorIn* pin = GetInput(in);
  // A refused choice leaves the type, the marks and the links' say untouched; the caller gets the
  // pin as it was.
  if (!pin || !CanChangeInputType(in) || !IsInputTypeAllowed(in, type)) return pin;
  UserSetsType(pin, m_fixedInputs, in, type, in);
  return pin;
}

CConnectorOut* CInstAllBase::SetOutputType(int out, int type) {
  CConnectorOut* pin = GetOutput(out);
  if (!pin || !CanChangeOutputType(out) || !IsOutputTypeAllowed(out, type)) return pin;
  UserSetsType(pin, m_fixedOutputs, out, type, GetInputCount() + out);
  return pin;
}

void CInstAllBase::PresetFixedInput(int in, int type) {
  CConnectorIn* pin = GetInput(in);
  if (!pin) return;
  // Neither checks the type nor fits the other pins. They follow at the next resolution, such as
  // the one in LoadTypeBlockFrom for older data.
  pin->SetType(type);
  if (!IsInputFixed(in)) m_fixedInputs.push_back(in);
}

void CInstAllBase::PresetFixedOutput(int out, int type) {
  CConnectorOut* pin = GetOutput(out);
  if (!pin) return;
  pin->SetType(type);
  if (!IsOutputFixed(out)) m_fixedOutputs.push_back(out);
}

// ---- stored data ----

void CInstAllBase::LoadData(CArchive& ar, int version) { ReadTypeBlock(ar, version); }

void CInstAllBase::LoadTypeBlockFrom(CArchive& ar, int version, int firstVersion) {
  // From firstVersion on, the stored block replaces the preset marks. Before it, nothing is read
  // here and the presets take part as fixed pins.
  if (version >= firstVersion) ReadTypeBlock(ar, version);
  else ResolveConnectorTypes(false, -1);
}

// The counts are the file's word only: entries are read one at a time, so a count
// beyond the data ends in the archive's end-of-file error, never in an allocation
// of that size. What was read before the error stays set.
void CInstAllBase::ReadTypeBlock(CArchive& ar, int version) {
  // Marks set before loading are dropped; the pins' types stay until an accepted stored type
  // replaces them.
  m_fixedInputs.clear();
  m_fixedOutputs.clear();
  const int nIn = GetInputCount();
  const int nOut = GetOutputCount();
  if (version >= kFirstTypeBlockVersion) {
    int count = 0;
    ar >> count;
    // Runs over the stored count, not the pin count: surplus entries must still be consumed, or
    // the next count would be read from the wrong place. Refused types are skipped in the same
    // way, and a negative count reads no entries.
    for (int i = 0; i < count; ++i) {
      int t = 0;
      ar >> t;
      t = MapLegacyConnectorType(t);
      if (i < nIn && IsInputTypeAllowed(i, t)) m_inputs[(size_t)i]->SetType(t);
    }
    ar >> count;
    for (int k = 0; k < count; ++k) {
      int t = 0;
      ar >> t;
      t = MapLegacyConnectorType(t);
      if (k < nOut && IsOutputTypeAllowed(k, t)) m_outputs[(size_t)k]->SetType(t);
    }
    ar >> count;
    for (int n = 0; n < count; ++n) {
      int index = 0;
      ar >> index;
      // The index comes from the file, so it is checked against the present pins before it can be
      // used. Pins whose type the user may not change are not marked.
      if (index >= 0 && index < nIn && CanChangeInputType(index)) m_fixedInputs.push_back(index);
    }
    ar >> count;
    for (int n = 0; n < count; ++n) {
      int index = 0;
      ar >> index;
      if (index >= 0 && index < nOut && CanChangeOutputType(index)) m_fixedOutputs.push_back(index);
    }
  } else if (version >= kFirstSingleTypeVersion) {
    BYTE fixedFlag = 0;
    int t = 0;
    ar >> fixedFlag >> t;
    t = MapLegacyConnectorType(t);
    for (int i = 0; i < nIn; ++i) {
      // The one stored type goes to each input that accepts it; the others keep their type and get
      // no mark.
      if (!IsInputTypeAllowed(i, t)) continue;
      m_inputs[(size_t)i]->SetType(t);
      if (fixedFlag != 0 && CanChangeInputType(i)) m_fixedInputs.push_back(i);
    }
    // Outputs were never fixed in this form.
    for (int k = 0; k < nOut; ++k)
      if (IsOutputTypeAllowed(k, t)) m_outputs[(size_t)k]->SetType(t);
  }
  // The links are not attached yet while loading: fit what was stored.
  ResolveConnectorTypes(false, -1);
}

void CInstAllBase::SaveData(CArchive& ar) {
  // The order has to mirror ReadTypeBlock: input types, output types, fixed inputs, fixed outputs,
  // each with its count in front. Two inputs and one output with input 1 fixed give 2, two types,
  // 1, one type, 1, 1, 0.
  ar << (int)m_inputs.size();
  for (CConnectorIn* pin : m_inputs) ar << pin->GetType();
  ar << (int)m_outputs.size();
  for (CConnectorOut* pin : m_outputs) ar << pin->GetType();
  ar << (int)m_fixedInputs.size();
  for (int i : m_fixedInputs) ar << i;
  ar << (int)m_fixedOutputs.size();
  for (int k : m_fixedOutputs) ar << k;
}
