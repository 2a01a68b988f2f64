// The authoring frame over an engine of its own on the test's virtual X display, in the
// authoring run mode, with a data folder of the test's own (module and tag files go
// there) and a second engine whose modules back toolbox entries.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/frame/CAuthoringFrame.h"
#include "base/FolderTree.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/toolbox/CToolboxModule.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/keyboard.h"
#include "window/ThemeTables.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"

namespace qm::test {

class AuthoringFrameTest : public X11HostTest {
 protected:
  static constexpr float kZoom = 8;

  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_folder = std::filesystem::path(std::getenv("HOME")) / ("frame-" + name);
    std::filesystem::create_directories(m_folder);
    setenv("XDG_DATA_HOME", (m_folder / "data").c_str(), 1);
    X11HostTest::SetUp();
    if (!Ready()) return;
    SetRunMode(RUNMODE_AUTHORING);
    ReloadThemeTables();
    StartupGdiplus();
    InstallSchematicWindow();
    ResetKeyStates();
    CSchematicWnd::ForgetLastPointer();
    DeleteFolderRecursive(GetModuleFolder(MODULE_FOLDER_USER));
    m_library = std::make_unique<CSynth>();
    m_engine = std::make_unique<CSynth>();
    m_engine->GetRootModule()->m_zoom = kZoom;
    m_frame = std::make_unique<CAuthoringFrame>();
    m_frame->BindEngine(m_engine.get());
  }
  void TearDown() override {
    if (m_frame) {
      m_frame->Close();
      m_frame->BindEngine(nullptr);
    }
    m_frame.reset();
    m_engine.reset();
    m_library.reset();
    ResetKeyStates();
    SetRunMode(RUNMODE_VST3);
    ReloadThemeTables();
    X11HostTest::TearDown();
    std::error_code error;
    std::filesystem::remove_all(m_folder, error);
  }
  bool Open() { return m_frame->Open(0, 0, 800, 500, "Authoring"); }
  void Pump() {
    for (int round = 0; round < 3; ++round) {
      XSync(m_x, False);
      m_frame->DispatchEvents();
    }
  }
  // A stored module entry over a module of the second engine; its location when given.
  CGOToolboxItem* AddEntry(CInstCustom* module, const char* name, const CModuleLocation& location = {}) {
    auto entry = std::make_unique<CToolboxModule>(name, module);
    if (location.m_kind != MODULE_FOLDER_NONE) entry->SetLocation(location);
    return m_frame->GetToolbox().AddItem(std::make_unique<CGOToolboxItem>(&m_frame->GetToolbox(), std::move(entry)));
  }
  CGOToolboxItem* AddEntry(const char* name) { return AddEntry(Make<CInstCustom>(1, m_library->GetRootModule()), name); }
  std::vector<CInst*> Root() {
    std::vector<CInst*> items;
    CModuleContents* contents = m_engine->GetRootModule()->GetContents();
    for (int i = 0; i < contents->GetChildCount(); ++i) items.push_back(contents->GetChild(i));
    return items;
  }

  std::filesystem::path m_folder;
  std::unique_ptr<CSynth> m_library;
  std::unique_ptr<CSynth> m_engine;
  std::unique_ptr<CAuthoringFrame> m_frame;
};

}  // namespace qm::test
