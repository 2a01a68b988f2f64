// Test kit of the primitive tests: a plug-in engine whose test sources feed a
// primitive's inputs from buffers the test writes between samples, and whose sinks
// copy every lane of a primitive's output to buffers the test reads.
#pragma once
#include <cstring>
#include <deque>
#include <memory>

#include <gtest/gtest.h>

#include "asm/WaveTables.h"
#include "catalogue/TypeDefRows.h"
#include "engine/MemBuffer.h"
#include "stream/tests/StreamTestKit.h"

namespace qm::test {

constexpr int kFloatSourceId = 1196;   // one Stream out
constexpr int kBoolSourceId = 1197;    // one StreamBoolean out
constexpr int kDoubleSourceId = 1198;  // one StreamDouble out
constexpr int kSinkId = 1199;          // one Stream in, one Stream out
constexpr int kDoubleSinkId = 1195;    // one StreamDouble in, one Stream out
constexpr int kMemSourceId = 1194;     // one Mem out
constexpr int kGreenIntId = 1190;      // one Int out
constexpr int kGreenFloatId = 1191;    // one Float out
constexpr int kGreenBoolId = 1192;     // one Boolean out
constexpr int kMixId = 1193;           // two Stream in, one Stream out
constexpr int kMemArraySourceId = 1189;  // one MemArray out
constexpr int kFloatArraySourceId = 1188;  // one FloatArray out
constexpr int kBoolSinkId = 1187;          // one StreamBoolean in, one Stream out

struct alignas(16) Lanes {
  double d[4] = {};
  float* f() { return reinterpret_cast<float*>(d); }
};

// Serves a memory on its output, as a memory component would.
class MemSource : public CInst {
 public:
  using CInst::CInst;
  MemBuffer* R2L_GetMem(int, int) override { return mem.get(); }
  CMemArray* R2L_GetMemArray(int, int) override { return &array; }
  std::unique_ptr<MemBuffer> mem;
  CMemArray array;
};

// The primitives take their pins from the real descriptors, installed before any
// engine builds the table.
class WithTypeRows : public ::testing::Environment {
 public:
  void SetUp() override {
    InstallTypeDefRows();
    InstallWaveTables();
  }
};
inline const auto* const kTypeRows = ::testing::AddGlobalTestEnvironment(new WithTypeRows);

struct PrimitiveRig : PluginBench {
  PrimitiveRig() {
    MakeTypeDef(kFloatSourceId, {}, {{CT_STREAM}});
    MakeTypeDef(kBoolSourceId, {}, {{CT_STREAMBOOLEAN}});
    MakeTypeDef(kDoubleSourceId, {}, {{CT_STREAMDOUBLE}});
    MakeTypeDef(kSinkId, {CT_STREAM}, {{CT_STREAM}});
    MakeTypeDef(kDoubleSinkId, {CT_STREAMDOUBLE}, {{CT_STREAM}});
    MakeTypeDef(kMemSourceId, {}, {{CT_MEM}});
    MakeTypeDef(kGreenIntId, {}, {{CT_INT}});
    MakeTypeDef(kGreenFloatId, {}, {{CT_FLOAT}});
    MakeTypeDef(kGreenBoolId, {}, {{CT_BOOLEAN}});
    MakeTypeDef(kMixId, {CT_STREAM, CT_STREAM}, {{CT_STREAM}});
    MakeTypeDef(kMemArraySourceId, {}, {{CT_MEMARRAY}});
    MakeTypeDef(kFloatArraySourceId, {}, {{CT_FLOATARRAY}});
    MakeTypeDef(kBoolSinkId, {CT_STREAMBOOLEAN}, {{CT_STREAM}});
    Output(8);
  }

  template <class T>
  T* Make(int typeId) {
    const float at[2] = {0, 0};
    T* inst = new T(typeId, bench.module, at);
    bench.module->GetContents()->AddComponent(inst);
    return inst;
  }

  // Lanes that feed input `in` of `to`; kind is the source's type id.
  Lanes& Source(CInst* to, int in, int kind = kFloatSourceId) {
    const char* text = kind == kDoubleSourceId
                           ? "streamdoubleout out0;__const p_src;mov rax,p_src;movapd xmm0,[rax];movapd out0[0],xmm0;"
                             "movapd xmm0,[rax+16];movapd out0[2],xmm0;"
                           : "__const p_src;mov rax,p_src;movaps xmm0,[rax];movaps out0,xmm0;";
    TemplateStream* source = AddTemplate(bench, kind, kind == kDoubleSourceId ? "test.dsource" : "test.source", text);
    Lanes& lanes = m_lanes.emplace_back();
    source->PatchSymbol("p_src", lanes.d);
    bench.Link(source, 0, to, in);
    return lanes;
  }
  Lanes& FloatSource(CInst* to, int in, float value) {
    Lanes& l = Source(to, in);
    for (int k = 0; k < 4; ++k) l.f()[k] = value;
    return l;
  }
  Lanes& DoubleSource(CInst* to, int in, double value) {
    Lanes& l = Source(to, in, kDoubleSourceId);
    for (double& d : l.d) d = value;
    return l;
  }
  // Every lane of output `out` of `from`, after each sample.
  // The masks of a boolean output as they are.
  Lanes& BoolSink(CInst* from, int out) {
    TemplateStream* sink = AddTemplate(bench, kBoolSinkId, "test.sink",
                                       "__const p_sink;mov rax,p_sink;movaps xmm0,in0;movaps [rax],xmm0;movaps out0,xmm0;");
    Lanes& lanes = m_lanes.emplace_back();
    sink->PatchSymbol("p_sink", lanes.d);
    bench.Link(from, out, sink, 0);
    bench.Link(sink, 0, output, m_sinks++);
    return lanes;
  }
  Lanes& Sink(CInst* from, int out, bool isDouble = false) {
    const char* text = isDouble ? "streamdoublein in0;__const p_sink;mov rax,p_sink;movapd xmm0,in0[0];movapd [rax],xmm0;"
                                  "movapd xmm0,in0[2];movapd [rax+16],xmm0;cvtpd2ps xmm0,xmm0;movaps out0,xmm0;"
                                : "__const p_sink;mov rax,p_sink;movaps xmm0,in0;movaps [rax],xmm0;movaps out0,xmm0;";
    TemplateStream* sink = AddTemplate(bench, isDouble ? kDoubleSinkId : kSinkId,
                                       isDouble ? "test.dsink" : "test.sink", text);
    Lanes& lanes = m_lanes.emplace_back();
    sink->PatchSymbol("p_sink", lanes.d);
    bench.Link(from, out, sink, 0);
    bench.Link(sink, 0, output, m_sinks++);
    return lanes;
  }
  MemSource* Memory(CInst* to, int in, int id = kMemSourceId) {
    MemSource* source = bench.Add<MemSource>(id);
    bench.Link(source, 0, to, in);
    return source;
  }
  // A green value (Int, Float or Boolean by the id) that `to` reads on input `in`.
  ProbeInst* Green(CInst* to, int in, int id) {
    ProbeInst* source = bench.Add<ProbeInst>(id);
    bench.Link(source, 0, to, in);
    return source;
  }
  // in0 + in1.
  TemplateStream* Mix() {
    return AddTemplate(bench, kMixId, "test.mix", "movaps xmm0,in0;addps xmm0,in1;movaps out0,xmm0;");
  }
  // Renders `count` samples, one block.
  void Run(int count = 1) {
    std::vector<float> channels[8];
    float* outputs[8];
    for (int c = 0; c < 8; ++c) {
      channels[c].assign((size_t)count, 0.0f);
      outputs[c] = channels[c].data();
    }
    Engine()->ProcessBlock(nullptr, outputs, 0, count, 1);
  }

 private:
  std::deque<Lanes> m_lanes;
  int m_sinks = 0;
};

}  // namespace qm::test
