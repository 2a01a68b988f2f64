// Modules: the wireless search through their trees (which inputs an output
// reaches, which outputs compete for them) and the re-matching after a component
// was placed, moved, relabelled, retyped or loaded.
//
// Reach: an output's scope module offers every wireless input of the modules below
// it, not its own direct inputs; a module below the scope with a nearer output of
// the same label and type (an Int output among its children, or its built-in
// wiring's output) keeps its deeper modules for that output; an Ext output in a
// child module takes over that module's siblings; an Ext output never reaches into
// its own module.
#include "engine/modules/CInstCustom.h"

#include <algorithm>

#include "engine/gui/CPropertyPanelLayout.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "engine/wireless/CInstWirelessOut.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CModuleContents.h"
#include "engine/wireless/WirelessPaths.h"

namespace {

enum : int { kWiringFrontPanelIn = 2, kWiringFrontPanelOut = 3, kWiringPropertiesOut = 4 };
// Stands for "no type" in the relink of modules: no pin has it.
constexpr int kNoType = -1;

CInstWirelessOut* AsOutput(CInst* c) { return IsWirelessOutput(c) ? dynamic_cast<CInstWirelessOut*>(c) : nullptr; }
CInstWirelessIn* AsInput(CInst* c) { return IsWirelessInput(c) ? dynamic_cast<CInstWirelessIn*>(c) : nullptr; }
CInstCustom* AsModule(CInst* c) { return c && c->IsModule() ? dynamic_cast<CInstCustom*>(c) : nullptr; }

const std::vector<CInst*>& Children(const CInstCustom* m) {
  static const std::vector<CInst*> none;
  return m->GetContents() ? m->GetContents()->m_children : none;
}

CInstWirelessOut* WiringOutput(CInstCustom* m, int k) { return AsOutput(GetBuiltInWiringItem(m, k)); }

// The sub-module behind a property-enabled component's panel, when it has one.
// Property panels do not carry modules of their own yet, so there is none.
// A property component's panel joins the search while its sub-module exists.
CInstCustom* PropertyPanelModule(CInst* component) {
  CPropertyPanelLayout* layout = component->GetPropertyItem();
  return layout ? layout->GetModule() : nullptr;
}

void AddOnce(std::vector<CInstWirelessOut*>& list, CInstWirelessOut* o) {
  if (std::find(list.begin(), list.end(), o) == list.end()) list.push_back(o);
}

}  // namespace

// A wiring's items take part in matching only while the wiring is on.
CInst* GetBuiltInWiringItem(CInstCustom* module, int k) {
  if (!module) return nullptr;
  const bool front = module->IsFrontPanelWiringOn(), properties = module->IsPropertiesWiringOn();
  switch (k) {
    case 0: return front ? (CInst*)module->GetFrontPanelGuiInst() : nullptr;
    case 1: return properties ? (CInst*)module->GetPropertiesGuiInst() : nullptr;
    case 2: return front ? module->GetFrontPanelWirelessIn() : nullptr;
    case 3: return front ? module->GetFrontPanelWirelessOut() : nullptr;
    case 4: return properties ? module->GetPropertiesWirelessOut() : nullptr;
    default: return nullptr;
  }
}

int FindBuiltInWiringItem(CInstCustom* module, CInst* item) {
  if (!module || !item) return -1;
  for (int k = 0; k <= kWiringPropertiesOut; ++k)
    if (GetBuiltInWiringItem(module, k) == item) return k;
  return -1;
}

void CInstCustom::FindWirelessTargets(CInstWirelessOut* output) {
  if (!output) return;
  CInstCustom* own = output->GetParent();
  bool isScope;
  if (IsWirelessExtOutput(output)) {
    if (this == own) return;
    isScope = own && this == own->GetParent();
  } else {
    isScope = this == own;
  }

  bool descendAll = true, descendMatching = true;
  if (!isScope) {
    bool shadowed = false;
    for (CInst* c : Children(this))
      if (IsWirelessIntOutput(c))
        if (CInstWirelessOut* w = AsOutput(c); w && w->MatchesWirelessOutput(output)) shadowed = true;
    for (int k : {kWiringFrontPanelOut, kWiringPropertiesOut})
      if (CInstWirelessOut* w = WiringOutput(this, k); w && w->MatchesWirelessOutput(output)) shadowed = true;
    CInstWirelessIn* panelInput = AsInput(GetBuiltInWiringItem(this, kWiringFrontPanelIn));
    if (panelInput && output->TryMatchInput(panelInput)) {
      // The front panel shows this module's own inputs only.
      descendAll = descendMatching = false;
    } else {
      descendMatching = !shadowed;
      bool childTakesOver = false;
      for (CInst* c : Children(this))
        if (CInstCustom* m = AsModule(c); m && m->HasMatchingExternalOutput(output)) childTakesOver = true;
      descendAll = !shadowed && !childTakesOver;
    }
  }

  // From a copy: offering an input changes no module, but a child list must not
  // move under the walk.
  const std::vector<CInst*> children = Children(this);
  for (CInst* c : children) {
    if (!isScope && IsWirelessInput(c)) {
      if (CInstWirelessIn* input = AsInput(c)) output->TryMatchInput(input);
      continue;
    }
    CInstCustom* module = AsModule(c);
    if (descendAll) {
      if (module)
        module->FindWirelessTargets(output);
      else if (c && c->IsPropertyEnabled())
        if (CInstCustom* panel = PropertyPanelModule(c)) panel->FindWirelessTargets(output);
    } else if (descendMatching && module && module->HasMatchingExternalOutput(output)) {
      module->FindWirelessTargets(output);
    }
  }
}

bool CInstCustom::HasMatchingExternalOutput(CInstWirelessOut* output) {
  for (CInst* c : Children(this))
    if (IsWirelessExtOutput(c))
      if (CInstWirelessOut* w = AsOutput(c); w && w->MatchesWirelessOutput(output)) return true;
  return false;
}

void CInstCustom::FindSameNameOutputs(CInstWirelessOut* output, int type, const CString& label,
                                      std::vector<CInstWirelessOut*>& list) {
  auto competes = [&](CInstWirelessOut* w) {
    return w && (w->MatchesWirelessOutput(output) || w->MatchesWirelessLabel(type, label));
  };
  for (CInstCustom* level = this; level; level = level->GetParent()) {
    const size_t before = list.size();
    for (int k : {kWiringPropertiesOut, kWiringFrontPanelOut})
      if (CInstWirelessOut* w = WiringOutput(level, k); competes(w)) list.push_back(w);
    for (CInst* c : Children(level)) {
      if (CInstCustom* m = AsModule(c)) {
        for (CInst* e : Children(m))
          if (IsWirelessExtOutput(e) && competes(AsOutput(e))) list.push_back(AsOutput(e));
      } else if (IsWirelessIntOutput(c) && competes(AsOutput(c))) {
        list.push_back(AsOutput(c));
      }
    }
    if (list.size() > before) return;
  }
}

void CInstCustom::FindOutputsForInput(CInstWirelessIn* input, int type, const CString& label,
                                      std::vector<CInstWirelessOut*>& list) {
  auto feeds = [&](CInstWirelessOut* w) {
    return w && ((input && w->MatchesWirelessInput(input)) || w->MatchesWirelessLabel(type, label));
  };
  auto accepted = [&](CInstWirelessOut* w) {
    return w && ((input && input->MatchesOutput(w)) || w->MatchesWirelessLabel(type, label));
  };
  // Higher levels first.
  std::vector<std::vector<CInstWirelessOut*>> levels;
  for (CInstCustom* level = this; level; level = level->GetParent()) {
    std::vector<CInstWirelessOut*> found;
    for (int k : {kWiringPropertiesOut, kWiringFrontPanelOut})
      if (CInstWirelessOut* w = WiringOutput(level, k); feeds(w)) found.push_back(w);
    for (CInst* c : Children(level)) {
      if (CInstCustom* m = AsModule(c)) {
        for (CInst* e : Children(m))
          if (IsWirelessExtOutput(e) && feeds(AsOutput(e))) found.push_back(AsOutput(e));
      } else if (IsWirelessIntOutput(c) && accepted(AsOutput(c))) {
        found.push_back(AsOutput(c));
      }
    }
    levels.push_back(std::move(found));
  }
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) list.insert(list.end(), it->begin(), it->end());
}

void CInstCustom::CollectUnlinkedWirelessInputs(std::vector<CInstWirelessIn*>& list) {
  if (CInstWirelessIn* panelInput = AsInput(GetBuiltInWiringItem(this, kWiringFrontPanelIn)))
    if (panelInput->GetMatchedOutputs()->empty()) list.push_back(panelInput);
  for (CInst* c : Children(this)) {
    if (CInstWirelessIn* input = AsInput(c)) {
      if (input->GetMatchedOutputs()->empty()) list.push_back(input);
    } else if (CInstCustom* m = AsModule(c)) {
      m->CollectUnlinkedWirelessInputs(list);
    }
  }
}

void CInstCustom::CollectWirelessOutputs(std::vector<CInstWirelessOut*>& list) {
  for (CInst* c : Children(this))
    if (IsWirelessExtOutput(c))
      if (CInstWirelessOut* w = AsOutput(c)) list.push_back(w);
}

void CInstCustom::RelinkWireless(CInst* component, int oldType, const CString& oldLabel) {
  if (!component) return;
  if (CInstWirelessOut* output = AsOutput(component)) {
    CInstCustom* scope = IsWirelessExtOutput(output) ? m_parent : this;
    if (scope) {
      std::vector<CInstWirelessOut*> competitors;
      scope->FindSameNameOutputs(output, oldType, oldLabel, competitors);
      for (CInstWirelessOut* w : competitors) w->Rematch();
    }
    output->Rematch();
    return;
  }
  if (CInstWirelessIn* input = AsInput(component)) {
    if (!m_parent) return;
    std::vector<CInstWirelessOut*> candidates;
    m_parent->FindOutputsForInput(input, oldType, oldLabel, candidates);
    auto linked = input->GetMatchedOutputs();
    for (CInstWirelessOut* w : *linked) {
      if (std::find(candidates.begin(), candidates.end(), w) != candidates.end()) continue;
      // Both sides: an output left holding this input would still push into it.
      input->UnlinkOutput(w);
      w->RemoveInput(input);
    }
    std::vector<CInstWirelessOut*> once;
    for (CInstWirelessOut* w : candidates) AddOnce(once, w);
    for (CInstWirelessOut* w : once) w->Rematch();
    return;
  }
  CInstCustom* module = AsModule(component);
  if (!module) return;
  std::vector<CInstWirelessIn*> unlinked;
  module->CollectUnlinkedWirelessInputs(unlinked);
  for (CInstWirelessIn* u : unlinked) {
    std::vector<CInstWirelessOut*> candidates;
    FindOutputsForInput(u, kNoType, CString(), candidates);
    for (CInstWirelessOut* w : candidates) w->Rematch();
  }
  const int holdsExt = WF_SENDER | WF_HOLDS_EXT_OUTPUT;
  if ((module->GetWirelessFlags() & holdsExt) == holdsExt) {
    std::vector<CInstWirelessOut*> outputs;
    module->CollectWirelessOutputs(outputs);
    for (CInstWirelessOut* e : outputs) module->RelinkWireless(e, kNoType, CString());
  }
}

void CInstCustom::RelinkWirelessOutputs() {
  const std::vector<CInst*> children = Children(this);
  for (CInst* c : children) {
    if (CInstWirelessOut* w = AsOutput(c))
      w->Rematch();
    else if (CInstCustom* m = AsModule(c))
      m->RelinkWirelessOutputs();
  }
  for (int k : {kWiringFrontPanelOut, kWiringPropertiesOut})
    if (CInstWirelessOut* w = WiringOutput(this, k)) w->Rematch();
}

void CInstCustom::RelinkPropertiesWireless() {
  const std::vector<CInst*> children = Children(this);
  for (CInst* c : children)
    if (CInstWirelessOut* w = AsOutput(c); w && c->GetLabel() == "Properties") w->Rematch();
  if (CInstWirelessOut* w = WiringOutput(this, kWiringPropertiesOut)) w->Rematch();
}
