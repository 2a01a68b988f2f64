/*
 * Shows a program's front panel in a top-level window and turns the user's wish to end, by Escape,
 * the close box or the menu, into one call of the quit callback. The window does not destroy
 * itself then; its owner does that later. Open creates it and binds the engine, after which events
 * are handled in the turns of the thread that made it. A right press that the panel leaves alone
 * builds the menu, and the chosen number goes to RunProgramCommand.
 */
#include "runnel/CProgramWnd.h"

#include <utility>
#include <vector>

#include "app/CProgramHeader.h"
#include "app/CVstEditorBase.h"
#include "engine/root/CMidiDeviceTables.h"
#include "engine/root/CSynth.h"
#include "platform/keyboard.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/thread_event.h"
#include "platform/window_messages.h"
#include "stream/audio/AudioDeviceInfo.h"

CProgramWnd::CProgramWnd(int style, std::function<void()> quit) : m_style(style), m_quit(std::move(quit)) {}

bool CProgramWnd::Open(CSynth& engine, CInstCustom& module, int width, int height, const char* title,
                       bool fullScreen) {
  // Nothing has been bound or started yet at this point, so a failure leaves nothing to undo.
  if (!CreateEx(EX11WindowKind::TopLevel, 0, 0, 0, width, height, title)) return false;
  if (fullScreen) RequestFullScreen();
  // The desktop's close box asks the program to end (the message below), instead of
  // killing its connection.
  EnableCloseMessage();
  CVstEditorBase::BindPluginWindow(*this, engine, &module);
  Show(true);
  engine.SetEditorOpen(true);
  // The program's message boxes show over its window.
  qm::SetMessageBoxOwner(this, true);
  StartTimer();
  CVstEditorBase::SleepPanelTimersWhenIdle(*this);
  SetStale();
  RedrawAll(1);
  return true;
}

void CProgramWnd::OnUiTurn() {
  // Events are dispatched on the thread that created the window; a turn on another thread does
  // nothing.
  if (GetOwnerThread() == GetCurrentThreadId()) DispatchEvents();
}

// Escape is swallowed when the style lets it quit; otherwise it goes on to the panel like other
// keys.
bool CProgramWnd::PreTranslateMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN && wParam == VK_ESCAPE && (m_style & PROGRAM_STYLE_ESCAPE_QUITS)) {
    if (m_quit) m_quit();
    return true;
  }
  return CSchematicWnd::PreTranslateMessage(message, wParam, lParam);
}

LRESULT CProgramWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Answered without the base class, so the window stays up until its owner closes it.
  if (message == WM_CLOSE) {
    if (m_quit) m_quit();
    return 0;
  }
  const LRESULT result = CSchematicWnd::WindowProc(message, wParam, lParam);
  // A right press that no item of the panel took opens the program's menu.
  if (message == WM_RBUTTONDOWN && (m_style & (PROGRAM_STYLE_DEVICES_MENU | PROGRAM_STYLE_RIGHT_CLICK_MENU)) &&
      GetCapturedItem().IsNull()) {
    HMENU menu = BuildProgramMenu();
    // The position is packed as two signed 16-bit halves, x in the low one: 0xFFFB there reads as
    // -5, not 65531.
    const int command = ShowPopupMenu(Gdiplus::Point{(int)(short)(lParam & 0xFFFF), (int)(short)((lParam >> 16) & 0xFFFF)},
                                      menu);
    DestroyMenu(menu);
    RunProgramCommand((UINT)command);
  }
  return result;
}

HMENU CProgramWnd::BuildProgramMenu() {
  HMENU menu = CreatePopupMenu();
  CSynth* engine = GetEngine();
  if ((m_style & PROGRAM_STYLE_DEVICES_MENU) && engine) {
    CSingleLock lock(&GetGlobalEngineMutex());
    // A device's command is kFirstDevice plus its place in this list, so the third one gets 102
    // and RunProgramCommand turns that back into index 2.
    const std::vector<CString> devices = RebuildAudioDeviceList(engine);
    const int selected = GetSelectedAudioDevice(engine);
    for (size_t i = 0; i < devices.size(); ++i)
      AppendMenu(menu, MF_STRING | ((int)i == selected ? (UINT)MF_CHECKED : 0u), kFirstDevice + i, devices[i]);
    if (devices.empty()) AppendMenu(menu, MF_GRAYED, 0, "No audio devices");
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    // The MIDI inputs the schematic's components open themselves: shown, not chosen here.
    std::vector<CString> inputs;
    engine->GetMidiDevices().GetMidiInNames(inputs);
    for (size_t i = 0; i < inputs.size(); ++i)
      AppendMenu(menu, MF_GRAYED | (engine->GetMidiDevices().IsMidiInFree((int)i) ? 0u : (UINT)MF_CHECKED), 0, inputs[i]);
    if (inputs.empty()) AppendMenu(menu, MF_GRAYED, 0, "No MIDI inputs");
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  }
  AppendMenu(menu, MF_STRING, kQuitCommand, "Quit");
  return menu;
}

// Numbers other than Quit and those from kFirstDevice up are ignored, among them the 0 carried by
// the greyed lines.
void CProgramWnd::RunProgramCommand(UINT command) {
  if (command == kQuitCommand) {
    if (m_quit) m_quit();
  } else if (command >= kFirstDevice) {
    if (CSynth* engine = GetEngine()) {
      CSingleLock lock(&GetGlobalEngineMutex());
      SelectAudioDevice(engine, (int)(command - kFirstDevice));
    }
  }
}
