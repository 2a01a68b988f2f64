// A module: a component that holds child components and the links between their
// pins. This is the part of the module that the component model and the links
// need (contents, registration list, the contains-error mark); the module's outer
// pins, GUI and records come with the modules.
#pragma once
#include <atomic>
#include <vector>

#include "engine/CInst.h"

class CModuleContents;

class CInstCustom : public CInst {
 public:
  CInstCustom(int typeId, CInstCustom* parent, const float* position, CSynth* engine = nullptr);
  ~CInstCustom() override;

  bool HasChildren() override { return true; }
  bool IsModule() override { return true; }
  bool HasError() override { return m_containsError; }

  CModuleContents* GetContents() const { return m_contents; }

  // Marks this module and every ancestor as containing an error.
  void MarkError();
  // Clears the mark unless a link of this module is frozen or a child reports an
  // error; with propagate, the parent re-checks after a change.
  void UpdateErrorState(bool propagate);

  CModuleContents* m_contents;            // owned
  std::vector<CInst*> m_registered;       // hear Detach/Attach with the module (run mode 0)
  // Set and cleared by the link guards of whatever thread runs a wave.
  std::atomic<bool> m_containsError{false};
  bool m_skipOnSave = false;
};
