#include "runnel/CProgramFrame.h"

#include <utility>

#include "app/CPluginUiThread.h"
#include "app/CVstEditorBase.h"
#include "engine/modules/CInstCustom.h"
#include "engine/root/CSynth.h"
#include "platform/CX11Window.h"
#include "runnel/CProgramWnd.h"

namespace {
// The loading window's size in pixels.
constexpr int kLoadingWidth = 320, kLoadingHeight = 80;
}  // namespace

CProgramFrame::CProgramFrame(std::function<void()> quit) : m_quit(std::move(quit)) {}

CProgramFrame::~CProgramFrame() { CloseLoadingWindow(); }

void CProgramFrame::SetWindow(CProgramWnd* window, CSynth* engine, CInstCustom* module, bool fullScreen) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_window = window;
  m_engine = engine;
  m_module = module;
  m_fullScreen.store(window && fullScreen);
}

void CProgramFrame::OpenLoadingWindow(const std::string& name) {
  if (m_loading) return;
  auto window = std::make_unique<CX11Window>();
  const std::string title = "Loading " + name;
  bool opened = false;
  // Made and shown on the thread that serves the program's windows.
  CPluginUiThread& thread = CPluginUiThread::Instance();
  thread.Start();
  thread.RunSync([&] {
    opened = window->CreateEx(EX11WindowKind::TopLevel, 0, 0, 0, kLoadingWidth, kLoadingHeight, title.c_str());
    if (!opened) return;
    window->CenterOnWorkArea();
    window->Show(true);
  });
  if (opened) m_loading = std::move(window);
}

void CProgramFrame::CloseLoadingWindow() {
  if (!m_loading) return;
  CPluginUiThread::Instance().RunSync([&] { m_loading->Destroy(); });
  m_loading.reset();
}

bool CProgramFrame::IsLoadingWindowOpen() const { return m_loading != nullptr; }

void CProgramFrame::AfterModuleLoad() { m_modulesLoaded.fetch_add(1); }

// The panel changed its size (or the zoom did): the window takes the panel's size
// times the zoom, on the thread that owns it.
void CProgramFrame::ResizeEditor() {
  CProgramWnd* window;
  int width = 0, height = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_window || !m_engine || !m_module) return;
    window = m_window;
    CVstEditorBase::PanelPixelSize(m_engine, m_module, width, height);
  }
  if (width <= 0 || height <= 0) return;
  // Not under the frame's lock: the window's thread may be asking the frame meanwhile.
  CVstEditorBase::RunOnWindowThread(window, [&] {
    window->SetSize(width, height);
    window->SetStale();
    window->RedrawAll(1);
  });
}

void CProgramFrame::ToggleFullScreen() {
  CProgramWnd* window;
  CSynth* engine;
  bool on;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_window) return;
    window = m_window;
    engine = m_engine;
    on = !m_fullScreen.load();
    m_fullScreen.store(on);
  }
  CVstEditorBase::RunOnWindowThread(window, [&] { window->SetFullScreen(on); });
  if (engine)
    if (auto listeners = engine->GetRegistries().m_fullScreen.Get())
      for (IFullScreenListener* l : *listeners) l->OnFullScreen(on);
}

// A zoom above 0 becomes the panel's pixels per grid unit; 0 (what the component
// makes of any other value) changes nothing.
void CProgramFrame::SetZoom(float zoom) {
  CSynth* engine;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    engine = m_engine;
    if (!(zoom > 0) || !engine || !engine->GetRootModule()) return;
    engine->GetRootModule()->m_zoom = zoom;
  }
  ResizeEditor();
  if (auto listeners = engine->GetRegistries().m_zoom.Get())
    for (IZoomListener* l : *listeners) l->OnZoom(zoom);
}

void CProgramFrame::Quit() {
  if (m_quit) m_quit();
}
