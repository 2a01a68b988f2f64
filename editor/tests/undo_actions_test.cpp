// Undo actions over a fixture schematic: the five phases of a group, copies for
// synchronised modules, every action class done, undone and redone back to the same
// schematic (and phase 0 alone undone, as the live link preview does), the connector
// and link cases, what a dropped action frees, and the history with its autosave.
#include <gtest/gtest.h>

#include <array>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/AppSettings.h"
#include "base/ConnectorCodes.h"
#include "cmake/MissingDependency.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/CSchematicEditor.h"
#include "editor/actions/CActionHistory.h"
#include "editor/actions/SchematicEditActions.h"
#include "engine/EngineHooks.h"
#include "engine/links/CLink.h"
#include "engine/links/CLinkPointList.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/EngineListeners.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/timers.h"

namespace {

using namespace qm::test;

// All three ids go to MakeTracked in SetUp, so components the actions build themselves are counted
// too. kPlain and kOther get the same pins, two float inputs and two float outputs, and differ
// only in id, which is what the same-type check of Change Data needs.
enum : int { kPlain = 792, kEdit = 11, kOther = 793 };

// A component that counts how many of its kind live, so that a test sees each freed
// exactly once; it keeps a text as its data and a property flag.
class Tracked : public ProbeInst {
 public:
  // Construction and destruction are the only places that move the count, so a leaked component
  // leaves it above 0 and one destroyed twice takes it below.
  Tracked(uint16_t typeId, CInstCustom* parent, const float* at) : ProbeInst(typeId, parent, at) { ++live; }
  ~Tracked() override { --live; }
  // Only the text is taken out of the data and the pointer is not kept: a hand edit below passes
  // an object on its own stack. Data of another kind leaves the value as it is.
  void SetData(CStateData* data) override {
    if (const auto* edit = dynamic_cast<CEditStateData*>(data)) value = edit->text;
  }
  // Makes a new object for each call and keeps no pointer to it, so freeing it falls to the
  // caller.
  CStateData* GetData() override { return new CEditStateData(value); }
  void ToggleProperty() override { property = !property; }
  bool IsPropertyEnabled() override { return property; }
  void CreatePropertyControl() override { controls.push_back("create"); }
  void DestroyPropertyControl() override { controls.push_back("destroy"); }
  static inline int live = 0;
  CString value;
  bool property = false;
  std::vector<std::string> controls;  // its property control built and taken down
};

// A module that counts its re-initialisations; it may stand for an obsolete type.
class ReloadProbe : public CInstCustom {
 public:
  // The new probe enters its parent's contents at once, so tests can create one with a bare new
  // and leave it to the schematic. The array made by Position lives until the base constructor
  // returns, which is as long as its pointer is needed.
  ReloadProbe(CInstCustom* parent, float x, float y, bool deprecated)
      : CInstCustom(1, parent, Position(x, y).data()), deprecated(deprecated) {
    parent->GetContents()->AddComponent(this);
  }
  bool IsDeprecated() const override { return deprecated; }
  // Counts calls that arrive from a parent's re-initialisation as well as direct ones. Tests
  // therefore set the counter to 0 just before the step they measure.
  void Initialise() override {
    ++initialised;
    CInstCustom::Initialise();
  }
  static std::array<float, 2> Position(float x, float y) { return {x, y}; }
  bool deprecated;
  int initialised = 0;
};

// Stands in the factory table for the three test types. Copies that an action makes, such as those
// inside a module made by Make Module, are thus Tracked and show up in the live count.
CInst* MakeTracked(int typeId, CInstCustom* parent, const float* at) {
  return new Tracked((uint16_t)typeId, parent, at);
}

// A window-less owner: it reports a fixed 800 by 600 client area, has no measuring graphics and
// ignores redraw requests. Only the clearing of the focus is recorded.
class Owner : public ISchematicEditorOwner {
 public:
  CRectF GetEditorClientRect() override { return {0, 0, 800, 600}; }
  Gdiplus::Graphics* GetMeasuringGraphics() override { return nullptr; }
  void RedrawAll() override {}
  void RedrawViewRect(const CRectF&) override {}
  void RebuildBackBuffer() override {}
  void ResetGuiEditLayer() override {}
  void ClearFocusItem() override { ++focusCleared; }
  int focusCleared = 0;
};

// The structure changes the engine is asked for (their kinds), with the log of the
// recording actions interleaved.
class StructureLog : public ISynthListener {
 public:
  // Registers for event group 2, whose payload is read as a pointer to int. The log must outlive
  // this listener, so tests declare the log first; locals are destroyed in reverse order.
  StructureLog(CSynth* engine, std::vector<std::string>* log) : ISynthListener(engine), m_log(log) { Register(2); }
  ~StructureLog() override { Unregister(2); }
  void OnSynthEvent(int group, void* payload) override {
    if (group == 2) m_log->push_back("refresh " + std::to_string(*static_cast<int*>(payload)));
  }

 private:
  std::vector<std::string>* m_log;
};

// Logs every step of the protocol.
class Recording : public CSchematicAction {
 public:
  // The recompile flag does nothing here except answer NeedsRecompile. Its effect shows in the
  // StructureLog entry, which reads "refresh 1" for an action that needs a recompile and "refresh
  // 0" for one that does not.
  Recording(CSchematicEditor* editor, std::vector<std::string>* log, std::string name, bool recompile = false)
      : CSchematicAction(editor), m_log(log), m_name(std::move(name)), m_recompile(recompile) {}
  bool NeedsRecompile() const override { return m_recompile; }
  void Do() override { m_log->push_back("do " + m_name); }
  void Undo() override { m_log->push_back("undo " + m_name); }
  void Relink(int) override { m_log->push_back("relink " + m_name); }
  void Finish(int) override { m_log->push_back("finish " + m_name); }

 private:
  std::vector<std::string>* m_log;
  std::string m_name;
  bool m_recompile;
};

// A history double of the perform step's tests: it keeps the groups it is given.
class KeepingHistory : public IActionHistory {
 public:
  // Applies the group before moving it, as the caller's list is empty of actions afterwards. A
  // later AddGroup may make the vector grow, so a reference to an element of groups holds only
  // until then.
  bool AddGroup(CActionList& group) override {
    ApplyActionGroup(group, kActionDo);
    groups.push_back(std::move(group));
    return true;
  }
  std::vector<CActionList> groups;
};

class UndoActions : public ModuleTest {
 public:
  static void SetUpTestSuite() { StartupGdiplus(); }
  // Also called by hand inside tests that loop over rows, so it must rebuild the whole starting
  // state and not lean on what an earlier round left. Each call needs a TearDown before the next
  // one, or the saved factories would be lost.
  void SetUp() override {
    ModuleTest::SetUp();
    GetAppSettings() = CAppSettings();
    SetRunMode(RUNMODE_AUTHORING);
    MakeTypeDef(kPlain, {CT_FLOAT, CT_FLOAT}, {PinSpec{CT_FLOAT, 6}, PinSpec{CT_FLOAT, 6}});
    MakeTypeDef(kOther, {CT_FLOAT, CT_FLOAT}, {PinSpec{CT_FLOAT, 6}, PinSpec{CT_FLOAT, 6}});
    // The old entries must be read before they are overwritten; otherwise TearDown would put
    // MakeTracked back and later suites in the same process would get Tracked components.
    m_factories = GetComponentFactoryTable();
    m_saved[0] = m_factories[kPlain];
    m_saved[1] = m_factories[kEdit];
    m_saved[2] = m_factories[kOther];
    m_factories[kPlain] = &MakeTracked;
    m_factories[kEdit] = &MakeTracked;
    m_factories[kOther] = &MakeTracked;
    // Starts from 0 whatever happened before, so a leak in one test or row is reported once and
    // does not make the following ones fail as well.
    Tracked::live = 0;
    m_engine = std::make_unique<CSynth>();
    m_editor.SetEngine(m_engine.get());
    m_editor.ShowModule(H(Root()), false);
  }
  // The editor lives as long as the fixture object while the engine is replaced in each round, so
  // the editor lets go of the engine before it is destroyed.
  void TearDown() override {
    m_editor.SetEngine(nullptr);
    m_engine.reset();
    // Checked after the engine is gone, since the schematic's own components count as live until
    // then. Calling TearDown in a loop therefore also checks the row that has just ended.
    EXPECT_EQ(Tracked::live, 0) << "every component freed once";
    m_factories[kPlain] = m_saved[0];
    m_factories[kEdit] = m_saved[1];
    m_factories[kOther] = m_saved[2];
    SetRunMode(RUNMODE_VST3);
    GetAppSettings() = CAppSettings();
    ModuleTest::TearDown();
  }

  CInstCustom* Root() { return m_engine->GetRootModule(); }
  static CSchematicItemRef H(CInst* item) { return CSchematicItemRef(item); }
  Tracked* Add(float x, float y, CInstCustom* module = nullptr, int type = kPlain) {
    return Make<Tracked>(type, module ? module : Root(), x, y);
  }
  // Here an output is given by its number among the outputs, unlike in CLinkSpec. The result is
  // the last link in the module's list, so this counts on LinkPins having appended one; back() on
  // an empty list would be undefined.
  static CLink* Link(CInstCustom* module, CInst* source, int out, CInst* target, int in) {
    module->LinkPins(source, out, target, in);
    return module->GetContents()->m_links.back();
  }
  // A module with an input partner, an item and an output partner, linked through.
  CInstCustom* AddModule(float x, float y, CInstCustom* parent = nullptr) {
    auto* module = Make<CInstCustom>(1, parent ? parent : Root(), x, y);
    CInst* in = Make(138, module, 2, 2);
    Tracked* item = Add(10, 2, module);
    CInst* out = Make(139, module, 20, 2);
    // Runs when both partners are in place and before anything outside links to the module. M ends
    // up with one input this way, as the Add Connector test checks after its undo.
    module->UpdatePinOrder();
    Link(module, in, 0, item, 0);
    Link(module, item, 0, out, 0);
    return module;
  }

  // The fixture: A, B and C linked, a module M with a front panel, an edit component V.
  void Build() {
    // Positions and links are chosen to leave room for the rows: input 1 of C stays unlinked, so
    // Add Link and Move Link have a free pin to go to, and B has links on both inputs and on its
    // first output.
    A = Add(2, 2);
    B = Add(20, 2);
    C = Add(20, 20);
    M = AddModule(40, 2);
    gui = Make<CInstModuleGui>(1191, M, 30, 10);
    V = Add(2, 20, nullptr, kEdit);
    // The Change Data row names "typed" as its old text, and the edit component's link test
    // expects it back after undo, so the three strings must stay the same.
    V->value = "typed";
    L0 = Link(Root(), A, 0, B, 0);
    L1 = Link(Root(), A, 1, B, 1);
    // The Change Link Points row gives this same single point as its state before the change. If
    // one is altered without the other, the action would be told of an old state the link never
    // had.
    CLinkRef(L1).SetBendPoints({{80, 40}}, 8);
    L2 = Link(Root(), B, 0, C, 0);
    Link(Root(), C, 0, M, 0);
    // The module's pins take the types of what they are linked to, as after a load.
    M->ResolveInputTypes();
    M->ResolveOutputTypes();
    M->GetInput(0)->OnLinksChanged();
  }

  // What the schematic saves, and its shape in words (pins and links, which the
  // records of primitives do not carry).
  struct Snapshot {
    Bytes bytes;
    std::string shape;
    // Two snapshots are equal only when both the saved bytes and the description agree, so a
    // change that only one of them shows is still noticed.
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
    // Found by GoogleTest when a comparison fails. It prints the size and a hash instead of the
    // raw record, so records of equal length with different contents can still be told apart in
    // the message, and then the readable shape.
    friend void PrintTo(const Snapshot& s, std::ostream* os) {
      *os << s.bytes.size() << " bytes, hash " << std::hash<std::string>()(std::string(s.bytes.begin(), s.bytes.end()))
          << "\n"
          << s.shape;
    }
  };
  // Writes the children first, going down into nested modules, and then the module's links. Items
  // are named by position in the list and never by address, which lets a snapshot of one fixture
  // be compared with one taken from a freshly built second fixture.
  static void Describe(CInstCustom* module, std::ostringstream& out) {
    const auto& children = module->GetContents()->m_children;
    const auto indexOf = [&](const CInst* inst) {
      for (size_t k = 0; k < children.size(); ++k)
        if (children[k] == inst) return (int)k;
      // An end that is not a direct child of this module is written as -1, so a link that reaches
      // into another module shows up as a difference.
      return -1;
    };
    for (CInst* child : children) {
      out << child->GetTypeId() << "@" << child->GetX() << "," << child->GetY() << "'" << child->GetLabel().GetString()
          << "' in[";
      for (int i = 0; i < child->GetInputCount(); ++i)
        out << child->GetInput(i)->GetType() << "/" << H(child).GetPinLabel(i).GetString() << "/"
            << child->GetInput(i)->GetLinkCount() << " ";
      out << "] out[";
      for (int o = 0; o < child->GetOutputCount(); ++o)
        out << child->GetOutput(o)->GetType() << "/" << child->GetOutput(o)->GetLinks().size() << " ";
      out << "]";
      // The property flag and the text are added here because no general accessor used above shows
      // them; without them Make Property and Change Data could only be seen in the saved bytes.
      if (auto* tracked = dynamic_cast<Tracked*>(child))
        out << (tracked->property ? " property" : "") << " value '" << tracked->value.GetString() << "'";
      if (auto* sub = dynamic_cast<CInstCustom*>(child)) {
        out << " sync " << sub->GetSyncId() << " {";
        Describe(sub, out);
        out << "}";
      }
      out << "\n";
    }
    // Links are written in list order and with their order at the target pin. An undo that
    // restores the right links in the wrong order is therefore still a failure.
    for (CLink* link : module->GetContents()->m_links) {
      const CLinkRef ref(link);
      std::vector<CPointF> points;
      ref.GetBendPoints(points);
      out << indexOf(ref.GetSourceItem().GetItem()) << "." << ref.GetSourcePinIndex() << ">"
          << indexOf(ref.GetTargetItem().GetItem()) << "." << ref.GetTargetPinIndex() << "#" << ref.GetTargetOrder()
          << (ref.IsForcedStraight() ? " straight" : "") << (ref.IsBlockingTrigger() ? " blocking" : "");
      for (const CPointF& p : points) out << " (" << p.x << "," << p.y << ")";
      out << "\n";
    }
  }
  Snapshot Take() {
    std::ostringstream shape;
    Describe(Root(), shape);
    return {SaveRecord(Root()), shape.str()};
  }

  // These point to objects the schematic owns. They are null until Build runs and dangle after
  // TearDown, so a test that calls TearDown and SetUp itself must call Build again before using
  // them.
  Tracked *A = nullptr, *B = nullptr, *C = nullptr, *V = nullptr;
  CInstCustom* M = nullptr;
  CInstModuleGui* gui = nullptr;
  CLink *L0 = nullptr, *L1 = nullptr, *L2 = nullptr;
  ComponentFactory* m_factories = nullptr;
  ComponentFactory m_saved[3] = {};
  std::unique_ptr<CSynth> m_engine;
  Owner m_owner;
  // Declared after m_owner, whose address it takes, so it is also destroyed first and its owner is
  // still there when that happens.
  CSchematicEditor m_editor{&m_owner};
};

// ---- the table of every action class ----

struct ActionRow {
  // Does double duty: it must equal what the action's GetName returns, and it is the key by which
  // a hand edit finds its row.
  const char* name;
  // Runs on a freshly built fixture and may alter it, for example by selecting A and B or by
  // adding a module to work on. Tests take their starting snapshot after this call for that
  // reason.
  std::function<std::unique_ptr<CSchematicAction>(UndoActions&)> make;
};

// Wraps the body in a lambda with a stated return type, so pointers to different action classes
// all convert to the base. The macro has one parameter, and the preprocessor is not stopped by
// braces: a comma in a body must stand inside round brackets, as it does in the argument lists
// here.
#define FIX(body) [](UndoActions& x) -> std::unique_ptr<CSchematicAction> { body }
using F = UndoActions;
// The row lambdas live outside the fixture class and cannot see its static H by that name alone,
// hence this free twin.
CSchematicItemRef H(CInst* item) { return CSchematicItemRef(item); }

// Pins in these specs are numbered through an item, inputs first and then outputs. A has two
// inputs, so pin 2 is its output 0 and pin 3 its output 1; Delete Link from pin 2 of A to pin 0 of
// B thus names L0, and Delete Connector with pin 3 of B removes an output.
std::vector<ActionRow> Rows() {
  return {
      {"Add Connector", FIX(return std::make_unique<CSchematicActionAddConnector>(&x.m_editor, H(x.M), -1);)},
      {"Delete Connector", FIX(return std::make_unique<CSchematicActionDeleteConnector>(&x.m_editor, H(x.B), 3);)},
      {"Move Connector", FIX(return std::make_unique<CSchematicActionMoveConnector>(&x.m_editor, H(x.B), 1, true);)},
      {"Rename Connector",
       FIX(return std::make_unique<CSchematicActionRenameConnector>(&x.m_editor, H(x.M), 0, CString("gain"));)},
      {"Change Connector Type",
       FIX(return std::make_unique<CSchematicActionChangeConnectorType>(&x.m_editor, H(x.M), 0, CT_INT);)},
      {"Add Link",
       FIX(return std::make_unique<CSchematicActionAddLink>(&x.m_editor, CLinkSpec(H(x.A), 3, H(x.C), 1), false);)},
      {"Delete Link",
       FIX(return std::make_unique<CSchematicActionDeleteLink>(&x.m_editor, CLinkSpec(H(x.A), 2, H(x.B), 0));)},
      {"Move Link", FIX(return std::make_unique<CSchematicActionMoveLink>(&x.m_editor, H(x.C), 0, H(x.C), 1);)},
      {"Change Link Points", FIX(return std::make_unique<CSchematicActionChangeLinkPoints>(
                                            &x.m_editor, CLinkRef(x.L1), std::vector<CPointF>{{80, 40}},
                                            std::vector<CPointF>{{160, 80}, {200, 80}});)},
      {"Change Link Curved state",
       FIX(return std::make_unique<CSchematicActionChangeLinkForcedStraight>(&x.m_editor, CLinkRef(x.L2), true);)},
      {"Change Link Trigger Blocking",
       FIX(return std::make_unique<CSchematicActionChangeLinkBlockingTriggers>(&x.m_editor, CLinkRef(x.L2), true);)},
      {"Add Items", FIX(Tracked * made = x.Add(60, 60); return std::make_unique<CSchematicActionAddItems>(
                            &x.m_editor, std::vector<CSchematicItemRef>{H(made)});)},
      {"Delete Items",
       FIX(return std::make_unique<CSchematicActionDeleteItems>(&x.m_editor, std::vector<CSchematicItemRef>{H(x.B)});)},
      {"Move Items", FIX(return std::make_unique<CSchematicActionMoveItems>(
                                    &x.m_editor, std::vector<CSchematicItemRef>{H(x.A), H(x.C)}, CPointF{16, 8});)},
      {"Make Module", FIX(x.m_editor.SetSelected(H(x.A), true); x.m_editor.SetSelected(H(x.B), true);
                          return std::make_unique<CSchematicActionMakeModule>(&x.m_editor);)},
      {"Make Property", FIX(return std::make_unique<CSchematicActionMakeProperty>(&x.m_editor, H(x.A));)},
      {"Rename Item", FIX(return std::make_unique<CSchematicActionRenameItem>(&x.m_editor, H(x.A), CString("Alpha"));)},
      {"Resize Item", FIX(const CRectF r = H(x.M).GetRect(1); return std::make_unique<CSchematicActionResizeItem>(
                              &x.m_editor, H(x.M), CPointF{r.w, r.h}, CPointF{r.w + 4, r.h + 6});)},
      {"Change Data", FIX(return std::make_unique<CSchematicActionChangeData>(
                                     &x.m_editor, x.V, std::make_unique<CEditStateData>("typed"),
                                     std::make_unique<CEditStateData>("changed"), 0);)},
      {"Resize Front Panel", FIX(const CRectF r = x.gui->GetArea(); const float z = x.m_editor.GetViewScale();
                                 return std::make_unique<CSchematicActionResizeFrontPanel>(
                                     &x.m_editor, H(x.M), CRectF{r.x * z, r.y * z, r.w * z, r.h * z},
                                     CRectF{r.x * z, r.y * z, (r.w + 5) * z, (r.h + 3) * z});)},
      {"Change Front-Panel State",
       FIX(CInstCustom * plain = x.AddModule(60, 40); const bool on = plain->IsFrontPanelWiringOn();
           return std::make_unique<CSchematicActionChangeFrontPanelState>(&x.m_editor, H(plain), on, !on);)},
      {"Change Property-Panel State",
       FIX(const bool on = x.M->IsPropertiesWiringOn();
           return std::make_unique<CSchematicActionChangePropertyPanelState>(&x.m_editor, H(x.M), on, !on);)},
      {"Change Sync", FIX(return std::make_unique<CSchematicActionChangeSync>(
                                     &x.m_editor, std::vector<CSchematicItemRef>{H(x.M)}, (int16_t)7, true);)},
      {"Move GUI Items",
       FIX(return std::make_unique<CSchematicGuiActionMoveItems>(
                      &x.m_editor, std::vector<CGuiItemGroup>{CGuiItemGroup(x.gui)}, CPointF{16, 24});)},
      {"Resize GUI-Item", FIX(const CRectF r = x.gui->GetArea(); return std::make_unique<CSchematicGuiActionResizeItem>(
                                  &x.m_editor, CGuiItemGroup(x.gui), CRectF{r.x + 1, r.y + 2, r.w + 3, r.h + 4});)},
      {"Change GUI-Item Alignment", FIX(return std::make_unique<CSchematicGuiActionChangeItemAlignment>(
                                                   &x.m_editor, CGuiItemGroup(x.gui), 4, true);)},
  };
}

#undef FIX

// Applies the phases from..to of one action.
void Phases(CSchematicAction& action, int type, int from = 0, int to = kActionPhases - 1) {
  // Both ends are included, so the defaults run the whole action and 0, 0 runs the first phase
  // alone. Phases go upward for undo as well; only the type tells the action which way to work.
  for (int phase = from; phase <= to; ++phase) action.Apply(type, phase);
}

}  // namespace

// ---- round trips ----

TEST_F(UndoActions, EveryActionDoesUndoesAndRedoesExactly) {
  // GoogleTest has already called SetUp once, so each round closes the current fixture before
  // opening a new one. The last round is closed by GoogleTest's own TearDown.
  for (const ActionRow& row : Rows()) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    Build();
    std::unique_ptr<CSchematicAction> action = row.make(*this);
    ASSERT_NE(action, nullptr);
    EXPECT_STREQ(action->GetName(), row.name);
    // Taken after the row has made its action, because making it may already have changed the
    // fixture. A snapshot taken before would never match the state after undo.
    const Snapshot original = Take();
    Phases(*action, kActionDo);
    const Snapshot done = Take();
    EXPECT_NE(done, original) << "the action changes the schematic";
    Phases(*action, kActionUndo);
    EXPECT_EQ(Take(), original);
    // The redone state must equal the first one in full, link order included. The undo after it
    // then shows that a redo leaves the action holding what it needs to go back a second time.
    Phases(*action, kActionRedo);
    EXPECT_EQ(Take(), done);
    Phases(*action, kActionUndo);
    EXPECT_EQ(Take(), original);
    action.reset();
  }
}

// The same edit made by hand through the item layer on a fresh fixture: what the
// schematic must save after the action's do. (Edits whose hand form would differ in
// the module's link order, or that have no simpler form than the action itself, are
// covered by the round trips above.)
struct HandEdit {
  const char* name;
  std::function<void(UndoActions&)> edit;
};

// The same rule on commas holds as for the row macro: they must stand inside round brackets.
#define BY_HAND(body) [](UndoActions& x) { body }
// Each name must match a row exactly, or no action is found and the test stops at its null check.
// Pin numbers follow the same inputs-first count, so AddLink from pin 3 of A starts at its output
// 1. Change Front-Panel State adds the same extra module at 60, 40 as its row does.
std::vector<HandEdit> HandEdits() {
  return {
      {"Add Connector", BY_HAND(H(x.M).InsertInputPin(-1);)},
      {"Move Connector", BY_HAND(H(x.B).MovePin(1, true);)},
      {"Rename Connector", BY_HAND(H(x.M).RenamePin(0, CString("gain"));)},
      {"Change Connector Type", BY_HAND(H(x.M).SetPinType(0, CT_INT);)},
      {"Add Link", BY_HAND(H(x.A).AddLink(3, H(x.C), 1, true);)},
      {"Change Link Points", BY_HAND(CLinkRef(x.L1).SetBendPoints({{160, 80}, {200, 80}}, 8);)},
      {"Change Link Curved state", BY_HAND(CLinkRef(x.L2).SetForcedStraight(true);)},
      {"Change Link Trigger Blocking", BY_HAND(CLinkRef(x.L2).SetBlockingTrigger(true);)},
      {"Add Items", BY_HAND(x.Add(60, 60);)},
      {"Move Items", BY_HAND(x.m_editor.MoveItems({H(x.A), H(x.C)}, CPointF{16, 8});)},
      {"Rename Item", BY_HAND(x.A->SetLabel(CString("Alpha"));)},
      {"Make Property", BY_HAND(x.A->ToggleProperty();)},
      {"Resize Item", BY_HAND(const CRectF r = H(x.M).GetRect(1); H(x.M).SetSize(r.w + 4, r.h + 6);)},
      {"Change Data", BY_HAND(CEditStateData changed("changed"); x.V->SetData(&changed);)},
      {"Change Property-Panel State", BY_HAND(H(x.M).ToggleBuiltInProperties();)},
      {"Change Front-Panel State", BY_HAND(H(x.AddModule(60, 40)).ToggleBuiltInFrontPanel();)},
  };
}
#undef BY_HAND

// Uses two fixtures in turn: the hand edit is made on the first, the action on the second. The
// expected snapshot outlives the first because it holds only bytes and text.
TEST_F(UndoActions, AfterDoTheSchematicSavesAsTheSameEditMadeByHand) {
  for (const HandEdit& hand : HandEdits()) {
    SCOPED_TRACE(hand.name);
    TearDown();
    SetUp();
    Build();
    hand.edit(*this);
    const Snapshot expected = Take();
    TearDown();
    SetUp();
    Build();
    std::unique_ptr<CSchematicAction> action;
    // Only the matching row's make is called. Calling the others would alter this fixture too,
    // since several of them add or select items.
    for (const ActionRow& row : Rows())
      if (std::string(row.name) == hand.name) action = row.make(*this);
    ASSERT_NE(action, nullptr);
    const Snapshot original = Take();
    // Keeps the comparison meaningful: were the hand edit without effect, an action that also does
    // nothing would pass.
    ASSERT_NE(expected, original) << "the hand edit changes the schematic";
    Phases(*action, kActionDo);
    EXPECT_EQ(Take(), expected);
    Phases(*action, kActionUndo);
    EXPECT_EQ(Take(), original);
    Phases(*action, kActionRedo);
    EXPECT_EQ(Take(), expected);
    action.reset();
  }
}

TEST_F(UndoActions, PhaseZeroAloneIsUndoneByPhaseZero) {
  // The live link preview applies phase 0 only and undoes it at the gesture's end;
  // the action is then performed whole.
  for (const ActionRow& row : Rows()) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    Build();
    std::unique_ptr<CSchematicAction> action = row.make(*this);
    const Snapshot original = Take();
    action->Apply(kActionDo, 0);
    action->Apply(kActionUndo, 0);
    EXPECT_EQ(Take(), original);
    // This is a second do, not a redo. The preview must therefore leave the action able to start
    // from the beginning, with nothing kept from the first pass that would make it skip or double
    // its work.
    Phases(*action, kActionDo);
    EXPECT_NE(Take(), original);
    action.reset();
  }
}

// ---- the phases ----

TEST_F(UndoActions, AGroupRunsPhaseByPhaseAndEachActionAsksItsOwnRefresh) {
  std::vector<std::string> log;
  // Declared after the log it writes to, so it unregisters before the log is destroyed.
  StructureLog structure(m_engine.get(), &log);
  CActionList group;
  group.push_back(std::make_unique<Recording>(&m_editor, &log, "a"));
  // Only the middle action asks for a recompile, so the one "refresh 1" in the expected log can be
  // traced to it. The refreshes come after the last finish, one for each action, and are not
  // merged.
  group.push_back(std::make_unique<Recording>(&m_editor, &log, "b", true));
  group.push_back(std::make_unique<Recording>(&m_editor, &log, "c"));
  ApplyActionGroup(group, kActionDo);
  EXPECT_EQ(log, (std::vector<std::string>{"do a", "do b", "do c", "relink a", "relink b", "relink c", "finish a",
                                           "finish b", "finish c", "refresh 0", "refresh 1", "refresh 0"}));
  EXPECT_EQ(m_owner.focusCleared, 0) << "without a schematic window nothing has the focus";
  // Undo takes the group back in reverse order within each phase.
  log.clear();
  ApplyActionGroup(group, kActionUndo);
  // Each phase runs through the whole group from c to a before the next phase begins. The
  // refreshes read the same as for do because b stands in the middle.
  EXPECT_EQ(log, (std::vector<std::string>{"undo c", "undo b", "undo a", "relink c", "relink b", "relink a", "finish c",
                                           "finish b", "finish a", "refresh 0", "refresh 1", "refresh 0"}));
  EXPECT_FALSE(group[0]->IsApplied());
  ApplyActionGroup(group, kActionRedo);
  EXPECT_TRUE(group[0]->IsApplied());
}

TEST_F(UndoActions, SilentAndPropagatedActionsShowNothingAndRestartNothing) {
  CInstCustom* inner = AddModule(10, 10);
  m_editor.ShowModule(H(inner), false);
  std::vector<std::string> log;
  StructureLog structure(m_engine.get(), &log);
  // Made while inner is shown, which is how an action learns the module it belongs to. The root is
  // shown afterwards, so an undo that switched modules would be noticed.
  Recording silent(&m_editor, &log, "s", true), copy(&m_editor, &log, "p", true), plain(&m_editor, &log, "x");
  silent.SetSilent(true);
  copy.SetPropagated(1);
  m_editor.ShowModule(H(Root()), false);
  for (CSchematicAction* action : {(CSchematicAction*)&silent, (CSchematicAction*)&copy}) {
    log.clear();
    Phases(*action, kActionDo);
    Phases(*action, kActionUndo);
    EXPECT_EQ(m_engine->GetCurrentModule(), Root()) << "no module shown";
    // The log still holds the do, undo, relink and finish lines, so the refresh entries are
    // counted instead of expecting an empty log.
    EXPECT_EQ(std::count(log.begin(), log.end(), "refresh 1") + std::count(log.begin(), log.end(), "refresh 0"), 0);
  }
  // A plain action's undo shows the module it was made in.
  log.clear();
  // The same steps without either flag are the control: they show that the module change and the
  // refresh do happen when nothing holds them back.
  Phases(plain, kActionDo);
  Phases(plain, kActionUndo);
  EXPECT_EQ(m_engine->GetCurrentModule(), inner);
  EXPECT_EQ(log.back(), "refresh 0");
}

TEST_F(UndoActions, AnUndoShowsTheModuleTheActionWasMadeIn) {
  CInstCustom* inner = AddModule(10, 10);
  m_editor.ShowModule(H(inner), false);
  std::vector<std::string> log;
  Recording action(&m_editor, &log, "a");
  Phases(action, kActionDo);
  // Moves away between do and undo; without this the module would already be the current one and
  // the check would prove nothing.
  m_editor.ShowModule(H(Root()), false);
  Phases(action, kActionUndo);
  EXPECT_EQ(m_engine->GetCurrentModule(), inner);
}

TEST_F(UndoActions, AGuiActionDropsTheCachedPanelsEvenWhenItSkipsTheRefresh) {
  if (!IsGdiplusStarted()) QM_MISSING << "no drawing library";
  Build();
  // The panel draws once, which leaves its picture cached: without one the test would
  // prove nothing.
  Gdiplus::Bitmap canvas(200, 200, Gdiplus::PixelFormat32bppPARGB);
  ASSERT_EQ(canvas.GetLastStatus(), Gdiplus::Ok);
  Gdiplus::Graphics graphics(&canvas);
  const CRectF clip{0, 0, 200, 200};
  gui->DrawPanel({0, 0}, graphics.Native(), 8, &clip, 0);
  // Either of the two caches is enough, as which one the drawing fills does not matter here; both
  // must be empty after the action.
  ASSERT_TRUE(gui->GetCache() || gui->GetAltCache()) << "the panel drew without keeping its picture";
  CSchematicGuiActionChangeItemAlignment action(&m_editor, CGuiItemGroup(gui), 4, true);
  // Silent actions ask for no refresh, so the pictures can only have been dropped by the action's
  // own phases.
  action.SetSilent(true);
  ASSERT_FALSE(action.GetGuiItems().empty());
  Phases(action, kActionDo);
  EXPECT_EQ(gui->GetCache(), nullptr);
  EXPECT_EQ(gui->GetAltCache(), nullptr);
}

// ---- synchronised copies ----

class SyncedCopies : public UndoActions {
 protected:
  // Builds three modules of the same content that share sync id 5, each with two kPlain children
  // and then a kOther one. The middle module is the one shown and acted in, so it can be told
  // apart from simply being first in the schematic.
  void SetUp() override {
    UndoActions::SetUp();
    for (float y : {0.0f, 30.0f, 60.0f}) {
      CInstCustom* module = Make<CInstCustom>(1, Root(), 40, y);
      Add(2, 2, module);
      Add(20, 2, module);
      Add(2, 20, module, kOther);
      module->SetSyncId(5);
      copies.push_back(module);
    }
    m_editor.ShowModule(H(copies[1]), false);
  }
  // Counterparts in the copies are compared by this position in the module. The index is not
  // checked, so k must be below the number of children.
  static CInst* Child(CInstCustom* module, int k) { return module->GetContents()->m_children[(size_t)k]; }
  // SetUp appends and nothing clears the list, so tests of this suite must not call TearDown and
  // SetUp again as the row loops above do.
  std::vector<CInstCustom*> copies;
};

TEST_F(SyncedCopies, AnAddLinkIsCopiedToEveryOtherMemberOfTheGroup) {
  KeepingHistory history;
  CInstCustom* acted = copies[1];
  PerformActionGroup(m_editor,
                     std::make_unique<CSchematicActionAddLink>(
                         &m_editor, CLinkSpec(H(Child(acted, 0)), 2, H(Child(acted, 1)), 0), false),
                     &history);
  ASSERT_EQ(history.groups.size(), 1u);
  const CActionList& group = history.groups[0];
  // One action for the module acted in and one for each of the two others. The first is the one
  // performed by the user although copies[0] comes earlier in the schematic.
  ASSERT_EQ(group.size(), 3u);
  EXPECT_FALSE(group[0]->IsPropagated()) << "the acted-in action first";
  EXPECT_TRUE(group[1]->IsPropagated());
  EXPECT_TRUE(group[2]->IsPropagated());
  for (CInstCustom* module : copies) {
    ASSERT_EQ(module->GetContents()->m_links.size(), 1u) << "one link in each member, none doubled";
    EXPECT_EQ(CLinkRef(module->GetContents()->m_links[0]).GetSourceItem().GetItem(), Child(module, 0));
  }
  // Undone together.
  ApplyActionGroup(group, kActionUndo);
  for (CInstCustom* module : copies) EXPECT_TRUE(module->GetContents()->m_links.empty());
}

TEST_F(SyncedCopies, ChangeSyncGetsNoCopiesAndChangeDataOnlyToTheSameType) {
  KeepingHistory history;
  PerformActionGroup(m_editor,
                     std::make_unique<CSchematicActionChangeSync>(
                         &m_editor, std::vector<CSchematicItemRef>{H(copies[1])}, (int16_t)9, true),
                     &history);
  ASSERT_EQ(history.groups.back().size(), 1u);
  EXPECT_EQ(copies[1]->GetSyncId(), 9);
  // Puts the id back from 9 to 5, so the three modules are one group again for the second half of
  // the test.
  ApplyActionGroup(history.groups.back(), kActionUndo);
  EXPECT_EQ(copies[1]->GetSyncId(), 5);

  // The third member holds another type in the place of the changed item.
  CInst* moved = Child(copies[2], 2);
  // Takes the kOther child out from place 2 and puts it back at place 1, which moves a kPlain
  // child to place 2. The index has to be set while the item is outside, as the insertion goes by
  // it.
  copies[2]->GetContents()->RemoveComponent(moved);
  moved->SetIndexInModule(1);
  copies[2]->GetContents()->InsertComponent(moved);
  ASSERT_EQ(Child(copies[2], 1)->GetTypeId(), kOther);
  auto* target = static_cast<Tracked*>(Child(copies[1], 1));
  PerformActionGroup(
      m_editor,
      std::make_unique<CSchematicActionChangeData>(&m_editor, target, std::make_unique<CEditStateData>(""),
                                                   std::make_unique<CEditStateData>("v"), 0),
      &history);
  // The action itself and the copy for copies[0]. In copies[2] the item at place 1 is now a
  // kOther, so no copy is made for it.
  EXPECT_EQ(history.groups.back().size(), 2u);
  EXPECT_EQ(static_cast<Tracked*>(Child(copies[0], 1))->value, "v");
  EXPECT_EQ(static_cast<Tracked*>(Child(copies[1], 1))->value, "v");
  EXPECT_EQ(dynamic_cast<Tracked*>(Child(copies[2], 1))->value, "") << "another type: no copy";
}

TEST_F(SyncedCopies, ACurvedStateCopyWithoutItsLinkIsLeftOut) {
  // Only the acted-in member has the link.
  CInstCustom* acted = copies[1];
  CLink* link = Link(acted, Child(acted, 0), 0, Child(acted, 1), 0);
  // A second member gets the same link while copies[2] gets none. The expected group is therefore
  // two actions: the one acted and the copy for copies[0].
  Link(copies[0], Child(copies[0], 0), 0, Child(copies[0], 1), 0);
  KeepingHistory history;
  PerformActionGroup(
      m_editor, std::make_unique<CSchematicActionChangeLinkForcedStraight>(&m_editor, CLinkRef(link), true), &history);
  EXPECT_EQ(history.groups.back().size(), 2u);
  EXPECT_TRUE(CLinkRef(link).IsForcedStraight());
  EXPECT_TRUE(CLinkRef(copies[0]->GetContents()->m_links[0]).IsForcedStraight());
  EXPECT_TRUE(copies[2]->GetContents()->m_links.empty());
  // A copy whose item has no counterpart is none: no copy points into the wrong module.
  CSchematicActionRenameItem rename(&m_editor, H(Child(acted, 0)), CString("x"));
  EXPECT_EQ(rename.Clone(acted, copies[0])->GetName(), std::string("Rename Item"));
  CInst* gone = Child(copies[0], 2);
  copies[0]->GetContents()->RemoveComponent(gone);
  // Removing a component from its module does not free it, so it must be freed here; otherwise the
  // live count would be 1 at TearDown.
  DeleteComponent(gone);
  CSchematicActionRenameItem last(&m_editor, H(Child(acted, 2)), CString("x"));
  // copies[0] now has children at places 0 and 1 only, so the item at place 2 of the acted module
  // has no counterpart and the clone must be null.
  EXPECT_EQ(last.Clone(acted, copies[0]), nullptr);
}

// ---- connectors and links ----

TEST_F(UndoActions, AddConnectorAtMinusOnePutsANewFirstInputAndRedoReinsertsTheSamePin) {
  Build();
  CConnectorIn* first = M->GetInput(0);
  CSchematicActionAddConnector action(&m_editor, H(M), -1);
  Phases(action, kActionDo);
  ASSERT_EQ(M->GetInputCount(), 2);
  // Kept to compare by address later. M had one input; after inserting at -1 the new pin is input
  // 0 and the old one has moved to input 1.
  CConnectorIn* added = M->GetInput(0);
  EXPECT_EQ(M->GetInput(1), first);
  // A link made to the new pin after the first do survives undo and redo of it.
  CSchematicActionAddLink link(&m_editor, CLinkSpec(H(A), 2, H(M), 0), false);
  Phases(link, kActionDo);
  // Undone in the opposite order to how they were done, as the history would: the link has to go
  // before the pin it ends at.
  Phases(link, kActionUndo);
  Phases(action, kActionUndo);
  EXPECT_EQ(M->GetInputCount(), 1);
  EXPECT_EQ(M->GetInput(0), first);
  Phases(action, kActionRedo);
  // The action must keep the removed pin itself and not build an equal one, because later actions
  // may refer to it. The link's redo just below depends on that.
  EXPECT_EQ(M->GetInput(0), added) << "the very pin comes back";
  Phases(link, kActionRedo);
  ASSERT_EQ(added->GetLinkCount(), 1);
  EXPECT_EQ(CLinkRef(added->GetLinks()[0]).GetSourceItem().GetItem(), A);
}

TEST_F(UndoActions, MoveConnectorFollowsThePin) {
  Build();
  // B has inputs 0, 1; an added third and fourth make pin 3 an input.
  H(B).InsertInputPin(1);
  H(B).InsertInputPin(2);
  CConnectorIn* pin = B->GetInput(3);
  // Moves pin 3 up to place 2. The action's own index changes with it, from 3 to 2 and back, since
  // undo must look for the pin where it is now.
  CSchematicActionMoveConnector action(&m_editor, H(B), 3, true);
  Phases(action, kActionDo);
  EXPECT_EQ(action.GetIndex(), 2);
  EXPECT_EQ(B->GetInput(2), pin);
  Phases(action, kActionUndo);
  EXPECT_EQ(action.GetIndex(), 3);
  EXPECT_EQ(B->GetInput(3), pin);
}

TEST_F(UndoActions, AddLinkToAnEditComponentGivesItsValueBackOnUndo) {
  Build();
  CSchematicActionAddLink action(&m_editor, CLinkSpec(H(A), 2, H(V), 0), false);
  Phases(action, kActionDo);
  // Stands for a value arriving through the new link. The action must have noted "typed" before
  // this point, as the component no longer has it when undo runs.
  V->value = "from the link";
  Phases(action, kActionUndo);
  EXPECT_EQ(V->value, "typed");
}

TEST_F(UndoActions, MoveLinkWithinOneInputMovesTheLastToTheFrontAndBack) {
  Build();
  CLink* first = Link(Root(), A, 0, C, 1);
  CLink* second = Link(Root(), A, 1, C, 1);
  CLink* third = Link(Root(), B, 1, C, 1);
  // Source and target are the same input, which cannot mean a change of pin, so it turns the order
  // instead: first, second, third becomes third, first, second. Build leaves this input unlinked,
  // so the three links are all it has.
  CSchematicActionMoveLink action(&m_editor, H(C), 1, H(C), 1);
  Phases(action, kActionDo);
  EXPECT_EQ(C->GetInput(1)->GetLinks(), (std::vector<CLink*>{third, first, second}));
  Phases(action, kActionUndo);
  EXPECT_EQ(C->GetInput(1)->GetLinks(), (std::vector<CLink*>{first, second, third}));
}

TEST_F(UndoActions, ChangingAPinFromFloatToStreamAsksForARecompile) {
  Build();
  // These two are only asked and never applied. The pin starts as a float, the type it took from
  // its link in Build; going to a stream needs a recompile while going to an integer does not.
  EXPECT_TRUE(CSchematicActionChangeConnectorType(&m_editor, H(M), 0, CT_MONO).NeedsRecompile());
  EXPECT_FALSE(CSchematicActionChangeConnectorType(&m_editor, H(M), 0, CT_INT).NeedsRecompile());
  std::vector<std::string> log;
  StructureLog structure(m_engine.get(), &log);
  CSchematicActionChangeConnectorType action(&m_editor, H(M), 0, CT_MONO);
  Phases(action, kActionDo);
  // The whole log is compared, so one action must ask for exactly one refresh, and that of the
  // recompiling kind.
  EXPECT_EQ(log, std::vector<std::string>{"refresh 1"});
}

// ---- ownership ----

TEST_F(UndoActions, DroppedActionsFreeWhatTheyHoldExactlyOnce) {
  // Dropped before any do, after do, after undo, after redo and after phase 0 alone;
  // the fixture's tear-down counts the components, the sanitizers the pins and links.
  const std::vector<std::vector<int>> states = {
      {}, {kActionDo}, {kActionDo, kActionUndo}, {kActionDo, kActionUndo, kActionRedo}};
  for (const ActionRow& row : Rows()) {
    for (size_t s = 0; s < states.size(); ++s) {
      SCOPED_TRACE(std::string(row.name) + " state " + std::to_string(s));
      // The test body has no count of its own: this TearDown checks the state before, and the one
      // GoogleTest calls checks the last.
      TearDown();
      SetUp();
      Build();
      std::unique_ptr<CSchematicAction> action = row.make(*this);
      for (int type : states[s]) Phases(*action, type);
      action.reset();
    }
    SCOPED_TRACE(std::string(row.name) + " phase 0");
    TearDown();
    SetUp();
    Build();
    std::unique_ptr<CSchematicAction> action = row.make(*this);
    // Leaves the action half done, as when a preview is abandoned. Ownership must be settled after
    // phase 0 already, or the items would be freed by both the action and the schematic, or by
    // neither.
    action->Apply(kActionDo, 0);
    action.reset();
  }
}

TEST_F(UndoActions, ActionsDroppedAfterTheirSchematicTouchNothingOfIt) {
  // The frame may free its schematic before its history: each action, in each state,
  // frees what it holds without reaching into the schematic that is gone (the address
  // sanitizer's run shows a read of freed memory). The components an action holds
  // outside the schematic go with their engine, while it still lives.
  const std::vector<std::vector<int>> states = {
      {}, {kActionDo}, {kActionDo, kActionUndo}, {kActionDo, kActionUndo, kActionRedo}};
  for (const ActionRow& row : Rows()) {
    for (size_t s = 0; s < states.size(); ++s) {
      SCOPED_TRACE(std::string(row.name) + " state " + std::to_string(s));
      TearDown();
      SetUp();
      Build();
      std::unique_ptr<CSchematicAction> action = row.make(*this);
      for (int type : states[s]) Phases(*action, type);
      // Does by hand what TearDown does, in the same order. TearDown may repeat it later, since
      // resetting an empty pointer does nothing.
      m_editor.SetEngine(nullptr);
      m_engine.reset();
      EXPECT_EQ(Tracked::live, 0) << "the held components went with their engine";
      action.reset();
      // The second check catches a double free: an action that destroyed a component already gone
      // with the engine would take the count to -1.
      EXPECT_EQ(Tracked::live, 0);
    }
  }
}

// Added items of an obsolete type rebuilt as a module take their properties again:
// with their property panel on, on their own; without it, and for an added module,
// the module they were added to does. A redo only puts the items back.
TEST_F(UndoActions, AddedObsoleteItemsAndModulesReloadWithTheirProperties) {
  struct Row {
    const char* name;
    bool deprecated, module, panelOn;
    int itemReloads, parentReloads;  // re-initialisations (a module's reach its children)
    std::vector<std::string> itemControls;
  } rows[] = {
      {"obsolete, panel on", true, true, true, 1, 0, {"destroy", "create"}},
      {"obsolete, panel off", true, true, false, 1, 1, {}},
      {"module", false, true, false, 1, 1, {}},
      {"plain item", false, false, false, 0, 0, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row gets its own parent, so the counters start fresh although the engine is kept for
    // the whole loop. The parent belongs to the root's contents and needs no delete.
    auto* parent = new ReloadProbe(Root(), 100, 100, false);
    CInst* added = nullptr;
    ReloadProbe* module = nullptr;
    Tracked* property = nullptr;
    if (r.module) {
      module = new ReloadProbe(parent, 2, 2, r.deprecated);
      property = Add(2, 2, module);
      property->property = true;
      if (r.panelOn) {
        // The wiring is switched on before the panel is shown, and the assertion confirms that the
        // panel really is the current one; without that the row would test the panel-off case.
        module->EnablePropertiesWiring();
        module->ShowProperties();
        ASSERT_TRUE(module->IsCurrentGuiProperties());
      }
      added = module;
    } else {
      added = Add(2, 2, parent);
    }
    // Building the items and showing the panel may already have counted, so the counters and the
    // control log are cleared right before the action is made.
    parent->initialised = 0;
    if (module) module->initialised = 0;
    if (property) property->controls.clear();
    auto addition = std::make_unique<CSchematicActionAddItems>(&m_editor, std::vector<CSchematicItemRef>{H(added)});
    Phases(*addition, kActionDo, 0, 0);
    // With the panel off the parent is re-initialised once and passes it down, so parent and
    // module both count 1. With the panel on the obsolete module does it alone: 1 for the module,
    // 0 for the parent. A plain item causes neither.
    EXPECT_EQ(parent->initialised, r.parentReloads);
    if (module) { EXPECT_EQ(module->initialised, r.itemReloads); }
    if (property) { EXPECT_EQ(property->controls, r.itemControls); }
    // Runs the remaining phases, so the undo that follows takes back a completed do.
    Phases(*addition, kActionDo, 1);
    Phases(*addition, kActionUndo);
    parent->initialised = 0;
    Phases(*addition, kActionRedo, 0, 0);
    EXPECT_EQ(parent->initialised, 0) << "a redo reloads nothing";
    addition.reset();
  }
}

// Switching a module's property panel builds its property controls and its panel again.
TEST_F(UndoActions, ChangingThePropertyPanelStateRebuildsTheControls) {
  auto* module = new ReloadProbe(Root(), 40, 2, false);
  Tracked* property = Add(2, 2, module);
  property->property = true;
  module->EnablePropertiesWiring();
  module->ShowProperties();
  ASSERT_TRUE(module->IsCurrentGuiProperties());
  // Showing the panel may have logged entries of its own; only those of the change are wanted.
  property->controls.clear();
  CSchematicActionChangePropertyPanelState change(&m_editor, H(module), true, false);
  Phases(change, kActionDo, 0, 0);
  // Already complete after the first phase: the old control is taken down before the new one is
  // built, exactly once each.
  EXPECT_EQ(property->controls, (std::vector<std::string>{"destroy", "create"}));
}

TEST_F(UndoActions, DroppingADoneDeleteOrAnUndoneAddFreesTheItems) {
  Build();
  // Build makes five tracked components: A, B, C, V and the one inside M. Dropping the done
  // deletion of B leaves four; the added item brings five and goes again with its undone action,
  // so four remain.
  const int before = Tracked::live;
  auto deletion = std::make_unique<CSchematicActionDeleteItems>(&m_editor, std::vector<CSchematicItemRef>{H(B)});
  Phases(*deletion, kActionDo);
  deletion.reset();
  EXPECT_EQ(Tracked::live, before - 1);
  Tracked* made = Add(70, 70);
  auto addition = std::make_unique<CSchematicActionAddItems>(&m_editor, std::vector<CSchematicItemRef>{H(made)});
  Phases(*addition, kActionDo);
  Phases(*addition, kActionUndo);
  addition.reset();
  EXPECT_EQ(Tracked::live, before - 1);
  // An undone Make Module frees the module it made (its copies of the items with it).
  m_editor.SetSelected(H(A), true);
  auto making = std::make_unique<CSchematicActionMakeModule>(&m_editor);
  Phases(*making, kActionDo);
  ASSERT_EQ(making->GetMade().size(), 1u);
  // The action holds A outside the schematic while the new module contains a copy of it, so the
  // count is one up from before - 1. Undo puts A back, and dropping the action then frees the
  // module with the copy.
  EXPECT_EQ(Tracked::live, before);
  Phases(*making, kActionUndo);
  making.reset();
  EXPECT_EQ(Tracked::live, before - 1);
}

// ---- the history ----

class History : public UndoActions {
 protected:
  // A timer whose save answers as told and is counted.
  class Timer : public CAutosaveTimer {
   public:
    using CAutosaveTimer::CAutosaveTimer;
    // Nothing is written; the call is counted before the answer is given, so failed saves are
    // included in the number.
    bool Save() override {
      ++saves;
      return succeed;
    }
    int saves = 0;
    bool succeed = true;
  };
  void SetUp() override {
    UndoActions::SetUp();
    auto timer = std::make_unique<Timer>(m_engine.get());
    // The plain pointer has to be taken before the timer is moved into the history. It stays valid
    // only until the history is reset in TearDown.
    m_timer = timer.get();
    m_history = std::make_unique<CActionHistory>(m_engine.get(), std::move(timer));
  }
  void TearDown() override {
    // The history goes first, while the engine it was given and the schematic its actions refer to
    // still exist.
    m_history.reset();
    UndoActions::TearDown();
  }
  CActionList Group(std::unique_ptr<CSchematicAction> action) {
    CActionList group;
    group.push_back(std::move(action));
    return group;
  }
  std::unique_ptr<CSchematicAction> Rename(CInst* item, const char* name) {
    return std::make_unique<CSchematicActionRenameItem>(&m_editor, H(item), CString(name));
  }
  Timer* m_timer = nullptr;
  std::unique_ptr<CActionHistory> m_history;
};

TEST_F(History, ALockedHistoryRefusesAndAppliesNothing) {
  Build();
  m_history->SetLocked(true);
  CActionList group = Group(Rename(A, "x"));
  EXPECT_FALSE(m_history->AddGroup(group));
  // A refused group must not be moved from: the caller still owns the action and may drop it or
  // try again.
  EXPECT_EQ(group.size(), 1u) << "the group is the caller's";
  EXPECT_EQ(A->GetLabel(), "");
  EXPECT_FALSE(m_history->Undo());
}

TEST_F(History, UndoAndRedoWalkGroupByGroupAndANewGroupClearsTheRedoList) {
  Build();
  CActionList first = Group(Rename(A, "one"));
  first.push_back(Rename(B, "two"));
  ASSERT_TRUE(m_history->AddGroup(first));
  CActionList second = Group(Rename(A, "three"));
  ASSERT_TRUE(m_history->AddGroup(second));
  EXPECT_EQ(A->GetLabel(), "three");
  EXPECT_STREQ(m_history->GetUndoName(), "Rename Item");
  ASSERT_TRUE(m_history->Undo());
  // Undoing the second group restores "one", the label before that group, and not the empty label
  // before both. The next undo takes back both actions of the first group together.
  EXPECT_EQ(A->GetLabel(), "one");
  ASSERT_TRUE(m_history->Undo());
  EXPECT_EQ(A->GetLabel(), "");
  EXPECT_EQ(B->GetLabel(), "");
  EXPECT_FALSE(m_history->Undo());
  ASSERT_TRUE(m_history->Redo());
  EXPECT_EQ(B->GetLabel(), "two");
  // Only the first group has been redone, so the second still waits. Adding the third drops it, as
  // it was made on a state that no longer exists.
  EXPECT_EQ(m_history->GetRedoCount(), 1u);
  CActionList third = Group(Rename(C, "four"));
  ASSERT_TRUE(m_history->AddGroup(third));
  EXPECT_EQ(m_history->GetRedoCount(), 0u);
  EXPECT_FALSE(m_history->Redo());
  EXPECT_NE(m_history->GetMarker(), nullptr);
}

TEST_F(History, EveryGroupEvenAnEmptyOneNotifiesTheMainWindow) {
  qm::CUiLoop loop;
  // Static so that the window procedure can use it without a capture. It is cleared at the start
  // because it would keep its entries if the test ran again in the same process.
  static std::vector<std::pair<WPARAM, CNotifyHeader>> received;
  received.clear();
  HWND window = qm::CreateWindowHandle([](HWND, UINT message, WPARAM w, LPARAM l) -> LRESULT {
    // The header is copied during the call, as the pointer in the message need not be valid once
    // the procedure has returned.
    if (message == WM_NOTIFY) received.push_back({w, *reinterpret_cast<CNotifyHeader*>(l)});
    return 0;
  });
  m_history->SetNotifyWindow(window);
  CActionList empty;
  EXPECT_TRUE(m_history->AddGroup(empty));
  // The message is looked for only after the loop has been pumped, so the test also holds when the
  // notification is posted and not sent directly.
  loop.Pump();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].first, (WPARAM)kNotifyActionsChanged);
  EXPECT_EQ(received[0].second.hwndFrom, window);
  EXPECT_EQ(received[0].second.idFrom, 0u);
  EXPECT_EQ(received[0].second.code, 0u);
  // Done before the window is destroyed, so the history does not keep a dead handle through its
  // own tear-down.
  m_history->SetNotifyWindow(nullptr);
  DestroyWindow(window);
}

TEST_F(History, AutosaveSavesAfterItsPeriodAndAFailedSaveSwitchesItOffOnce) {
  // The fake clock must exist before AddGroup starts the timer, or the start time would come from
  // the real one.
  qm::CFakeClock clock;
  qm::CUiLoop loop;
  qm::MessageBoxRecorder boxes;
  GetAppSettings().m_enableAutoRecovery = true;
  GetAppSettings().m_recoverySaveFrequency = 30;
  Build();
  CActionList group = Group(Rename(A, "x"));
  ASSERT_TRUE(m_history->AddGroup(group));
  EXPECT_TRUE(m_timer->IsRunning());
  // The frequency of 30 is in seconds and the clock counts milliseconds: at 29000 nothing is due
  // yet, and the next 1000 bring the first save.
  clock.Advance(29000);
  loop.Pump();
  EXPECT_EQ(m_timer->saves, 0);
  clock.Advance(1000);
  loop.Pump();
  EXPECT_EQ(m_timer->saves, 1);
  EXPECT_TRUE(GetAppSettings().m_enableAutoRecovery);
  m_timer->succeed = false;
  // Another full period brings the second save, which fails. That turns the setting off and shows
  // one message box; the 60000 after it would be enough for two more saves, yet the count stays at
  // 2.
  clock.Advance(30000);
  loop.Pump();
  EXPECT_EQ(m_timer->saves, 2);
  EXPECT_FALSE(GetAppSettings().m_enableAutoRecovery);
  clock.Advance(60000);
  loop.Pump();
  EXPECT_EQ(m_timer->saves, 2);
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST_F(History, WithoutAutoRecoveryNoTimerStarts) {
  Build();
  CActionList group = Group(Rename(A, "x"));
  ASSERT_TRUE(m_history->AddGroup(group));
  // The test sets no option itself and relies on SetUp having put default settings in place, with
  // auto recovery off.
  EXPECT_FALSE(m_timer->IsRunning());
}
