// Brings a Ruby component's code view to the line of its new error, on the
// user-interface side: the error is found on the interpreter thread, which must not
// touch the editor.
#pragma once
#include "engine/root/TimedEvents.h"

class CInstRubyEdit;

class CTimedEventRefreshRubyEditor : public CTimedEventBase {
 public:
  static constexpr int kKind = 23;
  CTimedEventRefreshRubyEditor(CInstRubyEdit* component, double dueTime);
  int GetKind() const override { return kKind; }
  CString GetTypeName() const override { return "RefreshRubyEditor"; }
  void Fire() override;

 private:
  CInstRubyEdit* m_component;
};
