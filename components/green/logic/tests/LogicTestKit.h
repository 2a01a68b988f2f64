// What the logic component tests share: an engine with hand-driven time and the
// catalogue's descriptors, a source with one output of each green type whose values a
// test sets (counting the pulls), and a sink whose inputs record the triggers that
// reach them and read values on demand.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/ConnectorCodes.h"
#include "base/RunMode.h"
#include "catalogue/TypeDefRows.h"
#include "drawing/CFontStore.h"
#include "drawing/CPaintTool.h"
#include "engine/tests/EngineRootStandIns.h"
#include "engine/tests/EngineTestKit.h"
#include "factory/tests/ModuleTestKit.h"

namespace qm::logictest {

// Ids without a component type of their own.
enum : int { kSourceId = 945, kSinkId = 946 };

// Source outputs, one per type, in this order.
enum : int {
  kOutString, kOutFloat, kOutInt, kOutBool, kOutTrigger, kOutFloatArray, kOutIntArray, kOutStringArray,
  kOutPointArray, kOutPoint, kOutColour, kOutArea, kOutFont, kOutFormat, kOutPaintTool, kOutCount
};
inline const std::vector<int> kSourceTypes = {CT_STRING,      CT_FLOAT,      CT_INT,        CT_BOOLEAN, CT_TRIGGER,
                                              CT_FLOATARRAY,  CT_INTARRAY,   CT_STRINGARRAY, CT_POINTARRAY,
                                              CT_POINT,       CT_COLOUR,     CT_AREA,       CT_FONT,
                                              CT_STRINGFORMAT, CT_PAINTTOOL};
// The output of a type.
inline int OutputOf(int type) {
  for (size_t i = 0; i < kSourceTypes.size(); ++i)
    if (kSourceTypes[i] == type) return (int)i;
  return -1;
}

class Source : public CInst {
 public:
  Source(uint16_t id, CInstCustom* parent, const float* at) : CInst(id, parent, at) {}
  CString R2L_GetString(int, int out) override { return Count(out), text; }
  float R2L_GetFloat(int, int out) override { return Count(out), f; }
  int R2L_GetInt(int, int out) override { return Count(out), i; }
  bool R2L_GetBoolean(int, int out) override { return Count(out), b; }
  FloatArrayRef R2L_GetFloatArray(int, int out) override { return Count(out), hasArrays ? LendArray(floats) : nullptr; }
  IntArrayRef R2L_GetIntArray(int, int out) override { return Count(out), hasArrays ? LendArray(ints) : nullptr; }
  StringArrayRef R2L_GetStringArray(int, int out) override {
    return Count(out), hasArrays ? LendArray(strings) : nullptr;
  }
  PointArrayRef R2L_GetPointArray(int, int out) override { return Count(out), hasArrays ? LendArray(points) : nullptr; }
  CPointF R2L_GetPoint(int, int out) override { return Count(out), point; }
  ARGB* R2L_GetColor(int, int out) override { return Count(out), hasColour ? &colour : nullptr; }
  CRectF* R2L_GetArea(int, int out) override { return Count(out), hasArea ? &area : nullptr; }
  CFontDesc* R2L_GetFont(int, float, int out) override { return Count(out), font.get(); }
  GpStringFormat* R2L_GetStringFormat(int, int out) override { return Count(out), format ? format->Native() : nullptr; }
  CPaintTool* R2L_GetPaintTool(int, int out) override { return Count(out), tool.get(); }

  // Tells the linked inputs of the output, as a changed value does; the stamp used.
  int Fire(int out) {
    const int stamp = NextStamp();
    GetOutput(out)->L2R_TriggerId(stamp);
    return stamp;
  }
  void FireWith(int out, int stamp) { GetOutput(out)->L2R_TriggerId(stamp); }
  int Pulls(int out) const { return pulls[(size_t)out]; }

  CString text;
  float f = 0;
  int i = 0;
  bool b = false;
  bool hasArrays = true;
  std::vector<float> floats;
  std::vector<int> ints;
  std::vector<CString> strings;
  std::vector<CPointF> points;
  CPointF point;
  bool hasColour = true;
  ARGB colour = 0xFF000000;
  bool hasArea = true;
  CRectF area;
  std::unique_ptr<CFontDesc> font;
  std::unique_ptr<Gdiplus::StringFormat> format;
  std::unique_ptr<CPaintTool> tool;

 private:
  void Count(int out) { ++pulls[(size_t)out]; }
  std::vector<int> pulls = std::vector<int>(kOutCount, 0);
};

// What reaches input k is recorded.
class Sink : public CInst {
 public:
  Sink(uint16_t id, CInstCustom* parent, const float* at) : CInst(id, parent, at) {}
  void L2R_TriggerId(int stamp, int in) override {
    triggers.push_back(in);
    stamps.push_back(stamp);
    if (onTrigger) onTrigger(stamp, in);
  }
  int Count(int in) const { return (int)std::count(triggers.begin(), triggers.end(), in); }
  void Clear() {
    triggers.clear();
    stamps.clear();
  }
  std::vector<int> triggers;
  std::vector<int> stamps;
  std::function<void(int stamp, int in)> onTrigger;
};

class LogicBench : public ::testing::Test {
 protected:
  LogicBench() {
    SetRunMode(RUNMODE_VST3);
    InitCatalogue();
    m_bench = std::make_unique<qm::test::RootBench>(44100.0f);
    qm::test::DefineType(kSourceId, {}, kSourceTypes);
    // Template inputs: a sink takes any link and asks no type of the outputs it hears.
    qm::test::DefineType(kSinkId, std::vector<int>(12, CT_TEMPLATE), {});
  }
  ~LogicBench() override { m_bench.reset(); }

  CSynth* Engine() { return m_bench->engine.get(); }
  CInstCustom* Root() { return Engine()->GetRootModule(); }
  template <class T = CInst>
  T* Make(int typeId) {
    const float at[2] = {0, 0};
    CInst* inst = CreateComponent((unsigned)typeId, Root(), at);
    EXPECT_NE(inst, nullptr) << typeId;
    Root()->GetContents()->AddComponent(inst);
    T* typed = dynamic_cast<T*>(inst);
    EXPECT_NE(typed, nullptr) << typeId;
    return typed;
  }
  Source* AddSource() { return m_bench->Add<Source>(kSourceId); }
  Sink* AddSink() { return m_bench->Add<Sink>(kSinkId); }
  // Linked without the trigger that a new link sends.
  CLink* Link(CInst* from, int out, CInst* to, int in) {
    const bool trigger = TriggerOnLinkSwitch.exchange(false);
    CLink* link = test::Connect(Root(), from, out, to, in);
    TriggerOnLinkSwitch = trigger;
    return link;
  }
  void Unlink(CLink* link) {
    const bool trigger = TriggerOnLinkSwitch.exchange(false);
    qm::test::Cut(link);
    TriggerOnLinkSwitch = trigger;
  }
  void Delete(CInst* inst) {
    Root()->GetContents()->RemoveComponent(inst);
    delete inst;
  }
  // Saves the component's record and reads it back as a new component of the root.
  CInst* RoundTrip(CInst* inst, int version = 175) {
    return Reload(qm::test::SaveRecord(inst), version);
  }
  CInst* Reload(const qm::test::Bytes& record, int version, unsigned long long* left = nullptr) {
    std::unique_ptr<CInst> back = qm::test::ReadRecord(record, version, Root(), left);
    CInst* raw = back.release();
    if (raw) Root()->GetContents()->AddComponent(raw);
    return raw;
  }

  std::unique_ptr<qm::test::RootBench> m_bench;
};

}  // namespace qm::logictest
