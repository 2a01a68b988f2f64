// The timed events that script methods ask for: user-interface work (message boxes,
// the cursor, drop lists, edit boxes, panel sizes and visibility), built on the
// interpreter thread and fired on the user-interface side, and the scheduled method
// calls, fired on the audio-time side. Events that name their component without
// being owned by it hold a reference that retiring the component empties, so none
// of them can reach a component that has left the schematic.
#pragma once
#include <memory>
#include <vector>

#include "engine/root/TimedEvents.h"

class CConnectorIn;
class CFontDesc;
class CInstRubyEdit;
struct SRubyEditRef;

// Kind of the user-interface requests; the scheduled method shares the value kind.
enum : int { TEK_SCRIPT_REQUEST = 1, TEK_SCHEDULED_METHOD = 21 };

class CTimedEventMessageBox : public CTimedEventBase {
 public:
  CTimedEventMessageBox() : CTimedEventBase(nullptr, 0.0) {}
  int GetKind() const override { return TEK_SCRIPT_REQUEST; }
  CString GetTypeName() const override { return "MessageBox"; }
  void Fire() override;

  int32_t m_id = 0;
  CString m_text, m_title;
  uint32_t m_style = 0;  // 0: an OK button, no icon
  std::shared_ptr<SRubyEditRef> m_component;
};

class CTimedEventShowCursor : public CTimedEventBase {
 public:
  explicit CTimedEventShowCursor(int32_t show) : CTimedEventBase(nullptr, 0.0), m_show(show) {}
  int GetKind() const override { return TEK_SCRIPT_REQUEST; }
  CString GetTypeName() const override { return "ShowCursor"; }
  void Fire() override;

  int32_t m_show;
};

class CTimedEventCreateDropList : public CTimedEventBase {
 public:
  CTimedEventCreateDropList() : CTimedEventBase(nullptr, 0.0) {}
  int GetKind() const override { return TEK_SCRIPT_REQUEST; }
  CString GetTypeName() const override { return "CreateDropList"; }
  void Fire() override;

  int32_t m_viewInput = 0;
  int32_t m_id = 0;
  float m_x = 0, m_y = 0;
  CString m_items;
  int32_t m_checked = -1;
  std::vector<int32_t> m_disabled;
  CString m_columnStyle;
  std::shared_ptr<SRubyEditRef> m_component;
};

class CTimedEventCreateEdit : public CTimedEventBase {
 public:
  CTimedEventCreateEdit();
  ~CTimedEventCreateEdit() override;
  int GetKind() const override { return TEK_SCRIPT_REQUEST; }
  CString GetTypeName() const override { return "CreateEdit"; }
  void Fire() override;
  // Takes the font description (made with new).
  void SetFont(CFontDesc* font);

  int32_t m_viewInput = 0;
  int32_t m_id = 0;
  float m_x = 0, m_y = 0, m_width = 0, m_height = 0;
  CString m_text;
  uint32_t m_textColour = 0xFF000000, m_backColour = 0xFFFFFFFF;
  bool m_multiLine = false, m_password = false;
  std::shared_ptr<SRubyEditRef> m_component;

 private:
  CFontDesc* m_font = nullptr;  // owned
};

// Calls a script method when it falls due (audio-time side): posts the request that
// runs it and releases the argument array kept under the key.
class CTimedEventScheduleMethod : public CTimedEventBase {
 public:
  explicit CTimedEventScheduleMethod(CInst* owner) : CTimedEventBase(owner, 0.0) { m_scriptFlag = 1; }
  int GetKind() const override { return TEK_SCHEDULED_METHOD; }
  CString GetTypeName() const override { return "ScheduleMethod"; }
  void Fire() override;

  CString m_method;
  VALUE m_args = qm::kQnil;
  int32_t m_key = -1;
};

class CTimedEventSetViewSize : public CTimedEventBase {
 public:
  CTimedEventSetViewSize() : CTimedEventBase(nullptr, 0.0) {}
  int GetKind() const override { return TEK_SCRIPT_REQUEST; }
  CString GetTypeName() const override { return "SetViewSize"; }
  void Fire() override;

  CConnectorIn* m_view = nullptr;
  int32_t m_stamp = 0;
  float m_x = 0, m_y = 0, m_width = 0, m_height = 0;
  int32_t m_whole = 0;  // 1: position and size; 0: the size only
};

class CTimedEventSetShowInParent : public CTimedEventBase {
 public:
  CTimedEventSetShowInParent() : CTimedEventBase(nullptr, 0.0) {}
  int GetKind() const override { return TEK_SCRIPT_REQUEST; }
  CString GetTypeName() const override { return "SetShowInParent"; }
  void Fire() override;

  CConnectorIn* m_view = nullptr;
  int32_t m_stamp = 0;
  int32_t m_flag = 0;
};

// The custom events of script methods that act on the user-interface side: kind 24,
// named by what they do ("Invalidate", "SetMouseCaptured", "ClearMouseCaptured"),
// due at once, owned by the component so that removing its events removes them.
CTimedEventCustom* NewScriptCustomEvent(CInst* owner, const CString& name, std::function<void()> fire);
