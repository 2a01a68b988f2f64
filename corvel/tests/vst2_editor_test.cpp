// The VST 2 editor on a virtual X display: its rectangle before it opens, the
// window parented into a window the test host made and hidden again, and the
// engine's resize request reaching the host also while the editor is closed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "app/ModuleEntry.h"
#include "asm/WaveTables.h"
#include "corvel/CVst2Editor.h"
#include "corvel/CVst2Plugin.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/root/CSynth.h"
#include "platform/CX11Window.h"
#include "platform/sync.h"
#include "platform/timers.h"
#include "platform/vst2/abi.h"
#include "tools/PayloadPacker.h"
#include "tools/tests/PluginTestKit.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"

namespace {

using namespace vst2;

std::vector<std::pair<int32_t, std::pair<int32_t, intptr>>> g_calls;

intptr Host(AEffect*, int32_t opcode, int32_t index, intptr value, void*, float) {
  g_calls.push_back({opcode, {index, value}});
  return opcode == audioMasterVersion ? 2400 : 0;
}

class Vst2Editor : public qm::test::X11HostTest {
 protected:
  void SetUp() override {
    qm::test::X11HostTest::SetUp();
    if (!Ready()) return;
    InstallWaveTables();
    m_savedEntry.Save();
    CPluginHeader header = qm::test::PluginHeader("Editor");
    header.m_vst3Target = false;
    qm::test::InstallSchematic(
        header, qm::test::SchematicWithRecord(qm::test::ModuleRecord({}, {}, false, {CInstModuleGui::kFrontPanelId})));
    m_plugin = new CVst2Plugin(&Host);
    m_effect = m_plugin->GetAeffect();
    auto* gui = dynamic_cast<CInstModuleGui*>(m_plugin->GetRootModule()->GetFrontPanelGui());
    ASSERT_NE(gui, nullptr);
    const CRectF area = gui->GetArea();
    gui->SetArea(false, CRectF{area.x, area.y, 400, 300});
    m_plugin->GetEngine()->GetRootModule()->m_zoom = 2.0f;
    g_calls.clear();
  }
  void TearDown() override {
    if (m_effect) m_effect->dispatcher(m_effect, effClose, 0, 0, nullptr, 0);
    m_savedEntry.Restore();
    qm::test::X11HostTest::TearDown();
  }
  intptr Call(int32_t opcode, int32_t index = 0, intptr value = 0, void* ptr = nullptr) {
    return m_effect->dispatcher(m_effect, opcode, index, value, ptr, 0);
  }

  qm::test::CSavedPluginEntry m_savedEntry;
  CVst2Plugin* m_plugin = nullptr;
  AEffect* m_effect = nullptr;
};

TEST_F(Vst2Editor, TheRectangleComesBeforeOpenAndTheWindowGoesIntoTheHostsAndBack) {
  EXPECT_TRUE(m_effect->flags & effFlagsHasEditor);
  ERect* rect = nullptr;
  ASSERT_EQ(Call(effEditGetRect, 0, 0, &rect), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->top, 0);
  EXPECT_EQ(rect->left, 0);
  EXPECT_EQ(rect->right, 800);
  EXPECT_EQ(rect->bottom, 600);
  // While closed, a resize request still reaches the host.
  m_plugin->ResizeEditor();
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].first, audioMasterSizeWindow);
  EXPECT_EQ(g_calls[0].second.first, 800);
  EXPECT_EQ(g_calls[0].second.second, 600);

  ASSERT_EQ(Call(effEditOpen, 0, 0, reinterpret_cast<void*>(m_host)), 1);
  const Window ours = m_plugin->GetWindow()->GetWindowId();
  EXPECT_EQ(ParentOf(ours), m_host);
  EXPECT_TRUE(Mapped(ours));
  EXPECT_TRUE(m_plugin->GetEngine()->IsEditorOpen());
  Call(effEditIdle);
  Call(effEditClose);
  EXPECT_FALSE(Mapped(ours));
  EXPECT_EQ(ParentOf(ours), DefaultRootWindow(m_x));
  EXPECT_FALSE(m_plugin->GetEngine()->IsEditorOpen());
}

// A host opens the editor into another of its windows while it is open: it moves
// there, shown, and the first window keeps no child of ours.
TEST_F(Vst2Editor, ASecondOpenIntoAnotherWindowMovesTheEditorThere) {
  const Window second = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 0, 0, 900, 700, 0, 0, 0);
  XMapWindow(m_x, second);
  XSync(m_x, False);
  ASSERT_EQ(Call(effEditOpen, 0, 0, reinterpret_cast<void*>(m_host)), 1);
  ASSERT_EQ(Call(effEditOpen, 0, 0, reinterpret_cast<void*>(m_host)), 1);
  const Window ours = m_plugin->GetWindow()->GetWindowId();
  EXPECT_EQ(ParentOf(ours), m_host);
  ASSERT_EQ(Call(effEditOpen, 0, 0, reinterpret_cast<void*>(second)), 1);
  const Window moved = m_plugin->GetWindow()->GetWindowId();
  EXPECT_EQ(ParentOf(moved), second);
  EXPECT_TRUE(Mapped(moved));
  EXPECT_TRUE(m_plugin->GetEngine()->IsEditorOpen());
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(m_x, m_host, &root, &parent, &children, &count);
  if (children) XFree(children);
  EXPECT_EQ(count, 0u);
  Call(effEditClose);
  EXPECT_FALSE(Mapped(moved));
  XDestroyWindow(m_x, second);
}

std::atomic<int> g_hostTimerFired{0};
void HostTimer(HWND, UINT, UINT_PTR, DWORD) { ++g_hostTimerFired; }

// A host calls the editor's idle 100 times a second while our own thread serves the
// window: with nothing due on the host's thread, the call takes no lock of ours (it
// returns while another thread holds the user-interface lock); a timer of the host's
// thread still fires in it.
TEST_F(Vst2Editor, AnIdleCallWithNothingDueTakesNoLockAndTheHostThreadsTimersStillFire) {
  ASSERT_EQ(Call(effEditOpen, 0, 0, reinterpret_cast<void*>(m_host)), 1);
  Call(effEditIdle);  // the host thread's loop is made on the first call
  std::atomic<bool> held{false}, returned{false}, released{false};
  std::thread holder([&] {
    CSingleLock ui(&GetUiSideMutex());
    held = true;
    // Let go after a while in any case, so that a call that waits fails instead of hanging.
    for (int i = 0; i < 5000 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    released = true;
  });
  while (!held) std::this_thread::yield();
  Call(effEditIdle);
  const bool whileHeld = !released;
  returned = true;
  holder.join();
  EXPECT_TRUE(whileHeld) << "the idle call waited for the user-interface lock";

  g_hostTimerFired = 0;
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, &HostTimer);
  ASSERT_NE(timer, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Call(effEditIdle);
  EXPECT_EQ(g_hostTimerFired.load(), 1);
  KillTimer(nullptr, timer);
  Call(effEditClose);
}

}  // namespace
