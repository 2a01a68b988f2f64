// What the engine and its components ask of a stand-alone program's frame: the
// panel's new size (the window follows), the zoom, full screen, quitting, and each
// module that the schematic's load has read (the loading window counts them).
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/host/IProgramFrame.h"
#include "engine/root/RootServiceFaces.h"

class CInstCustom;
class CProgramWnd;
class CSynth;
class CX11Window;

class CProgramFrame : public IProgramFrame, public IApplicationHost {
 public:
  // `quit` ends the program; it may run on any thread.
  explicit CProgramFrame(std::function<void()> quit);
  ~CProgramFrame() override;
  CProgramFrame(const CProgramFrame&) = delete;
  CProgramFrame& operator=(const CProgramFrame&) = delete;

  // The window that shows the module's panel, or none (headless, or closing).
  void SetWindow(CProgramWnd* window, CSynth* engine, CInstCustom* module, bool fullScreen);

  // A small window titled "Loading NAME" while the schematic loads (style bit 5);
  // nothing without a display.
  void OpenLoadingWindow(const std::string& name);
  void CloseLoadingWindow();
  bool IsLoadingWindowOpen() const;

  void ResizeEditor() override;
  void AfterModuleLoad() override;
  void ToggleFullScreen() override;
  void SetZoom(float zoom) override;
  void Quit() override;

  int GetModulesLoaded() const { return m_modulesLoaded.load(); }
  bool IsFullScreen() const { return m_fullScreen.load(); }

 private:
  std::function<void()> m_quit;
  std::mutex m_mutex;  // the window, engine and module below
  CProgramWnd* m_window = nullptr;
  CSynth* m_engine = nullptr;
  CInstCustom* m_module = nullptr;
  std::unique_ptr<CX11Window> m_loading;
  std::atomic<int> m_modulesLoaded{0};
  std::atomic<bool> m_fullScreen{false};
};
