// The VST 3 editor view: parents the plug-in's own window into the host's X11 window,
// keeps the host told of the front panel's size, applies the host's sizes and passes
// the host's keys to the engine. The host owns it through its reference count; the
// plug-in object knows it while it is attached. The host holds the guarded form
// (CGuardedMarvikEditor), as it holds the guarded plug-in object.
#pragma once
#include <atomic>

#include "app/CVstEditorBase.h"
#include "platform/CString.h"
#include "platform/vst3/controller.h"

class CMarvikPlugin;

class CMarvikEditor : public vst3::IPlugView, public CVstEditorBase {
 public:
  CMarvikEditor(CMarvikPlugin* plugin, CSchematicWnd* window, CInstCustom* module, CSynth* engine);
  ~CMarvikEditor() override;

  // ---- FUnknown ----
  vst3::tresult queryInterface(const char* iid, void** obj) override;
  vst3::uint32 addRef() override;
  vst3::uint32 release() override;

  // ---- IPlugView ----
  vst3::tresult isPlatformTypeSupported(const char* type) override;
  vst3::tresult attached(void* parent, const char* type) override;
  vst3::tresult removed() override;
  vst3::tresult onWheel(float distance) override;
  vst3::tresult onKeyDown(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
  vst3::tresult onKeyUp(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
  vst3::tresult getSize(vst3::ViewRect* size) override;
  vst3::tresult onSize(vst3::ViewRect* newSize) override;
  vst3::tresult onFocus(vst3::TBool state) override;
  vst3::tresult setFrame(vst3::IPlugFrame* frame) override;
  vst3::tresult canResize() override;
  vst3::tresult checkSizeConstraint(vst3::ViewRect* rect) override;

  // Whether the export asked for a resizable editor; without it the view keeps the
  // panel's size (checkSizeConstraint answers it, onSize refuses another).
  static bool IsResizable();
  // The engine asked for the front panel's new size: the host resizes the view.
  void ResizeToContent();
  // The engine virtual key for a host key; `bitwig` passes the key code unchanged.
  static int TranslateVstKey(vst3::char16 key, vst3::int16 keyCode, bool bitwig);
  // The virtual key and the Windows-1252 character of a host key, for an open edit box.
  static int BoxKey(vst3::char16 key, vst3::int16 keyCode);
  static int BoxCharacter(vst3::char16 key);

 private:
  // The host's run loop calls these faces on its user-interface thread; each turn runs
  // behind the error boundary.
  class CTimerFace final : public vst3::ITimerHandler {
   public:
    explicit CTimerFace(CMarvikEditor* owner) : m_owner(owner) {}
    vst3::tresult queryInterface(const char* iid, void** obj) override;
    vst3::uint32 addRef() override { return m_owner->addRef(); }
    vst3::uint32 release() override { return m_owner->release(); }
    void onTimer() override;

   private:
    CMarvikEditor* m_owner;
  };
  class CEventFace final : public vst3::IEventHandler {
   public:
    explicit CEventFace(CMarvikEditor* owner) : m_owner(owner) {}
    vst3::tresult queryInterface(const char* iid, void** obj) override;
    vst3::uint32 addRef() override { return m_owner->addRef(); }
    vst3::uint32 release() override { return m_owner->release(); }
    void onFDIsSet(int) override;

   private:
    CMarvikEditor* m_owner;
  };

  void UpdateRect();
  void ReleaseRunLoop();
  // The host's run loop watches the window's connection (again when it changed).
  void WatchConnection();
  // A turn from the host's run loop: its timer's, or the connection's when the host
  // found it readable.
  void ServeRunLoop(bool connectionReadable);

  std::atomic<vst3::uint32> m_refs{1};
  CMarvikPlugin* m_plugin;
  vst3::IPlugFrame* m_frame = nullptr;
  vst3::IRunLoop* m_runLoop = nullptr;
  int m_watchedFd = -1;
  CTimerFace m_timerFace{this};
  CEventFace m_eventFace{this};
  vst3::ViewRect m_rect{};
  vst3::ViewRect m_resizeRect{};
  bool m_resizing = false;
};

// The view as the host holds it: every host call runs behind the error boundary, so
// that nothing thrown inside (a failed check) reaches the host; what is thrown is
// logged and the call answers with its failure result (ViewEntries.def).
class CGuardedMarvikEditor final : public CMarvikEditor {
 public:
  using CMarvikEditor::CMarvikEditor;
#define QM_VIEW_ENTRY(Result, failure, name, params, args) Result name params override;
#include "marvik/ViewEntries.def"
#undef QM_VIEW_ENTRY
};
