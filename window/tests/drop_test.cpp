// Files dragged from another program onto the plug-in's front panel, on a virtual X
// display of the test's own with a drag source of the test's own (XDND): the source
// sees copy over a control that takes files and none elsewhere; the items hear drag
// over, drag leave and drop in order; paths arrive whole; the drop-files component
// fires as a drop from the system would make it. And the file list's reading.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drawing/GdiplusLibrary.h"
#include "editor/items/CSchematicItemRef.h"
#include "engine/modules/CInstModuleGui.h"
#include "factory/tests/AddTestComponent.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/dnd.h"
#include "platform/keyboard.h"
#include "window/CSchematicWnd.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include <X11/Xatom.h>
#include "window/tests/XdndSource.h"
#include "window/tests/SchematicWindowKit.h"

namespace {

using namespace qm::test;

enum : int { kControlId = 785, kAreaValuesId = 786, kTriggerLogId = 787 };
constexpr float kZoom = 8;

struct Heard {
  int control, kind;
  std::vector<CString> files;
};

// A front-panel control that logs the drag events and takes files when told.
class FileControl : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  void L2R_Mouse(int, CGuiMouseEvent& event, int) override {
    if (event.kind < CGuiMouseEvent::DragOver) return;
    log->push_back({id, event.kind, event.fileNames});
    if (takesFiles && event.kind != CGuiMouseEvent::DragLeave) event.taken = 1;
  }
  int id = 0;
  bool takesFiles = false;
  std::vector<Heard>* log = nullptr;
};

// The drop-files component's inputs: its area, no filter, no folders, up to 10 files.
class AreaValues : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  CRectF* R2L_GetArea(int, int) override { return &area; }
  CString R2L_GetString(int, int) override { return ""; }
  bool R2L_GetBoolean(int, int) override { return false; }
  int R2L_GetInt(int, int) override { return 10; }
  CRectF area{0, 0, 10, 4};
};

class PanelDrops : public SchematicWindowTest {
 protected:
  void SetUp() override {
    SchematicWindowTest::SetUp();
    if (!Ready()) return;
    MakeTypeDef(kControlId, {CT_VIEW}, {});
    MakeTypeDef(kAreaValuesId, {}, {{CT_AREA}, {CT_STRING}, {CT_BOOLEAN}, {CT_INT}});
    MakeTypeDef(kTriggerLogId, {CT_TRIGGER}, {});
    m_engine = std::make_unique<CSynth>();
    m_engine->GetRootModule()->m_zoom = kZoom;
    m_window = std::make_unique<CSchematicWnd>();
  }
  void TearDown() override {
    m_source.reset();
    if (m_window) {
      m_window->Destroy();
      m_window->UnbindEngine();
    }
    m_window.reset();
    m_engine.reset();
    X11HostTest::TearDown();
  }
  // A module at (x, y) grid squares whose 10 by 4 panel holds the control.
  CInstCustom* AddModule(int x, int y, CInst** gui = nullptr) {
    CInstCustom* module = Make<CInstCustom>(1, m_engine->GetRootModule(), (float)x, (float)y);
    auto* panel = Make<CInstModuleGui>(CInstModuleGui::kFrontPanelId, module);
    const CRectF area = panel->GetArea();
    panel->SetArea(false, CRectF{area.x, area.y, 10, 4});
    m_modules.push_back(module);
    if (gui) *gui = panel;
    return module;
  }
  FileControl* AddControl(int id, int x, int y, bool takesFiles) {
    CInst* gui = nullptr;
    CInstCustom* module = AddModule(x, y, &gui);
    auto* control = AddTestComponent<FileControl>(module, kControlId);
    Connect(module, gui, 0, control, 0);
    control->id = id;
    control->takesFiles = takesFiles;
    control->log = &m_log;
    return control;
  }
  std::pair<int, int> Centre(size_t n) {
    const CRectF r = CSchematicItemRef(m_modules[n]).GetRect(kZoom);
    return {(int)(r.x + r.w / 2), (int)(r.y + r.h / 2)};
  }
  void Open() {
    m_window->BindEngine(m_engine.get());
    ASSERT_TRUE(m_window->Create(400, 160));
    m_window->AttachToHost(m_host);
    Pump();
  }
  void Pump() {
    for (int round = 0; round < 2; ++round) {
      XSync(m_x, False);
      m_window->DispatchEvents();
    }
  }
  void StartDrag(const std::string& uriList) {
    m_source = std::make_unique<XdndSource>(m_display.Name(), std::map<std::string, std::string>{
                                                                  {"text/uri-list", uriList}, {"text/plain", "x"}});
    m_source->Enter(m_x, Target());
    Pump();
  }
  // One position at a client point; the answer the source got.
  XdndSource::Answer MoveTo(std::pair<int, int> p) {
    const size_t before = m_source->Answers().size();
    m_source->Position(m_x, Target(), p.first, p.second);
    Pump();
    EXPECT_TRUE(m_source->WaitForAnswers(before + 1));
    const auto answers = m_source->Answers();
    return answers.empty() ? XdndSource::Answer{} : answers.back();
  }
  XdndSource::Answer Drop() {
    const size_t before = m_source->Answers().size();
    m_source->Drop(m_x, Target());
    Pump();
    EXPECT_TRUE(m_source->WaitForAnswers(before + 1));
    const auto answers = m_source->Answers();
    return answers.empty() ? XdndSource::Answer{} : answers.back();
  }
  Window Target() { return (Window)m_window->GetWindowId(); }
  std::vector<std::pair<int, int>> Kinds() const {
    std::vector<std::pair<int, int>> kinds;
    for (const Heard& h : m_log) kinds.push_back({h.control, h.kind});
    return kinds;
  }

  std::unique_ptr<CSynth> m_engine;
  std::unique_ptr<CSchematicWnd> m_window;
  std::unique_ptr<XdndSource> m_source;
  std::vector<CInstCustom*> m_modules;
  std::vector<Heard> m_log;
};

TEST_F(PanelDrops, TheWindowIsAwareAndTheSourceSeesCopyOnlyOverAControlThatTakesFiles) {
  if (!Ready()) return;
  AddControl(1, 4, 2, true);
  AddControl(2, 24, 2, false);
  Open();
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(m_x, Target(), XInternAtom(m_x, "XdndAware", False), 0, 1, False, XA_ATOM, &type, &format,
                     &count, &after, &data);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(*reinterpret_cast<long*>(data), 5);
  XFree(data);

  StartDrag("file:///tmp/a.wav\r\n");
  const XdndSource::Answer over = MoveTo(Centre(0));
  EXPECT_TRUE(over.accepted);
  EXPECT_EQ(over.action, m_source->CopyAction(m_x));
  // Empty space keeps the last target and its answer.
  EXPECT_TRUE(MoveTo({300, 150}).accepted);
  const XdndSource::Answer refused = MoveTo(Centre(1));
  EXPECT_FALSE(refused.accepted);
  EXPECT_EQ(refused.action, (Atom)None);
  m_source->Leave(m_x, Target());
  Pump();
  ASSERT_FALSE(m_log.empty());
  EXPECT_EQ(m_log.front().files, (std::vector<CString>{"/tmp/a.wav"}));
  // The file list was fetched once, at the drag's start.
  EXPECT_EQ(m_source->Requests(), 1);
}

TEST_F(PanelDrops, MovingBetweenTakersLeavesTheFirstAndADropIsFollowedByALeave) {
  if (!Ready()) return;
  AddControl(1, 4, 2, true);
  AddControl(2, 24, 2, true);
  Open();
  StartDrag("file:///tmp/a.wav\n");
  MoveTo(Centre(0));
  MoveTo(Centre(1));
  using K = std::pair<int, int>;
  EXPECT_EQ(Kinds(), (std::vector<K>{{1, 11}, {1, 12}, {2, 11}}));
  m_log.clear();
  const XdndSource::Answer done = Drop();
  EXPECT_TRUE(done.finished);
  EXPECT_TRUE(done.accepted);
  EXPECT_EQ(Kinds(), (std::vector<K>{{2, 11}, {2, 13}, {2, 12}}));
}

TEST_F(PanelDrops, ALongPathArrivesWholeAndDecoded) {
  if (!Ready()) return;
  AddControl(1, 4, 2, true);
  Open();
  std::string name(300, 'n');
  name.replace(100, 1, "%20");
  StartDrag("file:///" + name + "\r\n");
  MoveTo(Centre(0));
  ASSERT_FALSE(m_log.empty());
  std::string whole = "/" + std::string(300, 'n');
  whole[101] = ' ';
  ASSERT_EQ(m_log.front().files.size(), 1u);
  EXPECT_EQ(std::string(m_log.front().files[0].GetString()), whole);
}

TEST_F(PanelDrops, TheDropFilesComponentFiresAsForADropFromTheSystem) {
  if (!Ready()) return;
  CInst* gui = nullptr;
  CInstCustom* module = AddModule(4, 2, &gui);
  auto* values = AddTestComponent<AreaValues>(module, kAreaValuesId);
  CInst* drop = Make<CInst>(662, module);  // the drop-files component
  Connect(module, gui, 0, drop, 0);
  for (int in = 1; in <= 4; ++in) Connect(module, values, in - 1, drop, in);
  std::vector<int> fired;
  for (int out = 0; out <= 4; ++out) {
    auto* probe = AddTestComponent<ProbeInst>(module, kTriggerLogId);
    Connect(module, drop, out, probe, 0);
    probe->onTrigger = [&fired, out](int, int) { fired.push_back(out); };
  }
  Open();
  StartDrag("file:///tmp/a.wav\r\nfile:///tmp/b.txt\r\n");
  EXPECT_TRUE(MoveTo(Centre(0)).accepted);
  EXPECT_EQ(fired, (std::vector<int>{0, 1, 2, 3}));
  fired.clear();
  // The drop's own drag-over moves the position; then the files, the position, the
  // drop and the end of the hover.
  EXPECT_TRUE(Drop().accepted);
  EXPECT_EQ(fired, (std::vector<int>{1, 2, 0, 1, 2, 4, 3}));
}

TEST_F(PanelDrops, ASourceThatIsGoneOrNamesNoFormsLeavesTheWindowWorking) {
  if (!Ready()) return;
  AddControl(1, 4, 2, true);
  Open();
  // A source window that does not exist, offering atoms that are no atoms.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = Target();
  e.xclient.format = 32;
  e.xclient.message_type = XInternAtom(m_x, "XdndEnter", False);
  e.xclient.data.l[0] = 0x7FFFFF;
  e.xclient.data.l[1] = 5L << 24;
  e.xclient.data.l[2] = 0x7FFFFF00;
  XSendEvent(m_x, Target(), False, NoEventMask, &e);
  e.xclient.message_type = XInternAtom(m_x, "XdndPosition", False);
  e.xclient.data.l[2] = (100L << 16) | 40;
  XSendEvent(m_x, Target(), False, NoEventMask, &e);
  e.xclient.message_type = XInternAtom(m_x, "XdndDrop", False);
  XSendEvent(m_x, Target(), False, NoEventMask, &e);
  Pump();
  EXPECT_TRUE(m_log.empty());
  // A real drag afterwards is served as ever.
  StartDrag("file:///tmp/a.wav\n");
  EXPECT_TRUE(MoveTo(Centre(0)).accepted);
}

TEST(UriList, PathsAreLocalWholeAndDecoded) {
  struct Case {
    const char* list;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"file:///a/b%20c.txt\r\nfile:///d\r\n", {"/a/b c.txt", "/d"}},
      {"# comment\nfile://localhost/x\n", {"/x"}},
      {"http://host/y\nfile://otherhost/z\nfile:///w", {"/w"}},
      {"file:///bad%zzhex%4", {"/bad%zzhex%4"}},
      {"file:///nul%00inside\nfile:///ok", {"/ok"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(qm::ParseUriList(c.list), c.paths) << c.list;

  std::string many;
  for (int i = 0; i < 10005; ++i) many += "file:///f" + std::to_string(i) + "\n";
  const std::vector<std::string> cut = qm::ParseUriList(many);
  ASSERT_EQ(cut.size(), qm::kMaxDroppedFiles);
  EXPECT_EQ(cut.back(), "/f9999");
}

}  // namespace

namespace {

TEST(FitModuleToImage, TheModuleKeepsThePicturesAspectWithinItsLimits) {
  struct Case {
    float width, height, squaresX, squaresY;
  };
  const Case cases[] = {{1024, 256, 70, 18}, {100, 800, 11.375f, 45}, {80, 40, 16, 7}, {8000, 8000, 49, 45}};
  for (const Case& c : cases) {
    const CPointF size = FitModuleToImage(c.width, c.height);
    EXPECT_FLOAT_EQ(size.x, c.squaresX) << c.width << " x " << c.height;
    EXPECT_FLOAT_EQ(size.y, c.squaresY) << c.width << " x " << c.height;
  }
}

}  // namespace
