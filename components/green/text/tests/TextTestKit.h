// What the text, expression and rule tests share: an engine with the catalogue's
// descriptors, sources that answer values a test sets (one source per input fed),
// and a sink that records the triggers reaching each of its inputs.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/ConnectorCodes.h"
#include "base/RunMode.h"
#include "catalogue/TypeDefRows.h"
#include "components/green/allbase/tests/ComponentBench.h"
#include "engine/tests/EngineRootStandIns.h"
#include "engine/tests/EngineTestKit.h"

namespace qm::texttest {

// Ids without a component type of their own.
enum : int { kSourceId = 943, kSinkId = 944 };
// Source outputs, in this order.
enum : int { kOutString, kOutInt, kOutBool, kOutFloat, kOutStringArray, kOutTrigger };

class Source : public CInst {
 public:
  Source(uint16_t id, CInstCustom* parent, const float* at) : CInst(id, parent, at) {}
  CString R2L_GetString(int, int) override { return text; }
  int R2L_GetInt(int, int) override { return intValue; }
  bool R2L_GetBoolean(int, int) override { return boolValue; }
  float R2L_GetFloat(int, int) override { return floatValue; }
  StringArrayRef R2L_GetStringArray(int, int) override { return hasArray ? LendArray(array) : nullptr; }
  // Sends a trigger on every output, as a changed value does.
  void Fire() {
    const int stamp = NextStamp();
    for (CConnectorOut* out : m_outputs) out->L2R_TriggerId(stamp);
  }
  void FireOn(int out) { GetOutput(out)->L2R_TriggerId(NextStamp()); }
  CString text;
  int intValue = 0;
  bool boolValue = false;
  float floatValue = 0;
  std::vector<CString> array;
  bool hasArray = false;
};

class Sink : public CInst {
 public:
  Sink(uint16_t id, CInstCustom* parent, const float* at) : CInst(id, parent, at) {}
  void L2R_TriggerId(int stamp, int in) override {
    triggers.push_back(in);
    stamps.push_back(stamp);
    if (onTrigger) onTrigger(in);
  }
  int Count() const { return (int)triggers.size(); }
  std::vector<int> triggers;
  std::vector<int> stamps;
  std::function<void(int in)> onTrigger;
};

class TextBench : public qm::test::ComponentBench {
 protected:
  TextBench() {
    qm::test::DefineType(kSourceId, {}, {CT_STRING, CT_INT, CT_BOOLEAN, CT_FLOAT, CT_STRINGARRAY, CT_TRIGGER});
    qm::test::DefineType(kSinkId, {CT_TRIGGER, CT_TRIGGER, CT_TRIGGER, CT_TRIGGER}, {});
  }

  Source* AddSource() { return m_bench->Add<Source>(kSourceId); }
  Sink* AddSink() { return m_bench->Add<Sink>(kSinkId); }
  // Linked as the editor links: a trigger reaches inputs that answer IsInputLinked.
  CLink* LinkNotified(CInst* from, int out, CInst* to, int in) { return test::Connect(Root(), from, out, to, in); }

  // A new source linked to input `in`, answering the value.
  Source* FeedString(CInst* to, int in, const CString& text) {
    Source* s = AddSource();
    s->text = text;
    Link(s, kOutString, to, in);
    return s;
  }
  Source* FeedInt(CInst* to, int in, int v) {
    Source* s = AddSource();
    s->intValue = v;
    Link(s, kOutInt, to, in);
    return s;
  }
  Source* FeedBool(CInst* to, int in, bool v) {
    Source* s = AddSource();
    s->boolValue = v;
    Link(s, kOutBool, to, in);
    return s;
  }
  Source* FeedFloat(CInst* to, int in, float v) {
    Source* s = AddSource();
    s->floatValue = v;
    Link(s, kOutFloat, to, in);
    return s;
  }
  Source* FeedArray(CInst* to, int in, std::vector<CString> items) {
    Source* s = AddSource();
    s->array = std::move(items);
    s->hasArray = true;
    Link(s, kOutStringArray, to, in);
    return s;
  }
  Source* FeedTrigger(CInst* to, int in) {
    Source* s = AddSource();
    Link(s, kOutTrigger, to, in);
    return s;
  }
  // A sink whose inputs 0.. are linked to the component's outputs 0..
  Sink* Watch(CInst* from, std::vector<int> outs) {
    Sink* sink = AddSink();
    for (int i = 0; i < (int)outs.size(); ++i) Link(from, outs[(size_t)i], sink, i);
    return sink;
  }
};

inline std::vector<CString> Items(const StringArrayRef& a) { return a ? *a : std::vector<CString>{}; }

}  // namespace qm::texttest
