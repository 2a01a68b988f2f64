// What both plug-in editors share: the schematic window parented into the host's
// frame and back, the front panel's size in pixels and the host's sizes applied to
// it, the host's keys passed to the engine's keyboard listeners, and the
// user-interface side served from the host's run loop or from a thread of our own.
// Keys the window gets itself reach the engine as the window's key messages.
// The window belongs to the thread that serves it: every step on it runs there.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/CPluginUiThread.h"
#include "window/CSchematicWnd.h"

class CInstCustom;
class CSynth;
namespace qm {
class CUiLoop;
}

class CVstEditorBase : public IPluginUiClient {
 public:
  CVstEditorBase(CSchematicWnd* window, CInstCustom* module, CSynth* engine);
  ~CVstEditorBase() override;
  CVstEditorBase(const CVstEditorBase&) = delete;
  CVstEditorBase& operator=(const CVstEditorBase&) = delete;

  // Parents the window into the host's window and shows it; the engine's editor-open
  // components fire. Without a host run loop the plug-in's own UI thread serves the
  // window. False without a window (no display).
  bool Attach(unsigned long parent, bool hostRunLoop);
  // Hides the window under the root; the engine's editor-open flag goes off.
  void Detach();
  bool IsAttached() const { return m_attached; }
  // The host's window the editor is attached to; 0 while detached.
  unsigned long GetParentWindow() const { return m_attached ? m_parent : 0; }

  // The front panel's size times the top-level zoom, truncated to pixels.
  void GetEditorSize(int& width, int& height) const;
  // The same for any module's front panel in any engine (0 by 0 without a panel).
  static void PanelPixelSize(CSynth* engine, CInstCustom* module, int& width, int& height);
  // Applies a host's size to the front panel (divided by the zoom) and the window.
  void SetEditorSize(int width, int height);

  // A host key (an engine virtual key, or 0 for "the key that just changed") to the
  // engine's keyboard listeners; true when one took it.
  bool SyncKeyboardState(int key, bool keyUp);

  // A host key for the edit box open in the front panel, on the window's thread: true
  // when a box took it (keys then reach the box even when the host keeps the focus).
  bool OfferKeyToEditBox(bool keyUp, int virtualKey, int character);

  // One turn of the user-interface side: the window's events and the calling
  // thread's timers and messages, under the UI lock. connectionReadable: the host's
  // loop found the window's connection readable; a turn that did not (its timer) only
  // handles what the connection brought in already, so an idle one reads nothing. A
  // window our own thread serves leaves the turn only the calling thread's timers and
  // messages, and with none of them due it takes no lock. True when anything was
  // dispatched.
  bool Idle(bool connectionReadable = true);
  int GetWindowFd() const { return m_window ? m_window->GetConnectionFd() : -1; }
  // Whether the plug-in's own UI thread serves the window.
  bool HasOwnUiThread() const { return CPluginUiThread::Instance().HasClient(const_cast<CVstEditorBase*>(this)); }
  // IPluginUiClient: the window's events, on the plug-in's own UI thread.
  void OnUiTurn() override;
  int InputFd() override { return GetWindowFd(); }
  bool HasQueuedInput() override { return m_window && m_window->HasQueuedEvents(); }

  // Runs `fn` on the thread that owns the window (our UI thread or the caller),
  // under the UI lock.
  static void RunOnWindowThread(CX11Window* window, const std::function<void()>& fn);
  // After the schematic is loaded: the window takes the engine, and the root
  // module's scroll origin puts the plug-in module's panel at the window's corner.
  static void BindPluginWindow(CSchematicWnd& window, CSynth& engine, CInstCustom* pluginModule);
  // On the window's thread, once it is made: its 10 ms and 20 ms timers sleep while
  // the engine has nothing for them, and the engine's requests wake this thread.
  static void SleepPanelTimersWhenIdle(CSchematicWnd& window);
  // At the plug-in's end, before its engine goes: the window is destroyed on its thread.
  static void DestroyPluginWindow(CSchematicWnd* window);

  // The engine virtual key of a plug-in interface's virtual key code; 0 for none.
  static int VstKeyToVirtualKey(int code);
  // The key that types an ASCII character on the US layout: the virtual key in the
  // low byte, 1 in the high byte when Shift is needed; -1 for none.
  static int VkKeyScan(char c);

 protected:
  CSchematicWnd* m_window;
  CInstCustom* m_module;
  CSynth* m_engine;

 private:
  std::array<uint8_t, 256> m_keyState{};
  bool m_attached = false;
  // Attached to be served from the host's loop (otherwise our own thread serves the
  // window, and a host's turn has only its own thread's timers and messages).
  bool m_hostServes = false;
  unsigned long m_parent = 0;
  std::unique_ptr<qm::CUiLoop> m_hostLoop;  // the host thread's loop, made on its first turn
};
