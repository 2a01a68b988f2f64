// Wireless links: which inputs an output reaches in the module tree, what travels
// over a match, saved paths and their fallback, labels set at run time, and a
// re-match racing reads on another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/RunMode.h"
#include "catalogue/TypeDefRows.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "engine/wireless/CInstWirelessOut.h"
#include "engine/wireless/WirelessPaths.h"
#include "engine/tests/EngineTestKit.h"
#include "platform/msgbox.h"

using namespace qm::test;

namespace {

// The wireless components take their pins from the real descriptors.
class WithTypeRows : public ::testing::Environment {
 public:
  // gtest calls this once, before the first test runs, so every Create call in the tests below
  // finds its descriptor.
  void SetUp() override { InstallTypeDefRows(); }
};
// Registered during static initialisation because gtest needs its environments before the run
// starts. The framework takes ownership of the object, so nothing here deletes it.
const auto* const kTypeRows = ::testing::AddGlobalTestEnvironment(new WithTypeRows);

constexpr int kSourceId = 790;  // one output whose type a test sets
constexpr int kSinkId = 791;    // one input whose type a test sets

using Outs = std::vector<CInstWirelessOut*>;
using Ins = std::vector<CInstWirelessIn*>;

// Both overloads hand back a copy of the list, so a result kept in a variable stays as it was
// while later steps re-match.
Ins Matched(CInstWirelessOut* o) { return *o->GetMatchedInputs(); }
Outs Matched(CInstWirelessIn* i) { return *i->GetMatchedOutputs(); }

// The fixture for all the tests: an engine, its root module and helpers that add parts in call
// order. That order matters, since it decides the child positions in saved paths and the order in
// which a search lists its matches. The helpers start no search themselves, so tests call Rematch
// or a relink once the tree is built.
struct Tree {
  Tree() : root(engine.GetRootModule()) {}

  CInstCustom* Module(CInstCustom* parent, const char* label = "") {
    auto* m = new CInstCustom(1, parent, at);
    parent->GetContents()->AddComponent(m);
    m->m_label = label;
    return m;
  }
  template <class T>
  T* Add(int id, CInstCustom* parent, const char* label) {
    // T::Create is called statically, so the id passed in has to belong to T for the cast to hold.
    T* w = static_cast<T*>(T::Create(id, parent, at));
    parent->GetContents()->AddComponent(w);
    w->m_label = label;
    return w;
  }
  CInstWirelessOut* IntOut(CInstCustom* parent, const char* label, int type = CT_INT) {
    auto* o = Add<CInstWirelessOutStaticInt>(401, parent, label);
    o->SetInputType(0, type);
    return o;
  }
  CInstWirelessOut* ExtOut(CInstCustom* parent, const char* label, int type = CT_INT) {
    auto* o = Add<CInstWirelessOutStaticExt>(419, parent, label);
    o->SetInputType(0, type);
    return o;
  }
  CInstWirelessIn* In(CInstCustom* parent, const char* label, int type = CT_INT) {
    auto* i = Add<CInstWirelessInStatic>(402, parent, label);
    i->SetOutputType(0, type);
    return i;
  }
  ProbeInst* Source(CInstCustom* parent, int type) {
    // The row is written again on each call, just before the probe is built, so one id can serve
    // every pin type.
    MakeTypeDef(kSourceId, {}, {{type}});
    auto* p = new ProbeInst(kSourceId, parent, at);
    parent->GetContents()->AddComponent(p);
    return p;
  }
  ProbeInst* Sink(CInstCustom* parent, int type) {
    MakeTypeDef(kSinkId, {type}, {});
    auto* p = new ProbeInst(kSinkId, parent, at);
    parent->GetContents()->AddComponent(p);
    return p;
  }
  // Builds a link by hand inside the module that holds both ends. Telling the two pins afterwards
  // is part of making the link: tests rely on what follows from it, such as a Template pin taking
  // a type or a label input reading its text.
  CLink* Link(CInstCustom* module, CInst* from, int out, CInst* to, int in) {
    auto* link = new CLink(module);
    link->SetTarget(to->GetInput(in));
    link->SetSource(from->GetOutput(out));
    module->GetContents()->AddLink(link);
    from->GetOutput(out)->OnLinksChanged();
    to->GetInput(in)->OnLinksChanged();
    return link;
  }

  // The constructor reads the engine to fill root, so the engine has to stay declared before root.
  const float at[2] = {0, 0};
  CSynth engine;
  CInstCustom* root;
};

// ---- reach ----

TEST(WirelessSearch, IntOutputReachesBelowItsModuleUntilANearerOutput) {
  Tree t;
  CInstCustom* m = t.Module(t.root, "M");
  CInstCustom* n = t.Module(m, "N");
  CInstCustom* k = t.Module(n, "K");
  CInstWirelessIn* inK = t.In(k, "A");
  CInstWirelessIn* inN = t.In(n, "A");
  CInstWirelessIn* otherCase = t.In(n, "a");
  CInstWirelessIn* otherType = t.In(n, "A", CT_FLOAT);
  CInstWirelessOut* out = t.IntOut(m, "A");
  CInstWirelessIn* inM = t.In(m, "A");

  // The search goes down through child modules in child order. K was added to N before inN, so K's
  // input is listed first.
  out->Rematch();
  EXPECT_EQ(Matched(out), (Ins{inK, inN}));
  EXPECT_EQ(Matched(inN), Outs{out});
  // Each of the three differs in one respect: inM sits in the output's own module, "a" differs in
  // case, and the last differs only in pin type.
  for (CInstWirelessIn* never : {inM, otherCase, otherType}) EXPECT_TRUE(Matched(never).empty());

  // An output of the same label and type in N keeps K for itself.
  CInstWirelessOut* nearer = t.IntOut(n, "A");
  t.root->RelinkWirelessOutputs();
  // The nearer output does not reach inputs of its own module either, so inN stays with the outer
  // output and only K changes hands.
  EXPECT_EQ(Matched(out), Ins{inN});
  EXPECT_EQ(Matched(nearer), Ins{inK});
  EXPECT_EQ(Matched(inK), Outs{nearer});
}

TEST(WirelessSearch, ExtOutputTakesItsSiblingsButNeverItsOwnModule) {
  Tree t;
  CInstCustom* m = t.Module(t.root, "M");
  CInstCustom* n = t.Module(m, "N");
  CInstCustom* s = t.Module(m, "S");
  CInstCustom* deep = t.Module(s, "S2");
  CInstWirelessIn* inN = t.In(n, "A");
  CInstWirelessIn* inS = t.In(s, "A");
  CInstWirelessIn* inDeep = t.In(deep, "A");
  CInstWirelessIn* inM = t.In(m, "A");
  CInstWirelessOut* ext = t.ExtOut(n, "A");
  // The scope is the module above the output's own, here M, but only its other child modules.
  // Inputs lying directly in M are outside it, as inM shows.
  ext->Rematch();
  EXPECT_EQ(Matched(ext), (Ins{inDeep, inS}));  // S2 comes before inS in S
  EXPECT_TRUE(Matched(inN).empty());
  EXPECT_TRUE(Matched(inM).empty());

  // An Int output in the root reaches M's own inputs and inside N, and leaves
  // N's siblings to N's Ext output.
  CInstWirelessOut* top = t.IntOut(t.root, "A");
  top->Rematch();
  EXPECT_EQ(Matched(top), (Ins{inN, inM}));

  // An Ext output in a root child has no scope and no matches.
  CInstWirelessOut* orphan = t.ExtOut(t.root, "A");
  orphan->Rematch();
  EXPECT_TRUE(Matched(orphan).empty());
}

TEST(WirelessSearch, SameNameOutputsStopAtTheFirstLevelThatHasOne) {
  Tree t;
  CInstCustom* m = t.Module(t.root, "M");
  CInstCustom* n = t.Module(m, "N");
  CInstWirelessOut* top = t.IntOut(t.root, "A");
  CInstWirelessOut* mid = t.IntOut(m, "A");
  CInstWirelessOut* probe = t.IntOut(n, "A");
  Outs found;
  // No output here has type float or the label "old", so whatever is found comes from the probe's
  // own label and type.
  n->FindSameNameOutputs(probe, CT_FLOAT, "old", found);
  EXPECT_EQ(found, Outs{probe});  // N's own level holds the output itself
  found.clear();
  CInstCustom* k = t.Module(n, "K");
  k->FindSameNameOutputs(probe, CT_FLOAT, "old", found);
  EXPECT_EQ(found, Outs{probe});  // K holds nothing: up one level
  found.clear();
  // Started at M, the search stops at mid and does not go on to the output in the root.
  m->FindSameNameOutputs(probe, CT_FLOAT, "old", found);
  EXPECT_EQ(found, Outs{mid});
  (void)top;
}

TEST(WirelessSearch, PlacingAModuleMatchesItsInputsAndItsExtOutputs) {
  Tree t;
  CInstCustom* m = t.Module(t.root, "M");
  CInstCustom* sibling = t.Module(m, "S");
  CInstWirelessIn* inSibling = t.In(sibling, "B");
  CInstWirelessOut* out = t.IntOut(m, "A");
  out->Rematch();
  EXPECT_TRUE(Matched(out).empty());

  // A module pasted into M, holding an unmatched input "A" and an Ext output "B".
  CInstCustom* pasted = t.Module(m, "P");
  CInstWirelessIn* inPasted = t.In(pasted, "A");
  CInstWirelessOut* ext = t.ExtOut(pasted, "B");
  // Called on the parent with the new child, this works in both directions: M's outputs look into
  // P for inputs, and P's Ext output looks for inputs among P's siblings. No output is re-matched
  // by hand.
  m->RelinkWireless(pasted, CT_NONE, CString());
  EXPECT_EQ(Matched(out), Ins{inPasted});
  EXPECT_EQ(Matched(ext), Ins{inSibling});
}

// ---- what travels ----

TEST(WirelessValues, SeveralMatchesCombineAsSeveralLinks) {
  Tree t;
  CInstCustom* m = t.Module(t.root, "M");
  CInstCustom* n = t.Module(m, "N");
  struct Row {
    const char* name;
    int type;
  };
  // Numbers add up, strings are joined and arrays are added element by element, which is what
  // several links into one pin would give.
  const Row rows[] = {{"float", CT_FLOAT}, {"string", CT_STRING}, {"int array", CT_INTARRAY}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CInstWirelessIn* in = t.In(n, row.name, row.type);
    CInstWirelessOut* first = t.IntOut(m, row.name, row.type);
    CInstWirelessOut* second = t.IntOut(m, row.name, row.type);
    ProbeInst* a = t.Source(m, row.type);
    ProbeInst* b = t.Source(m, row.type);
    t.Link(m, a, 0, first, 0);
    t.Link(m, b, 0, second, 0);
    first->Rematch();
    second->Rematch();
    // The order is checked as well as the members, because the joined string below depends on it:
    // first gives "ab" and second gives "cd".
    ASSERT_EQ(Matched(in), (Outs{first, second}));
    a->floatValue = 1.5f;
    b->floatValue = 2.25f;
    a->stringValue = "ab";
    b->stringValue = "cd";
    a->hasIntArray = b->hasIntArray = true;
    a->intArray = {1, 2};
    b->intArray = {10, 20, 30};
    CConnectorOut* pin = in->GetOutput(0);
    // A fresh stamp marks this as a new pull, after the probe values were set.
    const int stamp = t.engine.NextStamp();
    switch (row.type) {
      case CT_FLOAT: EXPECT_EQ(pin->R2L_GetFloat(stamp), 3.75f); break;
      case CT_STRING: EXPECT_EQ(pin->R2L_GetString(stamp), CString("abcd")); break;
      default: {
        IntArrayRef sum = pin->R2L_GetIntArray(stamp);
        ASSERT_TRUE(sum);
        // The result has the length of the longer array, and the shorter one adds nothing past its
        // end: 1 + 10, 2 + 20, then 30 alone.
        EXPECT_EQ(*sum, (std::vector<int>{11, 22, 30}));
      }
    }
  }
}

TEST(WirelessValues, TriggerReachesEveryMatchAndUnmatchedInputsReadNothing) {
  Tree t;
  CInstCustom* m = t.Module(t.root, "M");
  std::vector<ProbeInst*> sinks;
  for (const char* name : {"N1", "N2", "N3"}) {
    CInstCustom* n = t.Module(m, name);
    CInstWirelessIn* in = t.In(n, "T", CT_TRIGGER);
    sinks.push_back(t.Sink(n, CT_TRIGGER));
    t.Link(n, in, 0, sinks.back(), 0);
  }
  CInstWirelessOut* out = t.IntOut(m, "T", CT_TRIGGER);
  ProbeInst* source = t.Source(m, CT_TRIGGER);
  t.Link(m, source, 0, out, 0);
  out->Rematch();
  // Linking and matching can send triggers of their own, so the records are emptied to leave just
  // the one sent below.
  for (ProbeInst* s : sinks) s->calls.clear();
  const int stamp = t.engine.NextStamp();
  source->GetOutput(0)->L2R_TriggerId(stamp);
  for (ProbeInst* s : sinks) {
    ASSERT_EQ(s->Count("trigger"), 1);
    // The stamp has to cross the wireless match unchanged, so that the receivers see the same
    // event as the sender.
    EXPECT_EQ(s->calls.back().stamp, stamp);
  }
  CInstCustom* alone = t.Module(m);
  CInstWirelessIn* lonely = t.In(alone, "nobody", CT_FLOAT);
  // With no match there is nothing to pull from: a float reads as zero, and an int array comes
  // back as null, not as an empty array.
  EXPECT_EQ(lonely->GetOutput(0)->R2L_GetFloat(t.engine.NextStamp()), 0.0f);
  CInstWirelessIn* noArray = t.In(alone, "nobody", CT_INTARRAY);
  EXPECT_EQ(noArray->GetOutput(0)->R2L_GetIntArray(t.engine.NextStamp()), nullptr);
}

TEST(WirelessValues, ViewRematchSortsByOrderKeepingTiesAndRenumbers) {
  Tree t;
  CInstCustom* m = t.Module(t.root, "M");
  CInstCustom* n = t.Module(m, "N");
  // Enough inputs that an unstable sort would reorder the ties.
  CInstWirelessIn* late = t.In(n, "V", CT_VIEW);
  // This input is the first child of N, so it would lead the list if only the tree order counted.
  // Its high key has to move it to the end.
  late->m_order = 20000;
  Ins ties;
  for (int i = 0; i < 40; ++i) {
    ties.push_back(t.In(n, "V", CT_VIEW));
    // Even positions get key 3 and odd ones key 7, giving two groups of 20 ties that alternate in
    // tree order.
    ties.back()->m_order = i % 2 ? 7 : 3;
  }
  CInstWirelessOut* out = t.IntOut(m, "V", CT_VIEW);
  out->Rematch();
  Ins expected;
  // Builds the stable result: inputs 0, 2, up to 38, then 1, 3, up to 39, each group in creation
  // order.
  for (int key : {3, 7})
    for (int i = 0; i < 40; ++i)
      if ((i % 2 ? 7 : 3) == key) expected.push_back(ties[(size_t)i]);
  expected.push_back(late);
  EXPECT_EQ(Matched(out), expected);
  // After the sort the keys are replaced by list positions, so the 41 inputs end up with 0 to 40
  // and the 20000 is gone.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i]->m_order, (int16_t)i);
}

// ---- lifecycle ----

TEST(WirelessLists, DetachAttachAndDestructionKeepBothSidesInStep) {
  Tree t;
  CInstCustom* m = t.Module(t.root, "M");
  CInstCustom* n = t.Module(m, "N");
  CInstWirelessIn* a = t.In(n, "A");
  CInstWirelessIn* b = t.In(n, "A");
  CInstWirelessOut* out = t.IntOut(m, "A");
  out->Rematch();
  // The input stood at position 0 before, so coming back at 1, behind b, shows that the stored
  // order decides the place and not the tree order.
  a->m_order = 1;  // where Attach puts it back
  a->Detach(a);
  EXPECT_EQ(Matched(out), Ins{b});
  EXPECT_EQ(Matched(a), Outs{out});  // the input keeps its own list
  a->Attach(a);
  EXPECT_EQ(Matched(out), (Ins{b, a}));

  // Detaching an output clears both sides, unlike detaching an input, which keeps its own list so
  // that it can be attached again.
  out->Detach(out);
  EXPECT_TRUE(Matched(out).empty());
  EXPECT_TRUE(Matched(a).empty());
  // An output's list was emptied, so attaching is followed by a new search to bring the matches
  // back.
  out->Attach(out);
  out->Rematch();
  EXPECT_EQ(Matched(a), Outs{out});

  // Deleting the input takes it out of the output; deleting the output empties
  // the inputs.
  auto& children = n->GetContents()->m_children;
  // Taking the pointer straight out of the child list goes round RemoveComponent, so the
  // destructor alone has to undo the match. It also keeps the module from holding a deleted child.
  std::erase(children, b);
  delete b;
  EXPECT_EQ(Matched(out), Ins{a});
  std::erase(m->GetContents()->m_children, out);
  delete out;
  EXPECT_TRUE(Matched(a).empty());
}

// Issue 16: in the authoring mode a module holding a sub-module with a wireless
// input and then the output matched to it freed the output while the input still
// held it. Every order of the children, removed with the module and deleted, or
// with the output deleted on its own while the module is out.
TEST(WirelessLists, RemovingAModuleNeverLeavesAPartnerHoldingAFreedPin) {
  struct RunModeScope {
    RunModeScope() { SetRunMode(RUNMODE_AUTHORING); }
    // The destructor also runs when an ASSERT leaves the test early, so the authoring mode does
    // not carry over into later tests.
    ~RunModeScope() { SetRunMode(RUNMODE_VST3); }
  } authoring;
  enum Kind { kSubModuleInput, kOutput, kDeepInput };
  // The list has to start in ascending enum order: next_permutation returns false once it wraps
  // round to that order, so any other start would skip cases. This gives 6 orders, each run twice.
  std::vector<Kind> order = {kSubModuleInput, kOutput, kDeepInput};
  do {
    for (bool outputAlone : {false, true}) {
      SCOPED_TRACE(testing::Message() << "order " << order[0] << order[1] << order[2]
                                      << (outputAlone ? ", output deleted alone" : ""));
      Tree t;
      CInstCustom* m = t.Module(t.root, "M");
      CInstWirelessOut* out = nullptr;
      CInstWirelessIn *nested = nullptr, *deep = nullptr;
      for (Kind k : order) {
        if (k == kSubModuleInput) nested = t.In(t.Module(m, "N"), "A");
        if (k == kOutput) out = t.IntOut(m, "A");
        if (k == kDeepInput) deep = t.In(t.Module(t.Module(m, "K"), "K2"), "A");
      }
      out->Rematch();
      // Two inputs, one level and two levels below M, both have to be matched, or the removal
      // below would test nothing.
      ASSERT_EQ(Matched(out).size(), 2u);

      // Out and back in (undo) restores the matches.
      t.root->GetContents()->RemoveComponent(m);
      t.root->GetContents()->InsertComponent(m);
      out->Rematch();
      EXPECT_EQ(Matched(nested), Outs{out});
      EXPECT_EQ(Matched(deep), Outs{out});

      t.root->GetContents()->RemoveComponent(m);
      if (outputAlone) {
        // M is already out of the root here, so the output's destructor has to reach its partners
        // inside a detached module.
        std::erase(m->GetContents()->m_children, out);
        delete out;
        EXPECT_TRUE(Matched(nested).empty());
        EXPECT_TRUE(Matched(deep).empty());
      }
      // A removed module no longer belongs to the root, so the test deletes it.
      delete m;
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

// ---- records ----

std::vector<BYTE> SaveRecord(CInst* c) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  c->SaveData(ar);
  return file.Data();
}

// The version decides which fields are read, so the bytes have to be laid out as that version
// stored them.
void LoadRecord(CInst* c, const std::vector<BYTE>& bytes, int version) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  c->LoadData(ar, version);
}

// Writes an output's record by hand: the type as a four-byte int, one byte of flags, then the path
// count and, for each path, its length followed by its positions. Without paths the record ends
// after the flags.
std::vector<BYTE> OutputRecord(int type, BYTE flags, const std::vector<std::vector<int>>& paths, bool withPaths) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  ar << type << flags;
  if (withPaths) {
    ar << (int)paths.size();
    for (const auto& p : paths) {
      ar << (int)p.size();
      for (int i : p) ar << i;
    }
  }
  return file.Data();
}

struct PathTree : Tree {
  // The order of these lines fixes the positions that the paths below name. In N, K is 0, inN is 1
  // and inN2 is 2; in M, N is 0.
  PathTree() {
    m = Module(root, "M");
    n = Module(m, "N");
    k = Module(n, "K");
    inN = In(n, "A");
    inK = In(k, "A");
    inN2 = In(n, "A");
    out = IntOut(m, "A");
  }
  CInstCustom *m, *n, *k;
  CInstWirelessIn *inN, *inK, *inN2;
  CInstWirelessOut* out;
};

TEST(WirelessRecords, SavedPathsRestoreTheMatchesWithoutASearch) {
  PathTree t;
  t.out->Rematch();
  const Ins before = Matched(t.out);
  ASSERT_EQ(before, (Ins{t.inK, t.inN, t.inN2}));
  const std::vector<BYTE> bytes = SaveRecord(t.out);
  // Int, fixed, three paths of child indices, leaf first.
  std::vector<std::vector<int>> paths;
  for (CInstWirelessIn* in : before) {
    std::vector<int> p;
    // Paths are taken from the module that holds the output, not from the root, so a copy of the
    // output in the same module can use them as they are.
    ASSERT_TRUE(MakeWirelessIndexPath(t.m, in, p));
    paths.push_back(p);
  }
  // Leaf first: inK is K's first child, K is N's first, N is M's first.
  EXPECT_EQ(paths, (std::vector<std::vector<int>>{{0, 0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(bytes, OutputRecord(CT_INT, 1, paths, true));

  // A copy loaded beside it resolves the same inputs, even with a fourth one
  // that a search would find.
  t.In(t.n, "A");
  // Sits in the same module as the first output, so its paths start from the same place.
  CInstWirelessOut* copy = t.IntOut(t.m, "A");
  LoadRecord(copy, bytes, 175);
  copy->ResolveSavedPaths();
  EXPECT_EQ(Matched(copy), before);
  // Saved paths are used up by resolving them; from then on the match lists are what counts.
  EXPECT_FALSE(copy->HasSavedPaths());
}

TEST(WirelessRecords, PathsOfOlderAndDamagedRecords) {
  qm::MessageBoxRecorder boxes;
  const int runMode = GetRunMode();
  struct Row {
    const char* name;
    int version;
    int mode;
    bool withPaths;
    std::vector<std::vector<int>> paths;
    size_t matches;  // after resolving
    bool message;
  };
  // An empty path is skipped and the others still count, hence two matches. A record without
  // paths, a path to something that is not a wireless input, and a path that cannot be followed
  // each fall back on a search, which finds all four inputs and drops what the good path {1, 0}
  // had named. Only the wrong kind of item brings up a message, and only in the authoring mode.
  const Row rows[] = {
      {"version 101, one empty path of three", 101, RUNMODE_AUTHORING, true, {{1, 0}, {}, {2, 0}}, 2, false},
      {"version 100 searches", 100, RUNMODE_AUTHORING, false, {}, 4, false},
      {"path to a module, authoring", 175, RUNMODE_AUTHORING, true, {{1, 0}, {0}}, 4, true},
      {"path to a module, plug-in", 175, RUNMODE_VST3, true, {{1, 0}, {0}}, 4, false},
      {"path that leads nowhere", 175, RUNMODE_AUTHORING, true, {{9, 9}}, 4, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    boxes.Clear();
    SetRunMode(row.mode);
    PathTree t;
    t.In(t.n, "A");  // N: K, inN, inN2, this
    LoadRecord(t.out, OutputRecord(CT_INT, 1, row.paths, row.withPaths), row.version);
    t.out->ResolveSavedPaths();
    EXPECT_EQ(Matched(t.out).size(), row.matches);
    if (row.message) {
      ASSERT_EQ(boxes.Texts().size(), 1u);
      // The path {0} from M leads to N, whose full name is shown. The root carries no label, hence
      // the "[noname]" in front.
      EXPECT_EQ(boxes.Texts()[0], "Error: loading wireless - found non wireless in (Type: 1, Path: [noname]\\M\\N)");
    } else {
      EXPECT_TRUE(boxes.Texts().empty());
    }
  }
  SetRunMode(runMode);

  // A path longer than the record is damage: the archive's end-of-file, no crash.
  PathTree t;
  std::vector<BYTE> bytes = OutputRecord(CT_INT, 1, {{1}}, true);
  // Offset 9 follows four bytes of type, one of flags and four of path count. The length changes
  // from 1 to 127 while a single position follows, so reading runs off the end.
  bytes[9] = 0x7F;  // the first path's length
  try {
    LoadRecord(t.out, bytes, 175);
    FAIL() << "no exception";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
  }
}

TEST(WirelessRecords, InputOrderAndOlderIds) {
  struct Row {
    const char* name;
    bool initAfterLoad;
    int16_t expected;
  };
  // An input loaded into a running schematic has 10000 added to its stored order, 3 becoming
  // 10003, which sorts it behind inputs with small orders. During loading of a whole schematic the
  // stored order is kept.
  for (const Row& row : {Row{"into a running schematic", false, 10003}, Row{"while loading", true, 3}}) {
    SCOPED_TRACE(row.name);
    Tree t;
    CInstWirelessIn* in = t.In(t.root, "A");
    t.engine.GetLoadState().m_initAfterLoadFlag = row.initAfterLoad;
    // Unlike an output's record, this one holds the type in a single byte, then the flags and the
    // order as two bytes, low byte first.
    LoadRecord(in, {CT_VIEW, 1, 3, 0}, 175);
    t.engine.GetLoadState().m_initAfterLoadFlag = false;
    EXPECT_EQ(in->m_order, row.expected);
    EXPECT_EQ(in->GetPinType(), CT_VIEW);
    // What is saved is the raised order: 10003 is 39 * 256 + 19, so the last two bytes are 19 and
    // 39.
    EXPECT_EQ(SaveRecord(in), (std::vector<BYTE>{CT_VIEW, 1, (BYTE)(row.expected & 0xFF), (BYTE)(row.expected >> 8)}));
  }
  struct Old {
    int id;
    int type;
  };
  // These four ids give today's components: the outputs become 401 and the inputs 402, and the id
  // passed to Create alone decides the pin type.
  for (Old old : {Old{187, CT_VIEW}, Old{202, CT_PRESET}, Old{188, CT_VIEW}, Old{203, CT_PRESET}}) {
    SCOPED_TRACE(old.id);
    Tree t;
    const bool output = old.id == 187 || old.id == 202;
    CInst* c = output ? CInstWirelessOutStaticInt::Create(old.id, t.root, t.at)
                      : CInstWirelessInStatic::Create(old.id, t.root, t.at);
    t.root->GetContents()->AddComponent(c);
    EXPECT_EQ(c->GetTypeId(), output ? 401 : 402);
    // The record is empty, so any read would run into its end. The type checked below was
    // therefore set on creation.
    LoadRecord(c, {}, 175);  // reads nothing
    EXPECT_EQ(output ? c->GetInput(0)->GetType() : c->GetOutput(0)->GetType(), old.type);
  }
}

// ---- pin types ----

TEST(WirelessTypes, InputPassesStreamTypesOnByItsPinsKind) {
  struct Row {
    const char* name;
    int pinType;
    uint8_t flags;
    int asked;
    int expected;  // the pin's type afterwards
  };
  // The flags hold 1 for a fixed pin, plus 2, 4 or 8 in the stream, boolean and double rows. A
  // boolean or double pin turns a plain poly or mono type into its own variant, accepts a type
  // that is already such a variant, and ignores anything else. A type of 0 changes nothing.
  const Row rows[] = {
      {"stream takes any type", CT_STREAM, 3, CT_MONO, CT_MONO},
      {"stream ignores no type", CT_STREAM, 3, 0, CT_STREAM},
      {"boolean: poly", CT_STREAMBOOLEAN, 5, CT_POLY, CT_POLYBOOLEAN},
      {"boolean: mono", CT_STREAMBOOLEAN, 5, CT_MONO, CT_MONOBOOLEAN},
      {"boolean: kept", CT_STREAMBOOLEAN, 5, CT_POLYBOOLEAN, CT_POLYBOOLEAN},
      {"boolean: other", CT_STREAMBOOLEAN, 5, CT_FLOAT, CT_STREAMBOOLEAN},
      {"double: mono 4", CT_STREAMDOUBLE, 9, CT_MONO4, CT_MONO4DOUBLE},
      {"double: poly", CT_STREAMDOUBLE, 9, CT_POLY, CT_POLYDOUBLE},
      {"double: kept", CT_STREAMDOUBLE, 9, CT_MONODOUBLE, CT_MONODOUBLE},
      {"double: other", CT_STREAMDOUBLE, 9, CT_INT, CT_STREAMDOUBLE},
      {"unfixed mono follows", CT_MONO, 0, CT_POLY, CT_POLY},
      {"fixed value type refuses", CT_INT, 1, CT_MONO, CT_INT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Tree t;
    CInstCustom* m = t.Module(t.root, "M");
    CInstWirelessIn* in = t.In(t.Module(m), "S", row.pinType);
    CInstWirelessOut* out = t.IntOut(m, "S", row.pinType);
    out->Rematch();
    ASSERT_EQ(Matched(in), Outs{out});
    // Written after matching, over the flags that setting the type left behind, so that each row
    // starts from exactly its own flags. The output is left unfixed and so is free to follow.
    in->m_typeFlags = row.flags;
    out->m_typeFlags = 0;
    in->R2L_SetInOutType(t.engine.NextStamp(), row.asked, 0);
    EXPECT_EQ(in->GetPinType(), row.expected);
    // The matched output follows an unfixed pin of the same kind.
    if (row.expected != row.pinType && IsConnectorTypeInClass(row.pinType, CC_FLOAT_POLYMONO)) {
      EXPECT_EQ(out->GetPinType(), row.expected);
    }
  }
}

TEST(WirelessTypes, StreamOutputTellsItsInputsAndAdoptsLinkedTypes) {
  Tree t;
  CInstCustom* m = t.Module(t.root, "M");
  CInstCustom* n = t.Module(m, "N");
  CInstWirelessIn* in = t.In(n, "S", CT_STREAM);
  ProbeInst* sink = t.Sink(n, CT_STREAM);
  t.Link(n, in, 0, sink, 0);
  CInstWirelessOut* out = t.IntOut(m, "S", CT_STREAM);
  out->Rematch();
  sink->calls.clear();
  // The pin already has this type. Setting it again must still pass the news through the match and
  // on to what is linked to the input.
  out->SetInputType(0, CT_STREAM);
  EXPECT_EQ(out->m_typeFlags, WTF_FIXED | WTF_FLOAT_STREAM);
  EXPECT_EQ(sink->Count("linkChanged"), 1);

  // A Template pin takes the type of what is linked into it, and gives it back
  // when the link goes.
  CInstWirelessOut* adaptive = t.IntOut(m, "", CT_TEMPLATE);
  // No flags means not fixed, which leaves the pin free to change with its links.
  EXPECT_EQ(adaptive->m_typeFlags, 0);
  ProbeInst* source = t.Source(m, CT_FLOAT);
  CLink* link = t.Link(m, source, 0, adaptive, 0);
  EXPECT_EQ(adaptive->GetPinType(), CT_FLOAT);
  link->Detach(true);
  link->Destroy();
  EXPECT_EQ(adaptive->GetPinType(), CT_TEMPLATE);
}

TEST(WirelessLabels, LinkFromAPropertiesGuiNamesAnUnlabelledOutput) {
  Tree t;
  CInstCustom* m = t.Module(t.root, "M");
  // Unlike the other probes, this one gets no MakeTypeDef call: its pins come from the installed
  // descriptor row for 1192.
  auto* gui = new ProbeInst(1192, m, t.at);
  m->GetContents()->AddComponent(gui);
  CInstWirelessOut* named = t.IntOut(m, "Mine", CT_TEMPLATE);
  CInstWirelessOut* unnamed = t.IntOut(m, "", CT_TEMPLATE);
  t.Link(m, gui, 0, named, 0);
  t.Link(m, gui, 0, unnamed, 0);
  // A label already present is not overwritten; only an empty one is filled in from the link.
  EXPECT_EQ(named->GetWirelessLabel(), CString("Mine"));
  EXPECT_EQ(unnamed->GetWirelessLabel(), CString("Properties"));
  EXPECT_EQ(unnamed->GetPinType(), CT_VIEW);
}

// ---- start-up ----

TEST(WirelessStartUp, EngineRelinkResolvesPathsAndValuesArriveOnce) {
  Tree t;
  CInstCustom* m = t.Module(t.root, "M");
  CInstCustom* n = t.Module(m, "N");
  CInstWirelessIn* in = t.In(n, "V", CT_FLOAT);
  ProbeInst* sink = t.Sink(n, CT_FLOAT);
  t.Link(n, in, 0, sink, 0);
  CInstWirelessOut* out = t.IntOut(m, "V", CT_FLOAT);
  // As after loading: a saved path and no match yet.
  LoadRecord(out, OutputRecord(CT_FLOAT, 1, {{0, 0}}, true), 175);
  t.engine.GetLoadState().m_initAfterLoadFlag = true;
  // With the flag on, as at the end of loading, the relink has to fill both sides from the saved
  // path.
  t.engine.RelinkWirelessOutputs();
  t.engine.GetLoadState().m_initAfterLoadFlag = false;
  EXPECT_EQ(Matched(out), Ins{in});
  EXPECT_EQ(Matched(in), Outs{out});
  sink->calls.clear();
  out->InitialiseTree();
  // One trigger after the relink and the start-up walk: a second would make the receivers work
  // twice.
  EXPECT_EQ(sink->Count("trigger"), 1);
  // Every suspension of redrawing taken during the relink has to be given back, or the window
  // would stay frozen.
  EXPECT_EQ(t.engine.GetWindowState().GetRedrawSuspension(), 0);
}

TEST(WirelessSymbol, InputAndOutputAreMirrorImages) {
  const CWirelessSymbol in = GetWirelessSymbol(false, CPointF{2, 4}, 8);
  const CWirelessSymbol out = GetWirelessSymbol(true, CPointF{2, 4}, 8);
  EXPECT_EQ(in.outerArc, (CRectF{12, 34, 8, 12}));
  EXPECT_EQ(out.outerArc, (CRectF{60, 34, 8, 12}));
  // Mirroring an arc from left to right turns its start by half a circle.
  EXPECT_EQ(in.outerStart + 180, out.outerStart);
  EXPECT_EQ(in.innerStart + 180, out.innerStart);
  EXPECT_FLOAT_EQ(in.penWidth, 1.6f);
  // The inner arc and the dot sit mirrored about the symbol's middle.
  const float middleIn = in.outerArc.x + in.outerArc.w / 2, middleOut = out.outerArc.x + out.outerArc.w / 2;
  // The two symbols lie at different places, so each distance is measured from its own outer arc's
  // middle. A mirrored part has the same distance with the opposite sign, which is why the second
  // difference is taken the other way round.
  EXPECT_NEAR(in.innerArc.x + in.innerArc.w / 2 - middleIn, middleOut - (out.innerArc.x + out.innerArc.w / 2), 1e-4);
  EXPECT_NEAR(in.dot.x + in.dot.w / 2 - middleIn, middleOut - (out.dot.x + out.dot.w / 2), 1e-4);
}

// ---- labels at run time ----

struct StructureChanges : ISynthListener {
  explicit StructureChanges(CSynth* engine) : ISynthListener(engine) { Register(2); }
  ~StructureChanges() override { Unregister(2); }
  void OnSynthEvent(int, void* payload) override { kinds.push_back(*static_cast<int*>(payload)); }
  std::vector<int> kinds;
};

TEST(WirelessLabels, DynamicInputRelabelMovesItBetweenOutputs) {
  Tree t;
  CInstCustom* m = t.Module(t.root, "M");
  CInstCustom* n = t.Module(m, "N");
  CInstWirelessOut* outA = t.IntOut(m, "A", CT_FLOAT);
  CInstWirelessOut* outB = t.IntOut(m, "B", CT_FLOAT);
  auto* in = t.Add<CInstWirelessInDynamic>(703, n, "");
  in->SetOutputType(0, CT_FLOAT);
  ProbeInst* label = t.Source(n, CT_STRING);
  ProbeInst* sink = t.Sink(n, CT_FLOAT);
  t.Link(n, in, 0, sink, 0);
  // The text is set before the link is made, because making the link already reads it.
  label->stringValue = "A";
  t.Link(n, label, 0, in, 0);  // linking a value triggers the label input
  EXPECT_EQ(in->m_wirelessLabel, CString("A"));
  EXPECT_EQ(Matched(in), Outs{outA});
  EXPECT_EQ(Matched(outA), Ins{in});

  // Listening starts only now, so that the first labelling is not counted.
  StructureChanges changes(&t.engine);
  sink->calls.clear();
  label->stringValue = "B";
  label->GetOutput(0)->L2R_TriggerId(t.engine.NextStamp());
  // Both sides are checked, since a relabel has to leave the old output's list as well as join the
  // new one.
  EXPECT_TRUE(Matched(outA).empty());
  EXPECT_EQ(Matched(outB), Ins{in});
  EXPECT_EQ(Matched(in), Outs{outB});
  EXPECT_EQ(changes.kinds, std::vector<int>{2});
  EXPECT_EQ(sink->Count("trigger"), 1);

  // The same text again sends nothing.
  changes.kinds.clear();
  sink->calls.clear();
  label->GetOutput(0)->L2R_TriggerId(t.engine.NextStamp());
  EXPECT_TRUE(changes.kinds.empty());
  // An unchanged label stops at the input: the value pin passes no trigger on.
  EXPECT_EQ(sink->Count("trigger"), 0);
}

TEST(WirelessLabels, DynamicOutputRelabelTriggersOldAndNewInputs) {
  Tree t;
  CInstCustom* m = t.Module(t.root, "M");
  CInstCustom* n = t.Module(m, "N");
  CInstWirelessIn* inA = t.In(n, "A", CT_FLOAT);
  CInstWirelessIn* inB = t.In(n, "B", CT_FLOAT);
  ProbeInst* sinkA = t.Sink(n, CT_FLOAT);
  ProbeInst* sinkB = t.Sink(n, CT_FLOAT);
  t.Link(n, inA, 0, sinkA, 0);
  t.Link(n, inB, 0, sinkB, 0);
  auto* out = t.Add<CInstWirelessOutDynamicInt>(701, m, "");
  out->SetInputType(0, CT_FLOAT);
  ProbeInst* label = t.Source(m, CT_STRING);
  label->stringValue = "A";
  // On this component pin 0 carries the value and pin 1 the label.
  t.Link(m, label, 0, out, 1);
  EXPECT_EQ(Matched(out), Ins{inA});

  StructureChanges changes(&t.engine);
  sinkA->calls.clear();
  sinkB->calls.clear();
  label->stringValue = "B";
  label->GetOutput(0)->L2R_TriggerId(t.engine.NextStamp());
  EXPECT_EQ(Matched(out), Ins{inB});
  EXPECT_TRUE(Matched(inA).empty());
  EXPECT_EQ(changes.kinds, std::vector<int>{2});
  // The input that lost its output is told too, because what it last read no longer holds:
  // unmatched, it now reads zero.
  EXPECT_EQ(sinkA->Count("trigger"), 1);
  EXPECT_EQ(sinkB->Count("trigger"), 1);
}

// ---- threads ----

// Re-matching on one thread while another pulls and pushes through the match:
// every reader walks a whole list, never a freed one (also run under
// ThreadSanitizer).
TEST(WirelessThreads, RematchRacesPullsAndPushes) {
  Tree t;
  CInstCustom* m = t.Module(t.root, "M");
  CInstCustom* n = t.Module(m, "N");
  CInstWirelessIn* in = t.In(n, "A", CT_FLOAT);
  std::vector<CInstWirelessOut*> outs;
  std::vector<ProbeInst*> sources;
  for (int i = 0; i < 3; ++i) {
    outs.push_back(t.IntOut(m, "A", CT_FLOAT));
    sources.push_back(t.Source(m, CT_FLOAT));
    sources.back()->floatValue = 1.0f;
    t.Link(m, sources.back(), 0, outs.back(), 0);
  }
  ProbeInst* sink = t.Sink(n, CT_FLOAT);
  t.Link(n, in, 0, sink, 0);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    while (!done.load()) {
      const float v = in->GetOutput(0)->R2L_GetFloat(t.engine.NextStamp());
      // Each source gives 1, so a pull over a whole list gives the number of outputs matched at
      // that moment, 0 to 3. These sums are exact in a float, so any other value means that the
      // list was read wrongly.
      if (v != 0.0f && v != 1.0f && v != 2.0f && v != 3.0f) ++wrong;
      // Pushes walk the output's list, while the pull above walks the input's, so both sides are
      // read during the changes.
      outs[0]->L2R_TriggerId(t.engine.NextStamp(), 0);
    }
  });
  // Each round takes the input from no matches to three and back, so the lists keep being replaced
  // under the reader.
  for (int round = 0; round < 300; ++round) {
    for (CInstWirelessOut* o : outs) o->Rematch();
    for (CInstWirelessOut* o : outs) o->UnlinkAllInputs();
  }
  // Set before the join, as the reader loops until it sees it.
  done = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
