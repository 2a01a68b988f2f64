// The sound code optimiser changes the cost, never the sound: schematics that cover
// the stream component families render two seconds with the optimiser on and off,
// and every output sample is the same bit for bit. Each case also checks that the
// optimiser did rewrite its code, so that the comparison is not of one code with
// itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "asm/AsmFault.h"
#include "asm/CCompiledCode.h"
#include "asm/CExecutableBuffer.h"
#include "asm/CodeCache.h"
#include "asm/Listing.h"
#include "asm/SoundCodeOptimiser.h"
#include "asm/WaveTableLink.h"
#include "stream/CAudioOutputProcessing.h"
#include "tools/ChainSchematic.h"
#include "tools/SynthPatch.h"
#include "platform/tests/SmallStackThread.h"
#include "components/media/midi/CInstMidiToNotes.h"
#include "engine/CMidiMessage.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/links/CLink.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CMonoSoundProcess.h"
#include "stream/CInstStreamCode.h"
#include "stream/CInstStreamVstInput.h"
#include "stream/CInstStreamVstOutput.h"
#include "stream/poly/CInstVoicesToPoly.h"
#include "engine/root/CPlayState.h"
#include "engine/root/CPlaybackValues.h"
#include <unistd.h>

namespace {

using namespace qm::bench;

constexpr int kRate = 48000, kBlock = 256, kSeconds = 2;
constexpr int kDelayId = 77,
              kAsmCodeId = 22, kSawId = 27, kHopEndPointId = 1165, kPolyToMonoId = 8;

// A user's code with a built-in table read per lane and a loop.
const char kTableAndLoopCode[] =
    "streamin in0;streamout out0;float fSIZE=16384;int idx=0;float got=0;float acc=0;"
    "movaps xmm0,in0;mulps xmm0,fSIZE;cvttps2dq xmm0,xmm0;movaps idx,xmm0;"
    "push rcx;mov rcx,sine;mov eax,idx[0];fld [rcx+rax*4];fstp got[0];mov eax,idx[1];fld [rcx+rax*4];fstp got[1];"
    "mov eax,idx[2];fld [rcx+rax*4];fstp got[2];mov eax,idx[3];fld [rcx+rax*4];fstp got[3];pop rcx;"
    "xorps xmm1,xmm1;mov eax,3;again:addps xmm1,got;movaps acc,xmm1;dec eax;cmp eax,0;jnz again;"
    "movaps xmm2,acc;mulps xmm2,got;movaps out0,xmm2;";

// A user's table read between a comparison and the jump that takes its flags: the
// table read changes no flag, so the jump goes as the comparison says (past the
// doubling) with the optimiser on too.
const char kFlagsAcrossATableReadCode[] =
    "streamin in0;streamout out0;float fSIZE=16384;int idx=0;int mask=16383;float got=0;"
    "mov eax,3;cmp eax,3;movaps xmm0,in0;mulps xmm0,fSIZE;cvttps2dq xmm0,xmm0;pand xmm0,mask;movaps idx,xmm0;"
    "push rcx;mov rcx,sine;mov eax,idx[0];fld [rcx+rax*4];fstp got[0];mov eax,idx[1];fld [rcx+rax*4];fstp got[1];"
    "mov eax,idx[2];fld [rcx+rax*4];fstp got[2];mov eax,idx[3];fld [rcx+rax*4];fstp got[3];pop rcx;"
    "movaps xmm1,got;jz same;addps xmm1,xmm1;same:movaps out0,xmm1;";

// The host's three inputs: a slow ramp, a constant cutoff and Q.
// What the host's first input may carry besides ordinary samples: signed zeros,
// denormals, infinities, a quiet NaN, the extremes (a signalling NaN is the one input
// the optimised host input passes with other bits: the x87 load quiets it).
// Fed to an oscillator's frequency, the same values try its wave cache: +0 and -0
// choose different waves although they compare equal as floats.
const float kSpecialSamples[] = {0.5f, 0.0f, -0.0f, 0.0f, 1e-40f, -3e-42f, INFINITY, -INFINITY, FLT_MAX,
                                 -FLT_MIN, -1.25f, 0.004f, std::nanf("")};

// The most host outputs a case has.
constexpr int kMostOutputs = 3;

// Notes that come and go inside the blocks, as a host's sub-blocks bring them: each
// block is cut at a few places that move from block to block, and at each cut a note
// starts or the oldest held one ends (voices then start, steal, release and end
// mid-block, and voice processes come and go). Now and then the voice blocks forget
// the wave their code keeps, as a build of the voice code makes them.
class CNotePlayer {
 public:
  explicit CNotePlayer(CSynth& engine) : m_engine(engine) {
    constexpr int kMidiToNotesId = 694;
    std::vector<CInst*> found;
    engine.GetRootModule()->GetContents()->FindComponentsByType(found, kMidiToNotesId, 1);
    m_notes = found.empty() ? nullptr : static_cast<CInstMidiToNotes*>(found.front());
    found.clear();
    engine.GetRootModule()->GetContents()->FindComponentsByType(found, kPolySectionTypeId, 1);
    m_section = found.empty() ? nullptr : dynamic_cast<CInstVoicesToPoly*>(found.front());
  }
  // The fewest and most voice processes that ran at a cut; cuts where a voice block
  // kept a wave (see SoundCodeOptimiser.h).
  size_t fewest = SIZE_MAX, most = 0;
  int keptWaves = 0;
  int heldUpdates = 0;  // cuts where a voice block held an update's key
  std::vector<int> Cuts(int block) const {
    return {0, 1 + block % 37, 64 + (block * 11) % 60, 130, 131 + block % 90, kBlock};
  }
  void AtCut(int block, int cut) {
    if (m_section) {
      CPolyProcessList& processes = m_section->GetProcessList();
      const size_t running = processes.GetProcesses().size();
      fewest = std::min(fewest, running);
      most = std::max(most, running);
      for (const CPolyVoiceProcess* p : processes.GetProcesses())
        if (p->m_data.GetSize() >= kHeldValid + 16 &&
            ((p->m_data.GetData()[kXmm7Save] & 1) || p->m_data.GetData()[kHeaderWaveValid] == 1)) {
          ++keptWaves;
          break;
        }
      for (const CPolyVoiceProcess* p : processes.GetProcesses())
        if (p->m_data.GetSize() >= kHeldValid + 16 && p->m_data.GetData()[kHeldValid] == 1) {
          ++heldUpdates;
          break;
        }
      if ((block + cut) % 7 == 0) processes.ForgetWaves();
    }
    if (!m_notes) return;
    const int step = block * 5 + cut;
    if (step % 3 != 1 || m_held.size() > 40) {
      const int key = 36 + (step * 7) % 48;
      Send(0x90, key);
      m_held.push_back(key);
    } else if (!m_held.empty()) {
      Send(0x80, m_held.front());
      m_held.erase(m_held.begin());
    }
  }

 private:
  void Send(int status, int key) {
    m_notes->L2R_Midi(m_engine.NextStamp(), CMidiMessage::FromShortMessage(status, key, 100), 0);
  }
  CSynth& m_engine;
  CInstMidiToNotes* m_notes;
  CInstVoicesToPoly* m_section;
  std::vector<int> m_held;
};

struct Render {
  // The first `routes` of the host's output buffers are there, the others null.
  explicit Render(std::unique_ptr<CSynth> made, bool special = false, bool adding = false, bool gaps = false,
                  int routes = kOutputChannels, bool notes = false, bool moving = false)
      : engine(std::move(made)), special(special), adding(adding), gaps(gaps), routes(routes), moving(moving) {
    for (auto& c : in) c.assign(kBlock, 0.0f);
    for (auto& c : out) c.assign(kBlock, 0.0f);
    if (notes) player = std::make_unique<CNotePlayer>(*engine);
  }
  std::vector<float> Run() {
    std::vector<float> all;
    float* inputs[kInputChannels];
    float* outputs[kMostOutputs];
    for (int c = 0; c < kInputChannels; ++c) inputs[c] = in[c].data();
    for (int c = 0; c < kMostOutputs; ++c) outputs[c] = c < routes ? out[c].data() : nullptr;
    for (int b = 0; b < kRate * kSeconds / kBlock; ++b) {
      for (int n = 0; n < kBlock; ++n) {
        const int t = b * kBlock + n;
        in[0][(size_t)n] = special ? kSpecialSamples[(size_t)t % std::size(kSpecialSamples)]
                                   : 0.002f + 0.01f * (float)((t / 97) % 50) / 50.0f;
        // Moving, the cutoff and Q change now and then between two coefficient updates.
        in[1][(size_t)n] = moving ? 0.05f + 0.01f * (float)((t / 53) % 7) : 0.08f;
        in[2][(size_t)n] = moving ? 0.5f + 0.1f * (float)((t / 71) % 3) : 0.7f;
      }
      float** blockInputs = gaps && b % 3 == 2 ? nullptr : inputs;
      if (player) {
        const std::vector<int> cuts = player->Cuts(b);
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
          if (k > 0) player->AtCut(b, (int)k);
          engine->ProcessBlock(blockInputs, outputs, cuts[k], cuts[k + 1] - cuts[k], adding ? 0 : 1);
        }
      } else {
        engine->ProcessBlock(blockInputs, outputs, 0, kBlock, adding ? 0 : 1);
      }
      for (int c = 0; c < routes; ++c) all.insert(all.end(), out[c].begin(), out[c].end());
      if (afterBlock) afterBlock(b);
      // Between blocks the engine may read any slot: the host input's channels too.
      if (auto* input = dynamic_cast<CInstStreamVstInput*>(engine->GetVstInput())) {
        int32_t slots[CInstStreamVstInput::kMaxChannels];
        const BYTE* data = engine->GetMainSoundProcess()->GetData();
        for (int c = 0, n = input->PlaceChannels(slots); c < n; ++c) {
          float lanes[4];
          std::memcpy(lanes, data + slots[c], sizeof lanes);
          all.insert(all.end(), std::begin(lanes), std::end(lanes));
        }
      }
    }
    return all;
  }
  std::unique_ptr<CSynth> engine;
  bool special, adding, gaps;
  int routes;
  bool moving;
  std::unique_ptr<CNotePlayer> player;
  std::function<void(int block)> afterBlock;  // called after each block, when set
  std::vector<float> in[kInputChannels], out[kMostOutputs];
};

// Where two renders first differ bit for bit (their size when nowhere).
size_t FirstDifference(const std::vector<float>& want, const std::vector<float>& got) {
  for (size_t i = 0; i < want.size() && i < got.size(); ++i)
    if (std::memcmp(&want[i], &got[i], sizeof(float)) != 0) return i;
  return want.size();
}

struct Parts {
  CSynth* engine;
  CInstCustom* root;
  CInst* input;
  CInst* output;
  int outPin = 0;        // of the last component, to the host output
  CInst* right = nullptr;  // when set, it feeds the second channel instead
  int rightPin = 0;        // from this output
};

std::unique_ptr<CSynth> MonoGraph(const std::function<CInst*(Parts&)>& body, int outputs = kOutputChannels) {
  HostEnds ends = NewHostEnds(outputs);
  std::unique_ptr<CSynth>& engine = ends.engine;
  CInstCustom* root = ends.root;
  CInstStreamVstOutput* output = ends.output;
  Parts parts{engine.get(), root, ends.input, output};
  CInst* last = body(parts);
  for (int c = 0; c < outputs; ++c)
    LinkPins(root, c == 1 && parts.right ? parts.right : last, c == 1 && parts.right ? parts.rightPin : parts.outPin,
             output, c);
  engine->RebuildSound();
  return std::move(ends.engine);
}

// The code the sound runs: the main process's, then each poly section's.
std::vector<BYTE> CodeOf(CSynth& engine) {
  std::vector<BYTE> code;
  if (auto* output = dynamic_cast<CInstStreamVstOutput*>(engine.GetVstOutput()))
    code.assign(output->GetMainBuffer().Data(), output->GetMainBuffer().End());
  std::vector<CInst*> sections;
  engine.GetRootModule()->GetContents()->FindComponentsByType(sections, kPolySectionTypeId, 16);
  for (CInst* c : sections)
    if (auto* section = dynamic_cast<CInstVoicesToPoly*>(c))
      code.insert(code.end(), section->GetMainBuffer().Data(), section->GetMainBuffer().End());
  return code;
}

struct Case {
  const char* name;
  std::function<std::unique_ptr<CSynth>()> make;
  bool specialInputs = false;
  bool adding = false;  // the host's buffers take the sum (the routes add)
  bool gaps = false;    // every third block comes without the host's input buffers
  int routes = kOutputChannels;  // the host's output buffers (see Render)
  bool notes = false;  // notes start and end inside the blocks (see CNotePlayer)
  bool moving = false;  // the host's cutoff and Q move (see Render)
};

// A saw on the first channel and the saw through a low-pass on the second: the routes
// read two slots.
std::unique_ptr<CSynth> SawAndItsFilter() {
  return MonoGraph([](Parts& p) {
    constexpr int kCoefsId = 41, kBiquadId = 40;
    CInst* saw = AddComponent(p.root, kSawId);
    CInst* coefs = AddComponent(p.root, kCoefsId);
    CInst* biquad = AddComponent(p.root, kBiquadId);
    LinkPins(p.root, p.input, 0, saw, 0);
    LinkPins(p.root, p.input, 1, coefs, 0);
    LinkPins(p.root, p.input, 2, coefs, 1);
    LinkPins(p.root, saw, 0, biquad, 0);
    for (int c = 0; c < 5; ++c) LinkPins(p.root, coefs, c, biquad, c + 1);
    p.right = biquad;
    return saw;
  });
}

// User's code that reads the host input's index in its cell each sample (its address
// taken from the host input's step in the built code): the sample loop stores the index
// back each sample then, not only at the run's end.
std::string IndexReaderText(uint64_t address) {
  return "streamin in0;streamout out0;mov rax," + std::to_string(address) +
         ";mov eax,[rax];cvtsi2ss xmm0,eax;shufps xmm0,xmm0,0;addps xmm0,in0;movaps out0,xmm0;";
}

std::unique_ptr<CSynth> HostIndexReader() {
  CInstStreamCode* code = nullptr;
  std::unique_ptr<CSynth> engine = MonoGraph([&](Parts& p) {
    CInst* saw = AddComponent(p.root, kSawId);
    code = static_cast<CInstStreamCode*>(AddComponent(p.root, kAsmCodeId));
    code->SetSourceText(CString(IndexReaderText(0).c_str()));
    code->Recompile();
    p.outPin = 1;
    LinkPins(p.root, p.input, 0, saw, 0);
    LinkPins(p.root, saw, 0, code, 0);
    return (CInst*)code;
  });
  // push rbx; push rcx; mov rbx,index (the step as the build wrote it), or mov r8,index;
  // mov r15d,[r8] (the optimised sample loop's start): the index's cell.
  const std::vector<BYTE> built = CodeOf(*engine);
  uint64_t address = 0;
  for (size_t i = 0; i + 13 <= built.size() && address == 0; ++i)
    if (built[i] == 0x53 && built[i + 1] == 0x51 && built[i + 2] == 0x48 && built[i + 3] == 0xBB)
      std::memcpy(&address, built.data() + i + 4, 8);
    else if (built[i] == 0x49 && built[i + 1] == 0xB8 && built[i + 10] == 0x45 && built[i + 11] == 0x8B &&
             built[i + 12] == 0x38)
      std::memcpy(&address, built.data() + i + 2, 8);
  EXPECT_NE(address, 0u) << "no host input step in the code";
  code->SetSourceText(CString(IndexReaderText(address).c_str()));
  code->Recompile();
  EXPECT_TRUE(code->GetCode() && !code->GetCode()->m_error) << "the code does not compile";
  engine->RebuildSound();
  return engine;
}

// The poly synth whose sum also goes through user's code that reads the main data
// block through rdx (as every component is entered with it): the sample loop keeps the
// end point's saves of rdx and rsi around the voices' call then.
std::unique_ptr<CSynth> PolyWithABlockReader() {
  std::unique_ptr<CSynth> engine = BuildSynthPatch(PatchStage::PolyEnvelope, 0);
  CInstCustom* root = engine->GetRootModule();
  std::vector<CInst*> sums;
  root->GetContents()->FindComponentsByType(sums, kPolyToMonoId, 1);
  auto* output = dynamic_cast<CInst*>(engine->GetVstOutput());
  EXPECT_TRUE(sums.size() == 1 && output) << "no poly-to-mono or no output";
  if (sums.size() != 1 || !output) return engine;
  auto* code = static_cast<CInstStreamCode*>(AddComponent(root, kAsmCodeId));
  code->SetSourceText(CString(("streamin in0;streamout out0;movaps xmm0,[rdx+" + std::to_string(kSamplePosOffset) +
                               "];addps xmm0,in0;movaps out0,xmm0;").c_str()));
  code->Recompile();
  EXPECT_TRUE(code->GetCode() && !code->GetCode()->m_error) << "the code does not compile";
  LinkPins(root, sums.front(), 0, code, 0);
  LinkPins(root, code, 1, output, 0);
  engine->RebuildSound();
  return engine;
}

// User's code of the host's first input, to the output.
CInst* StreamCodeOfTheInput(Parts& p, const char* text) {
  auto* code = static_cast<CInstStreamCode*>(AddComponent(p.root, kAsmCodeId));
  code->SetSourceText(CString(text));
  code->Recompile();
  EXPECT_TRUE(code->GetCode() && !code->GetCode()->m_error) << "the code does not compile";
  // Its first output is the text; the stream output follows.
  p.outPin = 1;
  LinkPins(p.root, p.input, 0, code, 0);
  return code;
}

std::vector<Case> Cases() {
  return {
      {"saw", [] { return BuildSynthPatch(PatchStage::Oscillator); }},
      {"saw through biquad", [] { return BuildSynthPatch(PatchStage::Filtered); }},
      {"16-voice synthesiser", [] { return BuildSynthPatch(PatchStage::PolySynth); }},
      {"host input through a delay",
       [] {
         return MonoGraph([](Parts& p) {
           CInst* saw = AddComponent(p.root, kSawId);
           CInst* delay = AddComponent(p.root, kDelayId);
           LinkPins(p.root, p.input, 0, saw, 0);
           LinkPins(p.root, saw, 0, delay, 0);
           return delay;
         });
       }},
      {"stream code with a table and a loop",
       [] { return MonoGraph([](Parts& p) { return StreamCodeOfTheInput(p, kTableAndLoopCode); }); }},
      {"poly section with envelopes", [] { return BuildSynthPatch(PatchStage::PolyEnvelope); }},
      {"host input of special values straight to the output",
       [] { return MonoGraph([](Parts& p) { return p.input; }); }, true},
      {"saw on special frequencies",
       [] {
         return MonoGraph([](Parts& p) {
           CInst* saw = AddComponent(p.root, kSawId);
           LinkPins(p.root, p.input, 0, saw, 0);
           return saw;
         });
       },
       true},
      {"saw and its low-pass on separate channels", SawAndItsFilter},
      {"saw added to the host's buffers", [] { return BuildSynthPatch(PatchStage::Oscillator); }, false, true},
      // The saw's frequency stays in its slot through the blocks without input.
      {"saw and its low-pass with blocks that bring no host input", SawAndItsFilter, false, false, true},
      // A route reads the second channel's slot each sample; nothing reads the third.
      {"saw on one output, the host's second input straight to the other",
       [] {
         return MonoGraph([](Parts& p) {
           CInst* saw = AddComponent(p.root, kSawId);
           LinkPins(p.root, p.input, 0, saw, 0);
           p.right = p.input;
           p.rightPin = 1;
           return saw;
         });
       }},
      // Nothing reads the second and third channels: they reach their slots by the block's end.
      {"saw with blocks that bring no host input", [] { return BuildSynthPatch(PatchStage::Oscillator); }, false,
       false, true},
      // The loop's tail moves one or two routes from the output's register on its own,
      // more of them one by one.
      {"saw to one of the host's two outputs", [] { return BuildSynthPatch(PatchStage::Oscillator); }, false, false,
       false, 1},
      // Voices start, end and are stolen inside the blocks, so that voice processes
      // come and go between the calls of one block; the saw's frequency also moves
      // with the host's first input inside the blocks.
      {"enveloped voices starting and ending inside the blocks",
       [] { return BuildSynthPatch(PatchStage::PolyEnvelope, 0); }, false, false, false, kOutputChannels, true},
      {"voices whose frequency moves inside the blocks while notes come and go",
       [] { return BuildSynthPatch(PatchStage::PolyModulated, 0); }, false, false, false, kOutputChannels, true},
      // A hop end point calls the voices' code only while the section's count is above 0,
      // which runs without voices do not reach.
      {"voices collected by a hop end point while notes come and go",
       [] { return BuildSynthPatch(PatchStage::PolyEnvelope, 0, 0, kHopEndPointId); }, false, false, false,
       kOutputChannels, true},
      {"voices summed into user's code that reads the data block through rdx", PolyWithABlockReader, false, false,
       false, kOutputChannels, true},
      {"64 voices of moving frequency while notes come and go",
       [] { return BuildSynthPatch(PatchStage::PolyModulated, 0, 64); }, false, false, false, kOutputChannels, true},
      {"user's code reading the host input's index in memory", HostIndexReader},
      // The voices' coefficients are worked out again only when cutoff or Q differ from
      // those of the last update: here they change now and then, in some blocks more
      // than once, while notes come and go.
      {"voices whose cutoff and Q move while notes come and go",
       [] { return BuildSynthPatch(PatchStage::PolyEnvelope, 0); }, false, false, false, kOutputChannels, true, true},
      {"saw to three host outputs",
       [] {
         return MonoGraph(
             [](Parts& p) {
               CInst* saw = AddComponent(p.root, kSawId);
               LinkPins(p.root, p.input, 0, saw, 0);
               return saw;
             },
             3);
       },
       false, false, false, 3},
      {"user's code that takes a comparison's flags after a table read",
       [] { return MonoGraph([](Parts& p) { return StreamCodeOfTheInput(p, kFlagsAcrossATableReadCode); }); }},
  };
}

class SoundOptimiser : public ::testing::TestWithParam<size_t> {
 protected:
  void TearDown() override { SetSoundCodeOptimiser(true); }
};

TEST_P(SoundOptimiser, RendersTheSameSamplesBitForBit) {
  const Case c = Cases()[GetParam()];
  SetSoundCodeOptimiser(false);
  Render plain(c.make(), c.specialInputs, c.adding, c.gaps, c.routes, c.notes, c.moving);
  SetSoundCodeOptimiser(true);
  Render optimised(c.make(), c.specialInputs, c.adding, c.gaps, c.routes, c.notes, c.moving);
  ASSERT_TRUE(IsSoundCodeOptimiserOn()) << "QM_SOUND_OPTIMISER turns the optimiser off";
  EXPECT_NE(CodeOf(*plain.engine), CodeOf(*optimised.engine)) << c.name << ": the optimiser left the code as it was";
  // The main process runs its samples in its own loop with the optimiser on only.
  auto* plainOutput = dynamic_cast<CInstStreamVstOutput*>(plain.engine->GetVstOutput());
  auto* output = dynamic_cast<CInstStreamVstOutput*>(optimised.engine->GetVstOutput());
  ASSERT_TRUE(plainOutput && output);
  EXPECT_EQ(plainOutput->GetMainLoopEntry(), -1) << c.name;
  EXPECT_GT(output->GetMainLoopEntry(), 0) << c.name << ": no sample loop";
  const std::vector<float> want = plain.Run(), got = optimised.Run();
  ASSERT_EQ(want.size(), got.size());
  float peak = 0;
  for (float v : want) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.0f) << c.name << ": the case makes no sound";
  if (c.notes) {
    ASSERT_TRUE(optimised.player);
    EXPECT_LT(optimised.player->fewest + 2, optimised.player->most) << c.name << ": voice processes did not come and go";
    EXPECT_GT(optimised.player->keptWaves, 0) << c.name << ": the voice code kept no wave";
    EXPECT_GT(optimised.player->heldUpdates, 0) << c.name << ": the voice code held no update";
  }
  const size_t first = FirstDifference(want, got);
  EXPECT_EQ(first, want.size()) << c.name << ": first differing sample " << first;
}

INSTANTIATE_TEST_SUITE_P(Schematics, SoundOptimiser, ::testing::Range<size_t>(0, Cases().size()));

// Blocks of the saw patch run straight through the entry routine with `code` (its
// sample loop at `loopEntry`, or none), the host input handed its buffers as the
// engine hands them; the first output channel's samples.
std::vector<float> RunBlocks(CSynth& engine, const CExecutableBuffer& code, int loopEntry) {
  auto* input = dynamic_cast<CInstStreamVstInput*>(engine.GetVstInput());
  auto* output = dynamic_cast<CInstStreamVstOutput*>(engine.GetVstOutput());
  std::vector<float> in[kInputChannels], out(kBlock), all;
  for (auto& c : in) c.assign(kBlock, 0.0f);
  float* inputs[kInputChannels];
  for (int c = 0; c < kInputChannels; ++c) inputs[c] = in[c].data();
  BYTE* block = output->GetSoundProcess()->GetData();
  const CGeneratedRoute route{reinterpret_cast<const float*>(block + output->GetInput(0)->R2L_GetOffset(engine.NextStamp())),
                              out.data()};
  for (int b = 0; b < 20; ++b) {
    for (int n = 0; n < kBlock; ++n) {
      in[0][(size_t)n] = 0.002f + 0.0005f * (float)((b * kBlock + n) / 131 % 20);
      in[1][(size_t)n] = 0.08f;
      in[2][(size_t)n] = 0.7f;
    }
    input->SetInputBuffers(inputs, 0, kBlock);
    CGeneratedRun run;
    run.code = code.Data();
    run.counter = (uint32_t)(b * kBlock);
    run.dataBlock = block;
    run.count = kBlock;
    run.routes = &route;
    run.routeCount = 1;
    run.loop = loopEntry > 0 ? code.Data() + loopEntry : nullptr;
    RunGeneratedSamples(run);
    all.insert(all.end(), out.begin(), out.end());
  }
  return all;
}

// The sample loop counts on the host input's channel table as the build found it: a run
// whose table holds another channel count or other slots is declined before its first
// sample and goes through the per-sample code, so the samples come out as without the
// loop. (Written for the other layout, the loop would read the saw's frequency from
// another channel.)
TEST(SoundOptimiserLoop, ARunWhoseHostInputHoldsAnotherLayoutSoundsAsWithoutTheLoop) {
  if (kBuildTarget != kTargetX64) GTEST_SKIP() << "the optimiser works on 64-bit code only";
  struct Row {
    const char* name;
    std::vector<size_t> channels;  // the build's slots the layout lists, by channel
  };
  const Row rows[] = {
      {"the layout the table holds", {0, 1, 2}},
      {"the first two channels' slots swapped", {1, 0, 2}},
      {"one channel fewer", {0, 1}},
      {"no channel", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetSoundCodeOptimiser(false);
    std::unique_ptr<CSynth> looped = BuildSynthPatch(PatchStage::Oscillator), plain = BuildSynthPatch(PatchStage::Oscillator);
    SetSoundCodeOptimiser(true);
    auto* input = dynamic_cast<CInstStreamVstInput*>(looped->GetVstInput());
    auto* output = dynamic_cast<CInstStreamVstOutput*>(looped->GetVstOutput());
    ASSERT_TRUE(input && output);
    int32_t slots[CInstStreamVstInput::kMaxChannels];
    ASSERT_EQ(input->PlaceChannels(slots), kInputChannels);
    CHostInputLayout layout;
    for (size_t c : row.channels) layout.offsets.push_back(slots[c]);
    std::vector<BYTE> optimised;
    int loopEntry = -1;
    ASSERT_TRUE(OptimiseSoundCode(output->GetMainBuffer().Data(), (int)output->GetMainBuffer().Size(),
                                  kSoundCodeProcess, optimised, &loopEntry, &layout));
    ASSERT_GT(loopEntry, 0);
    CExecutableBuffer code;
    ASSERT_TRUE(code.Assign(optimised.data(), optimised.size()));
    auto* plainOutput = dynamic_cast<CInstStreamVstOutput*>(plain->GetVstOutput());
    const std::vector<float> want = RunBlocks(*plain, plainOutput->GetMainBuffer(), -1);
    const std::vector<float> got = RunBlocks(*looped, code, loopEntry);
    EXPECT_EQ(0, std::memcmp(want.data(), got.data(), want.size() * sizeof(float)));
  }
  SetSoundCodeOptimiser(true);
}

// Two table reads of the sine, one after the other: the first names the table, whose
// address the build lists, the second gives the same address as a number, which no
// list holds. The optimiser loads the table's address for the second gather only when
// it differs from the first's.
std::string TwoReadsOfOneTable() {
  const auto lanes = [](const char* into) {
    std::string text;
    for (int k = 0; k < 4; ++k)
      text += "mov eax,idx[" + std::to_string(k) + "];fld [rcx+rax*4];fstp " + into + "[" + std::to_string(k) + "];";
    return text;
  };
  const uint64_t sine = (uint64_t)(uintptr_t)GetWaveTableAddress("sine");
  return "streamin in0;streamout out0;float fSIZE=16384;int idx=0;float got=0;float more=0;"
         "movaps xmm0,in0;mulps xmm0,fSIZE;cvttps2dq xmm0,xmm0;movaps idx,xmm0;"
         "push rcx;mov rcx,sine;" + lanes("got") + "pop rcx;" +
         "push rcx;mov rcx," + std::to_string(sine) + ";" + lanes("more") + "pop rcx;" +
         "movaps xmm2,got;addps xmm2,more;movaps out0,xmm2;";
}

// The optimiser's results are kept for the process: a second engine of a schematic
// runs no pass. The two engines' codes differ in their 64-bit addresses (each
// engine's own data, the host tempo's address in its playback values): the second
// takes the first's result with its own addresses put in, where the first's trial
// showed the optimiser carrying the addresses through. Where the optimiser compares
// a listed address with a number no list holds (two reads of one table), the trial
// fails: sharing is refused and the second engine gets a result of its own. Either
// way it sounds as with the optimiser off, bit for bit.
TEST(SoundOptimiserResults, ASecondEngineTakesTheKeptResultOrItsOwnWhereSharingIsRefused) {
  if (kBuildTarget != kTargetX64) GTEST_SKIP() << "the optimiser works on 64-bit code only";
  constexpr int kTempoId = 470;
  PrepareProcess();
  const std::string twoReads = TwoReadsOfOneTable();
  // A saw, or stream code of the host's first input, on the first output, and the
  // host's tempo on the second: the tempo stream reads its engine's value through an
  // address in the code.
  const auto withTempo = [](const char* code) {
    return [code] {
      return MonoGraph([code](Parts& p) {
        p.right = AddComponent(p.root, kTempoId);
        if (!code) {
          CInst* saw = AddComponent(p.root, kSawId);
          LinkPins(p.root, p.input, 0, saw, 0);
          return saw;
        }
        auto* stream = static_cast<CInstStreamCode*>(AddComponent(p.root, kAsmCodeId));
        stream->SetSourceText(CString(code));
        stream->Recompile();
        EXPECT_TRUE(stream->GetCode() && !stream->GetCode()->m_error) << "the code does not compile";
        LinkPins(p.root, p.input, 0, stream, 0);
        p.outPin = 1;  // the first output is the text
        return (CInst*)stream;
      });
    };
  };
  struct Row {
    const char* name;
    std::function<std::unique_ptr<CSynth>()> make;
    int shared;  // codes whose result the second engine takes from the first's (0: refused)
  };
  const Row rows[] = {
      {"saw", [] { return BuildSynthPatch(PatchStage::Oscillator); }, 1},
      // The main process's code and the poly section's.
      {"16-voice synthesiser", [] { return BuildSynthPatch(PatchStage::PolySynth); }, 2},
      {"saw and the host's tempo", withTempo(nullptr), 1},
      {"table reads of the host's input and the host's tempo", withTempo(kTableAndLoopCode), 1},
      {"two reads of one table, one by its name and one by its address, and the host's tempo",
       withTempo(twoReads.c_str()), 0},
  };
  // Every engine stays to the end, so that no later one takes a freed one's addresses
  // and with them its code.
  std::vector<std::unique_ptr<CSynth>> kept;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetSoundCodeOptimiser(false);
    Render plain(row.make());
    SetSoundCodeOptimiser(true);
    ASSERT_TRUE(IsSoundCodeOptimiserOn()) << "QM_SOUND_OPTIMISER turns the optimiser off";
    kept.push_back(row.make());
    CSynth& first = *kept.back();
    const int runs = GetSoundCodeOptimiseCount(), shares = GetSoundCodeShareCount();
    Render second(row.make());
    const int secondRuns = GetSoundCodeOptimiseCount() - runs, secondShares = GetSoundCodeShareCount() - shares;
    EXPECT_NE(CodeOf(*plain.engine), CodeOf(*second.engine)) << "the optimiser left the code as it was";
    EXPECT_NE(CodeOf(first), CodeOf(*second.engine)) << "the engines' codes hold the same addresses";
    // Both codes have a sample loop of their own, at the same place.
    auto* firstOutput = dynamic_cast<CInstStreamVstOutput*>(first.GetVstOutput());
    auto* output = dynamic_cast<CInstStreamVstOutput*>(second.engine->GetVstOutput());
    ASSERT_TRUE(firstOutput && output);
    EXPECT_GT(output->GetMainLoopEntry(), 0);
    EXPECT_EQ(output->GetMainLoopEntry(), firstOutput->GetMainLoopEntry());
    // Refused, the second engine's code goes through the passes on its own, once.
    EXPECT_EQ(secondRuns, row.shared > 0 ? 0 : 1) << "runs of the passes for the second engine";
    EXPECT_EQ(secondShares, row.shared);
    const std::vector<float> want = plain.Run(), got = second.Run();
    ASSERT_EQ(want.size(), got.size());
    float peak = 0;
    for (float v : want) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.0f) << "the case makes no sound";
    const size_t differing = FirstDifference(want, got);
    EXPECT_EQ(differing, want.size()) << "first differing sample " << differing;
    kept.push_back(std::move(second.engine));
  }
}

// A build of code that no kept result serves leaves it as it is while it holds the
// engine mutex; the passes run after the hold and their code replaces it between two
// blocks, where the audio thread would next take the mutex. The samples before, across
// and after the swaps are those of the optimiser left off, bit for bit.
class LaterOptimise : public ::testing::Test {
 protected:
  void TearDown() override {
    SetLaterOptimise(ELaterOptimise::kAfterTheHold);
    (void)RunAskedSoundCodeBuilds(1 << 20);
    SetKeepSameCode(true);
  }
  static int MainLoopEntry(CSynth& engine) {
    auto* output = dynamic_cast<CInstStreamVstOutput*>(engine.GetVstOutput());
    return output ? output->GetMainLoopEntry() : -2;
  }
};

TEST_F(LaterOptimise, NewCodeRunsAsItIsUntilItsOptimisedCodeReplacesItBetweenBlocks) {
  if (kBuildTarget != kTargetX64) GTEST_SKIP() << "the optimiser works on 64-bit code only";
  PrepareProcess();
  ASSERT_TRUE(IsSoundCodeOptimiserOn()) << "QM_SOUND_OPTIMISER turns the optimiser off";
  struct Row {
    const char* name;
    std::function<std::unique_ptr<CSynth>()> make;
    int codes;  // the builds that wait: the main process's and each poly section's
    bool notes;
  };
  const Row rows[] = {
      {"saw and its low-pass", SawAndItsFilter, 1, false},
      {"16-voice synthesiser", [] { return BuildSynthPatch(PatchStage::PolySynth); }, 2, false},
      // The voice code keeps its wave where the code as built saves registers.
      {"voices whose frequency moves while notes come and go",
       [] { return BuildSynthPatch(PatchStage::PolyModulated, 0); }, 2, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetSoundCodeOptimiser(false);
    Render plain(row.make(), false, false, false, kOutputChannels, row.notes);
    SetSoundCodeOptimiser(true);
    ForgetKeptSoundCode();
    SetLaterOptimise(ELaterOptimise::kWhenAsked);
    const int held = GetSoundCodeOptimiseCount(true), runs = GetSoundCodeOptimiseCount();
    Render later(row.make(), false, false, false, kOutputChannels, row.notes);
    EXPECT_EQ(GetSoundCodeOptimiseCount(), runs) << "the passes ran in the build";
    EXPECT_EQ(MainLoopEntry(*later.engine), -1) << "the code is not as built";
    int replaced = 0;
    later.afterBlock = [&](int block) {
      if (block == 10) replaced += RunAskedSoundCodeBuilds(1);
      if (block == 20) replaced += RunAskedSoundCodeBuilds(row.codes);
    };
    const std::vector<float> want = plain.Run(), got = later.Run();
    EXPECT_EQ(replaced, row.codes);
    EXPECT_GT(MainLoopEntry(*later.engine), 0) << "the optimised code has no sample loop";
    EXPECT_GT(GetSoundCodeOptimiseCount(), runs);
    EXPECT_EQ(GetSoundCodeOptimiseCount(true), held) << "the passes ran in the engine's hold";
    if (row.notes) {
      EXPECT_GT(later.player->keptWaves, 0) << "the optimised voice code kept no wave";
    }
    ASSERT_EQ(want.size(), got.size());
    const size_t differing = FirstDifference(want, got);
    EXPECT_EQ(differing, want.size()) << "first differing sample " << differing;
  }
}

// Out of the tests' hands, the passes run as the build lets the mutex go, before the
// call that built returns; a build that changed its code meanwhile or a buffer that
// went is left alone.
TEST_F(LaterOptimise, TheBuildsThreadOptimisesAfterTheHoldAndAStaleOrGoneBuildIsLeftAlone) {
  if (kBuildTarget != kTargetX64) GTEST_SKIP() << "the optimiser works on 64-bit code only";
  PrepareProcess();
  ForgetKeptSoundCode();
  const int held = GetSoundCodeOptimiseCount(true), runs = GetSoundCodeOptimiseCount();
  std::unique_ptr<CSynth> engine = BuildSynthPatch(PatchStage::PolySynth);
  EXPECT_GT(GetSoundCodeOptimiseCount(), runs);
  EXPECT_EQ(GetSoundCodeOptimiseCount(true), held) << "the passes ran in the engine's hold";
  EXPECT_GT(MainLoopEntry(*engine), 0) << "the optimised code is not in place";
  engine.reset();

  // Two builds before the passes: the first's two codes are stale.
  ForgetKeptSoundCode();
  SetLaterOptimise(ELaterOptimise::kWhenAsked);
  SetKeepSameCode(false);
  engine = BuildSynthPatch(PatchStage::PolySynth);
  engine->RebuildSound();
  EXPECT_EQ(RunAskedSoundCodeBuilds(4), 2);
  EXPECT_GT(MainLoopEntry(*engine), 0);
  // The engine goes before the passes: nothing is replaced, nothing freed is touched.
  ForgetKeptSoundCode();
  engine = BuildSynthPatch(PatchStage::PolySynth);
  engine.reset();
  EXPECT_EQ(RunAskedSoundCodeBuilds(2), 0);
}

// Code buffers take the size of their code: a module of a saw, then coefficients and a
// biquad after another, builds, runs and sounds with its code past the 500 000 bytes of
// the old fixed buffer.
TEST(CodeBuffers, CodeLargerThanTheOldFixedBufferBuildsAndSounds) {
  constexpr int kCoefsId = 41, kBiquadId = 40, kPairs = 1200;
  Render render(MonoGraph([](Parts& p) {
    CInst* last = AddComponent(p.root, kSawId);
    LinkPins(p.root, p.input, 0, last, 0);
    for (int n = 0; n < kPairs; ++n) {
      CInst* coefs = AddComponent(p.root, kCoefsId);
      CInst* biquad = AddComponent(p.root, kBiquadId);
      LinkPins(p.root, p.input, 1, coefs, 0);
      LinkPins(p.root, p.input, 2, coefs, 1);
      LinkPins(p.root, last, 0, biquad, 0);
      for (int c = 0; c < 5; ++c) LinkPins(p.root, coefs, c, biquad, c + 1);
      last = biquad;
    }
    return last;
  }));
  auto* output = dynamic_cast<CInstStreamVstOutput*>(render.engine->GetVstOutput());
  ASSERT_NE(output, nullptr);
  EXPECT_TRUE(output->IsCodeBuilt());
  EXPECT_GT(output->GetMainBuffer().Size(), 500000u);
  float* inputs[kInputChannels];
  float* outputs[kOutputChannels];
  for (int c = 0; c < kInputChannels; ++c) inputs[c] = render.in[c].data();
  for (int c = 0; c < kOutputChannels; ++c) outputs[c] = render.out[c].data();
  float peak = 0;
  // The filters in series delay the first sound by a few samples each.
  for (int b = 0; b < 40; ++b) {
    for (int n = 0; n < kBlock; ++n) {
      render.in[0][(size_t)n] = 0.01f;
      render.in[1][(size_t)n] = 0.2f;
      render.in[2][(size_t)n] = 0.7f;
    }
    render.engine->ProcessBlock(inputs, outputs, 0, kBlock, 1);
    for (float v : render.out[0]) peak = std::max(peak, std::fabs(v));
  }
  EXPECT_GT(peak, 0.0f);
}

// The sanitizers make a module of 10 000 components slow to load; there it is smaller
// (still several times deeper than a thread of 1 MB could nest without segments).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kLargeModule = 2000;
#else
constexpr int kLargeModule = 10000;
#endif

// The first sound of a chain module: the output's peak over at most 80 blocks, the saw
// heard once its first samples have passed the biquads in series.
float PeakOfChain(Render& render) {
  float* inputs[kInputChannels];
  float* outputs[kOutputChannels];
  for (int c = 0; c < kInputChannels; ++c) inputs[c] = render.in[c].data();
  for (int c = 0; c < kOutputChannels; ++c) outputs[c] = render.out[c].data();
  for (int n = 0; n < kBlock; ++n) {
    render.in[0][(size_t)n] = 0.01f;
    render.in[1][(size_t)n] = 0.45f;
    render.in[2][(size_t)n] = 0.7f;
  }
  float peak = 0;
  for (int b = 0; b < 80 && peak < 0.1f; ++b) {
    render.engine->ProcessBlock(inputs, outputs, 0, kBlock, 1);
    for (float v : render.out[0]) peak = std::max(peak, std::fabs(v));
  }
  return peak;
}

// A module of 10 000 components, loaded as a plug-in loads its schematic: its code
// builds past the old fixed buffer, and the saw is heard once its first samples have
// passed the biquads in series (about 8 000 samples at this cutoff).
TEST(CodeBuffers, ModuleOfTenThousandComponentsLoadsCompilesAndSounds) {
  Render render(InstantiateSchematicEntry(BuildChainSchematicEntry(kLargeModule)));
  auto* output = dynamic_cast<CInstStreamVstOutput*>(render.engine->GetVstOutput());
  ASSERT_NE(output, nullptr);
  EXPECT_TRUE(output->IsCodeBuilt());
  if (kLargeModule == 10000) {
    EXPECT_GT(output->GetMainBuffer().Size(), 500000u);
  }
  EXPECT_GT(PeakOfChain(render), 0.1f);
}

// A host may load a plug-in on a thread with a small stack: the walks through the
// chain (types, offsets, code, data), which nest once per component, go on on stack
// segments of their own once they have used their share of the thread's stack. The
// same module on a thread of 1 MB loads, sounds and goes away (it needs several
// megabytes of nesting).
TEST(CodeBuffers, LongChainLoadsSoundsAndGoesOnAThreadWithASmallStack) {
  const std::vector<BYTE> entry = BuildChainSchematicEntry(kLargeModule);
  bool built = false;
  float peak = 0;
  ASSERT_TRUE(qm::test::RunWithStackOf(size_t{1} << 20, [&] {
    Render render(InstantiateSchematicEntry(entry));
    auto* output = dynamic_cast<CInstStreamVstOutput*>(render.engine->GetVstOutput());
    built = output && output->IsCodeBuilt();
    peak = PeakOfChain(render);
  }));
  EXPECT_TRUE(built);
  EXPECT_GT(peak, 0.1f);
}

// ---- the random differential ----
//
// Seeded schematics hold code components of random user assembly, drawn from a small
// grammar of instructions that are safe to run as they are: SSE work on xmm0-xmm7 and
// the code's own variables, writes and reads of the general registers that the
// optimiser's rewrites reason about (each read after a write of the same code), push and
// pop pairs, reads of rbp and of the data block's header through rdx, table reads per
// lane, short branches and loops, comparisons whose flags a jump takes after work that
// changes none. Stores reach only the code's own variables and its output; a register
// is read only after the code wrote it (ebx and esi also after the code ahead of a poly
// end point wrote them, ecx as the sample counter), so no value that another engine's
// addresses decide reaches a sample. Each case renders with the optimiser on
// and off, with notes coming and going, runs of one sample and of whole blocks, and the
// transport playing or stopped: the samples must be the same bit for bit.
// QM_OPTIMISER_FUZZ_CASES asks for more seeds (QM_OPTIMISER_FUZZ_FIRST for the first).

// A small generator whose numbers are the same on every platform.
class CFuzzRandom {
 public:
  explicit CFuzzRandom(uint64_t seed) : m_state(seed) {
    // Neighbouring seeds start far apart.
    m_state = ((uint64_t)Next() << 32 | Next()) ^ 0x632BE59BD9B4E019ull;
  }
  uint32_t Next() {
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return (uint32_t)((z ^ (z >> 31)) >> 16);
  }
  int Below(int n) { return (int)(Next() % (uint32_t)n); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[(size_t)Below((int)N)];
  }

 private:
  uint64_t m_state;
};

// Where a code component stands: in the main process (ahead of a poly section's end
// point or after it) or in the voices.
enum class EPlace { Main, Voice };

// One code component's random text.
class CUserCodeWriter {
 public:
  // `given`: the general registers that hold numbers at the code's start (those that the
  // code ahead of a poly end point leaves for the code after it).
  // `lean`: the code names no general register but eax and rcx (nor rbp), so that the
  // sample loop may drop the end points' saves around the voices' call.
  CUserCodeWriter(CFuzzRandom& random, EPlace place, unsigned given = 0, bool lean = false)
      : m_random(random), m_place(place), m_gp(given), m_lean(lean) {
    // The general registers a code may write as it likes: in the main process the
    // templates keep none of them across components; in the voices rbx, rcx and rdi are
    // the voice loop's (pairs of push and pop only).
    m_free = m_lean ? Bits({kEax}) : m_place == EPlace::Main ? Bits({kEax, kEbx, kEsi, kEdi}) : Bits({kEax, kEsi, kEdx});
  }

  // The registers whose numbers a code written with `handOver` leaves at its end.
  static unsigned Handed() { return Bits({kEbx, kEsi}); }
  // `early`: its statements in the stage that the main process's build walks first
  // ("stage1;"), with the poly end points, whose code comes with the first walk that
  // reaches them; the code's default stage ("stage2;") comes after them.
  std::string Write(bool handOver = false, bool early = false) {
    m_text = "streamin in0;streamin in1;streamout out0;float a=0.25;float b=-1.5;float c=0;float got=0;"
             "int idx=0;int mask=16383;float fSIZE=16384;";
    if (early) m_text += "stage1;";
    const int statements = 3 + m_random.Below(14);
    for (int s = 0; s < statements; ++s) Statement(2);
    // The output: something written, or the first input.
    if (m_xmm == 0) Put("movaps xmm0,in0");
    Put("movaps out0," + Xmm(AnyWritten()));
    if (handOver) {
      for (const int r : {kEbx, kEsi})
        if (!(m_gp & (1u << r))) Put("mov " + R32(r) + "," + Imm());
      m_gp |= Bits({kEbx, kEsi});
    }
    return m_text;
  }

 private:
  enum { kEax, kEbx, kEcx, kEdx, kEsi, kEdi, kGeneral };
  static unsigned Bits(std::initializer_list<int> regs) {
    unsigned bits = 0;
    for (int r : regs) bits |= 1u << r;
    return bits;
  }
  static std::string R32(int r) {
    static const char* const kNames[] = {"eax", "ebx", "ecx", "edx", "esi", "edi"};
    return kNames[r];
  }
  static std::string R64(int r) {
    static const char* const kNames[] = {"rax", "rbx", "rcx", "rdx", "rsi", "rdi"};
    return kNames[r];
  }
  static std::string Xmm(int r) { return "xmm" + std::to_string(r); }
  void Put(const std::string& line) { m_text += line + ";"; }
  int RegOf(unsigned bits) {
    int n = 0;
    for (unsigned b = bits; b; b &= b - 1) ++n;
    int k = m_random.Below(n);
    for (int r = 0; r < 32; ++r)
      if ((bits >> r & 1) && k-- == 0) return r;
    return 0;
  }
  int AnyWritten() { return RegOf(m_xmm); }
  int AnyXmm() { return m_random.Below(8); }
  std::string Var() {
    static const char* const kVars[] = {"in0", "in1", "a", "b", "c", "got"};
    return m_random.Pick(kVars);
  }
  std::string OwnVar() {
    static const char* const kVars[] = {"c", "got", "out0"};
    return m_random.Pick(kVars);
  }
  std::string Lane() { return "[" + std::to_string(m_random.Below(4)) + "]"; }
  std::string Imm() {
    static const int kValues[] = {0, 1, 2, 3, 7, 100, -1, -5, 16383, 65536};
    return std::to_string(m_random.Pick(kValues));
  }
  // A general register the code may write now, and one it wrote that holds a number.
  int Writable() { return RegOf(m_free); }
  bool HaveNumber() const { return (m_gp & m_free) != 0; }
  int Number() { return RegOf(m_gp & m_free); }
  // The source of an SSE operation: a written register or a variable.
  std::string Source() { return m_random.Chance(50) ? Xmm(AnyWritten()) : Var(); }

  void Statement(int depth) {
    if (m_xmm == 0) {
      const int r = AnyXmm();
      Put(m_random.Chance(80) ? "movaps " + Xmm(r) + "," + Var() : "xorps " + Xmm(r) + "," + Xmm(r));
      m_xmm |= 1u << r;
      return;
    }
    int kind = m_random.Below(30);
    // Lean, no pairs but of rax and rcx, no reads of rbp or rdx, no rdx written unnamed.
    if (m_lean && ((kind >= 18 && kind <= 20) || kind == 24 || kind == 26 || kind == 27)) kind = m_random.Below(18);
    // Between a comparison and the jump on its flags, only what changes no flag.
    static const int kNeutral[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 14, 21, 22, 25};
    if (m_neutral) kind = m_random.Pick(kNeutral);
    switch (kind) {
      case 0:
      case 1: {  // a load
        const int r = AnyXmm();
        Put((m_random.Chance(80) ? "movaps " : "movups ") + Xmm(r) + "," + Var());
        m_xmm |= 1u << r;
        return;
      }
      case 2:
      case 3: {  // packed arithmetic
        static const char* const kOps[] = {"addps", "subps", "mulps", "minps", "maxps", "andps", "orps",
                                           "xorps", "divps", "unpcklps", "paddd", "pand", "cmpltps"};
        Put(std::string(m_random.Pick(kOps)) + " " + Xmm(AnyWritten()) + "," + Source());
        return;
      }
      case 4: {  // a whole write from another register or a variable
        static const char* const kOps[] = {"movaps", "sqrtps", "cvttps2dq", "cvtdq2ps", "rcpps"};
        const int r = AnyXmm();
        Put(std::string(m_random.Pick(kOps)) + " " + Xmm(r) + "," + Source());
        m_xmm |= 1u << r;
        return;
      }
      case 5: {  // a copy and its shuffle
        const int from = AnyWritten(), to = AnyXmm();
        Put("movaps " + Xmm(to) + "," + Xmm(from));
        if (m_random.Chance(70))
          Put("shufps " + Xmm(to) + "," + Xmm(to) + "," + std::to_string(m_random.Below(256)));
        else
          Put("movhlps " + Xmm(to) + "," + Xmm(to));
        m_xmm |= 1u << to;
        return;
      }
      case 6:
      case 7: {  // a store to the code's own variables, and perhaps a read of it back
        const std::string var = OwnVar();
        Put("movaps " + var + "," + Xmm(AnyWritten()));
        if (m_random.Chance(50)) {
          const int r = AnyXmm();
          Put("movaps " + Xmm(r) + "," + var);
          m_xmm |= 1u << r;
        }
        return;
      }
      case 28:
      case 29: {  // a comparison's flags taken after what changes none, across a label
        if (depth == 0 || !HaveNumber() || m_neutral) return Statement(depth);
        static const char* const kJumps[] = {"jz", "jnz", "jl", "jge", "jg", "jle", "jc", "jnc", "js", "jo"};
        Put("cmp " + R32(Number()) + "," + Imm());
        m_neutral = true;
        const unsigned xmm = m_xmm, gp = m_gp;
        const std::string over = "over" + std::to_string(m_labels++), after = "after" + std::to_string(m_labels++);
        const bool label = m_random.Chance(60);
        if (label) Put(std::string(m_random.Pick(kJumps)) + " " + over);
        // Long enough, in the voices, for a block that the branch skips on most samples.
        for (int s = 1 + m_random.Below(label ? 9 : 4); s > 0; --s) Statement(depth - 1);
        if (label) {
          m_text += over + ":";
          m_xmm &= xmm;
          m_gp &= gp;
          for (int s = m_random.Below(3); s > 0; --s) Statement(depth - 1);
        }
        m_neutral = false;
        Put(std::string(m_random.Pick(kJumps)) + " " + after);
        const int t = AnyWritten();
        Put("addps " + Xmm(t) + "," + Xmm(t));
        m_text += after + ":";
        return;
      }
      case 8:
      case 9: {  // a general register written
        const int r = Writable();
        switch (m_random.Below(4)) {
          case 0:
            Put("mov " + R32(r) + "," + Lane().insert(0, Var()));
            break;
          case 1:
            if (HaveNumber()) {
              Put("mov " + R32(r) + "," + R32(Number()));
              break;
            }
            [[fallthrough]];
          default:
            Put("mov " + R32(r) + "," + Imm());
        }
        m_gp |= 1u << r;
        return;
      }
      case 10: {  // general arithmetic
        if (!HaveNumber()) return Statement(depth);
        const int r = Number();
        static const char* const kOps[] = {"add", "sub", "xor", "and", "or"};
        switch (m_random.Below(4)) {
          case 0:
            Put(std::string(m_random.Pick(kOps)) + " " + R32(r) + "," + R32(Number()));
            break;
          case 1:
            Put(std::string(m_random.Chance(50) ? "inc " : "dec ") + R32(r));
            break;
          case 2:
            Put("imul " + R32(r) + "," + R32(Number()) + ",3");
            break;
          default:
            Put(std::string(m_random.Pick(kOps)) + " " + R32(r) + "," + Imm());
        }
        return;
      }
      case 11: {  // a number into lanes, or lanes into a number, or a number stored
        if (!HaveNumber()) return Statement(depth);
        const int r = AnyWritten();
        switch (m_random.Below(4)) {
          case 0:
            Put("cvtsi2ss " + Xmm(r) + "," + R32(Number()));
            Put("shufps " + Xmm(r) + "," + Xmm(r) + ",0");
            break;
          case 1:
            Put("movd " + Xmm(r) + "," + R32(Number()));
            break;
          case 2: {
            const int g = Writable();
            Put((m_random.Chance(50) ? "cvttss2si " : "movd ") + R32(g) + "," + Xmm(r));
            m_gp |= 1u << g;
            break;
          }
          default:
            Put("mov " + OwnVar() + Lane() + "," + R32(Number()));
        }
        return;
      }
      case 12:
      case 13: {  // a pair of push and pop around writes of the register
        if (depth == 0) return Statement(depth);
        const int r = m_lean ? (m_random.Chance(50) ? kEax : kEcx) : m_random.Below(kGeneral);
        const unsigned free = m_free, gp = m_gp;
        Put("push " + R64(r));
        m_free |= 1u << r;
        Put("mov " + R32(r) + "," + Imm());
        m_gp |= 1u << r;
        for (int s = m_random.Below(3); s > 0; --s) Statement(depth - 1);
        Put("pop " + R64(r));
        m_free = free;
        // The register holds what it held before the push: a number only where it did.
        m_gp = (m_gp & ~(1u << r)) | (gp & (1u << r));
        return;
      }
      case 14: {  // a table read per lane, as the built-in tables' readers write it
        const int r = AnyXmm();
        Put("movaps " + Xmm(r) + ",in0");
        Put("mulps " + Xmm(r) + ",fSIZE");
        Put("cvttps2dq " + Xmm(r) + "," + Xmm(r));
        Put("pand " + Xmm(r) + ",mask");
        // The flags of a comparison before the table read, which changes none, taken
        // after it.
        const bool flags = !m_neutral && depth > 0 && HaveNumber() && m_random.Chance(30);
        if (flags) Put("cmp " + R32(Number()) + "," + Imm());
        Put("movaps idx," + Xmm(r));
        m_xmm |= 1u << r;
        if (m_random.Chance(30)) Put("movaps got," + Xmm(r));  // a store the gather overwrites
        Put("push rcx;mov rcx,sine");
        for (int k = 0; k < 4; ++k)
          Put("mov eax,idx[" + std::to_string(k) + "];fld [rcx+rax*4];fstp got[" + std::to_string(k) + "]");
        Put("pop rcx");
        if (m_free & (1u << kEax)) m_gp |= 1u << kEax;
        if (flags) {
          static const char* const kJumps[] = {"jz", "jnz", "jl", "jge", "jg", "jle", "jc", "jnc", "js", "jo"};
          const std::string label = "skip" + std::to_string(m_labels++);
          Put(std::string(m_random.Pick(kJumps)) + " " + label);
          const int t = AnyWritten();
          Put("addps " + Xmm(t) + "," + Xmm(t));
          m_text += label + ":";
        }
        if (m_random.Chance(60)) {
          const int t = AnyXmm();
          Put("movaps " + Xmm(t) + ",got");
          m_xmm |= 1u << t;
        }
        return;
      }
      case 15: {  // a forward branch over a few statements
        if (depth == 0 || !HaveNumber()) return Statement(depth);
        const std::string label = "skip" + std::to_string(m_labels++);
        static const char* const kJumps[] = {"jz", "jnz", "jl", "jge", "jg", "jle"};
        Put("cmp " + R32(Number()) + "," + Imm());
        Put(std::string(m_random.Pick(kJumps)) + " " + label);
        const unsigned xmm = m_xmm, gp = m_gp;
        for (int s = 1 + m_random.Below(3); s > 0; --s) Statement(depth - 1);
        m_text += label + ":";
        // What only the way through wrote is not written on the way round.
        m_xmm &= xmm;
        m_gp &= gp;
        return;
      }
      case 16: {  // a short counted loop
        if (depth == 0) return Statement(depth);
        const int counter = Writable();
        const std::string label = "again" + std::to_string(m_labels++);
        Put("mov " + R32(counter) + "," + std::to_string(1 + m_random.Below(3)));
        m_text += label + ":";
        const unsigned free = m_free;
        m_free &= ~(1u << counter);
        const int body = 1 + m_random.Below(3);
        for (int s = 0; s < body; ++s) {
          // Only SSE work inside: the counter stays the loop's.
          const int r = AnyWritten();
          Put("addps " + Xmm(r) + "," + Source());
        }
        m_free = free;
        Put("dec " + R32(counter));
        Put("jnz " + label);
        m_gp |= 1u << counter;
        return;
      }
      case 17: {  // a conditional move
        if (!HaveNumber()) return Statement(depth);
        const int a = Number();
        static const char* const kMoves[] = {"cmovl", "cmovge", "cmovz", "cmovnz"};
        const int to = Writable();
        if (!(m_gp & (1u << to))) return Statement(depth);
        Put("cmp " + R32(a) + "," + Imm());
        Put(std::string(m_random.Pick(kMoves)) + " " + R32(to) + "," + R32(Number()));
        return;
      }
      case 18: {  // rbp read: the block's header through another register, in the main process
        const int r = Writable();
        Put("mov " + R64(r) + ",rbp");
        m_gp &= ~(1u << r);  // an address: no number for the samples
        if (m_place == EPlace::Main) {
          const int x = AnyXmm();
          Put("movaps " + Xmm(x) + ",[" + R64(r) + "+" + std::to_string(kSamplePosOffset) + "]");
          m_xmm |= 1u << x;
        }
        return;
      }
      case 19: {  // the header through rdx, as every component of the main process is entered with it
        // (not inside a push and pop of rdx, where the code may write it)
        if (m_place != EPlace::Main || (m_free & (1u << kEdx))) return Statement(depth);
        const int x = AnyXmm();
        Put("movaps " + Xmm(x) + ",[rdx+" + std::to_string(kSamplePosOffset) + "]");
        m_xmm |= 1u << x;
        return;
      }
      case 20: {  // edx written in the main process, and the block back in rdx
        if (m_place != EPlace::Main) {
          const int r = Writable();
          Put("mov " + R32(r) + "," + Imm());
          m_gp |= 1u << r;
          return;
        }
        Put("mov edx," + Imm());
        if (HaveNumber()) Put("add edx," + R32(Number()));
        if (m_random.Chance(50)) {
          const int x = AnyWritten();
          Put("cvtsi2ss " + Xmm(x) + ",edx");
        }
        Put("mov rdx,rbp");
        return;
      }
      case 21: {  // a pair of push and pop that moves a number through the stack
        const int r = Writable();
        switch (m_random.Below(5)) {
          case 0:
            // into the code's own variable (eight bytes of it)
            Put("push " + (HaveNumber() ? R64(Number()) : Imm()) + ";pop " + OwnVar());
            return;
          case 1:
          case 2:
            Put("push " + Var() + ";pop " + R64(r));
            break;
          default:
            Put("push " + Imm() + ";pop " + R64(r));
        }
        m_gp |= 1u << r;
        return;
      }
      case 22: {  // a host input channel's value in every lane, or a lane of a variable
        const int r = AnyXmm();
        if (m_random.Chance(60)) {
          Put("movaps " + Xmm(r) + "," + (m_random.Chance(50) ? "in0" : "in1"));
          Put("shufps " + Xmm(r) + "," + Xmm(r) + "," + (m_random.Chance(70) ? "0" : std::to_string(m_random.Below(256))));
        } else {
          Put("movss " + Xmm(r) + "," + Var());
        }
        m_xmm |= 1u << r;
        if (m_random.Chance(30)) Put("movss " + OwnVar() + "," + Xmm(r));
        return;
      }
      case 23: {  // the sample counter, which every component is entered with in ecx
        const int r = Writable();
        Put("mov " + R32(r) + ",ecx");
        m_gp |= 1u << r;
        if (m_random.Chance(40)) Put("test " + R32(r) + ",ecx");
        return;
      }
      case 24: {  // rdx written unnamed: mul and cdq, with rdx saved around them
        if (!(m_free & (1u << kEax))) return Statement(depth);
        const unsigned gp = m_gp;
        Put("push rdx");
        Put("mov eax," + Imm());
        if (m_random.Chance(50)) {
          Put("cdq");
        } else {
          const int r = Writable();
          if (r != kEax && !(gp & (1u << r))) Put("mov " + R32(r) + "," + Imm());
          Put("mul " + R32(r == kEdx ? kEax : r));
          m_gp |= 1u << r;
        }
        Put("pop rdx");
        m_gp |= 1u << kEax;
        if (m_place == EPlace::Voice) m_gp &= ~(1u << kEdx);
        return;
      }
      case 25: {  // two numbers swapped
        if (!HaveNumber()) return Statement(depth);
        const int a = Number(), b = Writable();
        if (!(m_gp & (1u << b))) return Statement(depth);
        Put("xchg " + R32(a) + "," + R32(b));
        return;
      }
      default: {  // ebx written, with or without its use (the end points' count register)
        if (!(m_free & (1u << kEbx))) {
          // In the voices ebx counts the blocks still to run down to 0: 0 ends the loop
          // after this block, which the code as built does without fault.
          if (m_place == EPlace::Voice && m_random.Chance(40))
            Put(m_random.Chance(50) ? "xor ebx,ebx" : "mov ebx,0");
          else
            Put("push rbx;mov ebx," + Imm() + ";pop rbx");
          return;
        }
        Put("mov ebx," + Imm());
        m_gp |= 1u << kEbx;
        return;
      }
    }
  }

  CFuzzRandom& m_random;
  EPlace m_place;
  std::string m_text;
  unsigned m_gp = 0;    // the general registers that hold a number the code wrote
  unsigned m_xmm = 0;   // the xmm registers the code wrote
  bool m_lean;
  bool m_neutral = false;  // only what changes no flag (see the statements' kinds)
  unsigned m_free = 0;  // the general registers the code may write now
  int m_labels = 0;
};

// How a case runs: the cuts of its blocks, the transport, the host's buffers.
struct CFuzzRun {
  int cuts = 0;          // 0 whole blocks, 1 the note player's cuts, 2 many runs of one sample
  bool playing = false;  // the transport plays
  bool positionReader = false;  // with a position reader, so that every sample runs on its own
  bool gaps = false;            // every third block without the host's input buffers
  bool special = false;         // the first input carries special values
  bool adding = false;          // the routes add to the host's buffers
  int routes = kOutputChannels;
};

struct CFuzzCase {
  std::string text;  // what was built, for the report
  std::function<std::unique_ptr<CSynth>()> make;
  CFuzzRun run;
  bool poly = false;
};

CInstStreamCode* AddUserCode(CInstCustom* root, const std::string& text) {
  auto* code = static_cast<CInstStreamCode*>(AddComponent(root, kAsmCodeId));
  code->SetSourceText(CString(text.c_str()));
  code->Recompile();
  EXPECT_TRUE(code->GetCode() && !code->GetCode()->m_error) << "the code does not compile:\n" << text;
  return code;
}

// A case from its seed. The texts are written first, so that both engines get the same.
CFuzzCase MakeFuzzCase(uint64_t seed) {
  CFuzzRandom random(seed);
  CFuzzCase c;
  CFuzzRun& run = c.run;
  run.cuts = random.Below(3);
  run.playing = random.Chance(30);
  run.positionReader = run.playing && random.Chance(60);
  run.gaps = random.Chance(15);
  run.special = random.Chance(15);
  run.adding = random.Chance(15);
  run.routes = 1 + random.Below(kOutputChannels);
  c.poly = random.Chance(65);
  std::string& d = c.text;
  d = "seed " + std::to_string(seed) + (c.poly ? ", poly" : ", mono") + ", cuts " + std::to_string(run.cuts) +
      (run.playing ? ", playing" : "") + (run.positionReader ? " with a position reader" : "") +
      (run.gaps ? ", gaps" : "") + (run.special ? ", special inputs" : "") + (run.adding ? ", adding" : "") + ", routes " +
      std::to_string(run.routes) + "\n";
  if (!c.poly) {
    // host input -> [code] -> saw -> [code] [-> biquad] -> [code] -> output
    const bool first = random.Chance(60), saw = random.Chance(70), second = !first || random.Chance(60),
               filter = saw && random.Chance(30), third = random.Chance(40), delay = random.Chance(20);
    const int side = random.Below(kInputChannels);
    std::vector<std::string> texts;
    for (bool on : {first, second, third})
      texts.push_back(on ? CUserCodeWriter(random, EPlace::Main).Write(false, random.Chance(20)) : "");
    d += std::string("mono chain:") + (first ? " code A" : "") + (saw ? " saw" : "") + (second ? " code B" : "") +
         (filter ? " biquad" : "") + (delay ? " delay" : "") + (third ? " code C" : "") + "; second inputs from channel " +
         std::to_string(side) + "\n";
    for (size_t k = 0; k < texts.size(); ++k)
      if (!texts[k].empty()) d += std::string("code ") + (char)('A' + k) + ": " + texts[k] + "\n";
    c.make = [=] {
      return MonoGraph([=](Parts& p) {
        CInst* last = p.input;
        int pin = 0;
        auto code = [&](const std::string& text) {
          CInst* made = AddUserCode(p.root, text);
          LinkPins(p.root, last, pin, made, 0);
          LinkPins(p.root, p.input, side, made, 1);
          last = made;
          pin = 1;
        };
        // A component of the type after the last one, taking its first input from it.
        auto append = [&](int typeId) {
          CInst* made = AddComponent(p.root, typeId);
          LinkPins(p.root, last, pin, made, 0);
          last = made;
          pin = 0;
          return made;
        };
        if (first) code(texts[0]);
        if (saw) append(kSawId);
        if (second) code(texts[1]);
        if (filter) {
          constexpr int kCoefsId = 41, kBiquadId = 40;
          CInst* coefs = AddComponent(p.root, kCoefsId);
          LinkPins(p.root, p.input, 1, coefs, 0);
          LinkPins(p.root, p.input, 2, coefs, 1);
          CInst* biquad = append(kBiquadId);
          for (int n = 0; n < 5; ++n) LinkPins(p.root, coefs, n, biquad, n + 1);
        }
        if (delay) append(kDelayId);
        if (third) code(texts[2]);
        p.outPin = pin;
        return last;
      });
    };
    return c;
  }
  // notes -> section -> [voice code] -> saw -> [voice code] -> * envelope -> sum or hop
  //   -> main code after it; main code ahead of it (its first input, or through a bridge
  //   into the voices).
  const bool hop = random.Chance(35), envelope = random.Chance(70), modulated = random.Chance(40);
  const bool voiceFirst = random.Chance(35), voiceSecond = random.Chance(60);
  const bool ahead = random.Chance(80), aheadFirst = random.Chance(60), bridged = random.Chance(40);
  const bool after = ahead || random.Chance(60), aheadOut = ahead && random.Chance(50);
  const bool selective = ahead && random.Chance(40);
  std::vector<std::string> texts;
  texts.push_back(voiceFirst ? CUserCodeWriter(random, EPlace::Voice).Write() : "");
  texts.push_back(voiceSecond ? CUserCodeWriter(random, EPlace::Voice).Write() : "");
  // The code after the end point may read the numbers that the code ahead of it left in
  // ebx and esi: the end points keep both.
  const bool handOver = ahead && random.Chance(50);
  // Early, the code ahead of the end point comes before its call in the main process's
  // code where the build reaches it first (the first input of the code after it, the
  // host's first output, or the selective end point's selection).
  const bool early = random.Chance(75);
  // Lean, the main process's code leaves the end point's saves to the sample loop.
  const bool lean = !handOver && random.Chance(40);
  texts.push_back(ahead ? CUserCodeWriter(random, EPlace::Main, 0, lean).Write(handOver, early) : "");
  texts.push_back(after ? CUserCodeWriter(random, EPlace::Main, handOver ? CUserCodeWriter::Handed() : 0, lean).Write()
                        : "");
  const int notes = random.Below(4);
  // Few voices, so that notes steal them (0: the list's own 32).
  const int voiceCount = random.Chance(30) ? 1 + random.Below(6) : 0;
  d += std::string("poly: ") + (selective ? "selective end point, its selection from M" : hop ? "hop end point" : "sum") + (envelope ? ", envelope" : "") +
       (modulated ? ", modulated" : "") + (voiceFirst ? ", voice code V before the saw" : "") +
       (voiceSecond ? ", voice code W after it" : "") + (ahead ? ", main code M ahead of the end point" : "") +
       (ahead && aheadFirst ? " (first input of N)" : "") + (ahead && early ? " (early)" : "") + (ahead && bridged ? " (bridged into the voices)" : "") + (aheadOut ? " (to the first output)" : "") +
       (after ? ", main code N after the end point" : "") + (handOver ? " (ebx and esi from M)" : "") + (lean ? ", lean main code" : "") + ", held notes " + std::to_string(notes) + ", voices " + std::to_string(voiceCount) + "\n";
  const char* const names[] = {"V", "W", "M", "N"};
  for (size_t k = 0; k < texts.size(); ++k)
    if (!texts[k].empty()) d += std::string("code ") + names[k] + ": " + texts[k] + "\n";
  c.make = [=] {
    constexpr int kSelectiveEndPointId = 1177, kMonoToPolyId = 1167, kEnvelopeId = 481, kMulId = 20, kAddId = 15;
    HostEnds ends = NewHostEnds();
    std::unique_ptr<CSynth>& engine = ends.engine;
    CInstCustom* root = ends.root;
    CInstStreamVstInput* input = ends.input;
    CInstStreamVstOutput* output = ends.output;
    const PolyFront front = AddPolyFront(root, voiceCount);
    CInstMidiToNotes* midi = front.notes;
    CInst* section = front.section;
    CInst* aheadCode = ahead ? AddUserCode(root, texts[2]) : nullptr;
    if (aheadCode) {
      LinkPins(root, input, 0, aheadCode, 0);
      LinkPins(root, input, 1, aheadCode, 1);
    }
    CInst* bridge = AddComponent(root, kMonoToPolyId);
    if (aheadCode && bridged)
      LinkPins(root, aheadCode, 1, bridge, 0);
    else
      LinkPins(root, input, 0, bridge, 0);
    CInst* last = section;
    int pin = 0;
    if (modulated) {
      CInst* sum = AddComponent(root, kAddId);
      LinkPins(root, section, 0, sum, 0);
      LinkPins(root, bridge, 0, sum, 1);
      last = sum;
    }
    auto voiceCode = [&](const std::string& text) {
      CInst* made = AddUserCode(root, text);
      LinkPins(root, last, pin, made, 0);
      LinkPins(root, bridge, 0, made, 1);
      last = made;
      pin = 1;
    };
    if (voiceFirst) voiceCode(texts[0]);
    CInst* saw = AddComponent(root, kSawId);
    LinkPins(root, last, pin, saw, 0);
    last = saw;
    pin = 0;
    if (voiceSecond) voiceCode(texts[1]);
    if (envelope) {
      CInst* env = AddComponent(root, kEnvelopeId);
      CInst* shaped = AddComponent(root, kMulId);
      LinkPins(root, section, 0, env, 0);
      LinkPins(root, last, pin, shaped, 0);
      LinkPins(root, env, 0, shaped, 1);
      last = shaped;
      pin = 0;
    }
    CInst* end = AddComponent(root, selective ? kSelectiveEndPointId : hop ? kHopEndPointId : kPolyToMonoId);
    LinkPins(root, last, pin, end, 0);
    // The selective end point builds its selection's code right before its own.
    if (selective) LinkPins(root, aheadCode, 1, end, 1);
    last = end;
    pin = 0;
    if (after) {
      CInst* made = AddUserCode(root, texts[3]);
      // The main process's code follows the inputs in order: the code ahead of the end
      // point on the first input comes before the end point's call.
      CInst* other = aheadCode ? aheadCode : (CInst*)input;
      const int otherPin = 1;  // the code's first stream output, or the host's second channel
      if (aheadFirst) {
        LinkPins(root, end, 0, made, 1);
        LinkPins(root, other, otherPin, made, 0);
      } else {
        LinkPins(root, end, 0, made, 0);
        LinkPins(root, other, otherPin, made, 1);
      }
      last = made;
      pin = 1;
    }
    // The host output builds its inputs' code in order: the code ahead of the end point
    // on its first channel comes before the end point's call.
    for (int ch = 0; ch < kOutputChannels; ++ch)
      if (ch == 0 && aheadCode && aheadOut)
        LinkPins(root, aheadCode, 1, output, ch);
      else
        LinkPins(root, last, pin, output, ch);
    engine->RebuildSound();
    for (int k = 0; k < notes; ++k)
      midi->L2R_Midi(engine->NextStamp(), CMidiMessage::FromShortMessage(0x90, kPolyFirstNote + 3 * k, 100), 0);
    return std::move(ends.engine);
  };
  return c;
}

constexpr int kFuzzBlocks = 24;

// What the host reads from a case: the routes' samples, the host input's slots between
// blocks and the transport's frame position. `sounded` says whether an output carried a
// sample other than zero (the input's lanes are the test's own and say nothing of the sound).
std::vector<float> RenderFuzz(CSynth& engine, const CFuzzCase& c, bool* sounded = nullptr) {
  constexpr int kPpqPositionId = 467;
  const CFuzzRun& plan = c.run;
  if (plan.positionReader) AddComponent(engine.GetRootModule(), kPpqPositionId);
  if (plan.playing) {
    engine.GetPlaybackValues()->SetHostPlaying(true);
    engine.GetPlaybackValues()->SetHostPpqPosition(3.5);
    engine.GetPlayState()->SetPlaying(true);
  }
  CNotePlayer player(engine);
  std::vector<float> in[kInputChannels], out[kMostOutputs], all;
  float* inputs[kInputChannels];
  float* outputs[kMostOutputs];
  for (int ch = 0; ch < kInputChannels; ++ch) {
    in[ch].assign(kBlock, 0.0f);
    inputs[ch] = in[ch].data();
  }
  for (int ch = 0; ch < kMostOutputs; ++ch) {
    out[ch].assign(kBlock, 0.0f);
    outputs[ch] = ch < plan.routes ? out[ch].data() : nullptr;
  }
  for (int b = 0; b < kFuzzBlocks; ++b) {
    for (int n = 0; n < kBlock; ++n) {
      const int t = b * kBlock + n;
      in[0][(size_t)n] = plan.special ? kSpecialSamples[(size_t)t % std::size(kSpecialSamples)]
                                      : 0.002f + 0.01f * (float)((t / 97) % 50) / 50.0f;
      in[1][(size_t)n] = 0.05f + 0.01f * (float)((t / 53) % 7);
      in[2][(size_t)n] = 0.5f + 0.1f * (float)((t / 71) % 3);
    }
    float** blockInputs = plan.gaps && b % 3 == 2 ? nullptr : inputs;
    std::vector<int> cuts = {0, kBlock};
    if (plan.cuts == 1) cuts = player.Cuts(b);
    if (plan.cuts == 2) cuts = {0, 1, 2, 3 + b % 40, 4 + b % 40, 130, 131, 200 + b % 50, kBlock};
    if (plan.cuts == 0) player.AtCut(b, 1);
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
      if (k > 0) player.AtCut(b, (int)k);
      engine.ProcessBlock(blockInputs, outputs, cuts[k], cuts[k + 1] - cuts[k], plan.adding ? 0 : 1);
    }
    for (int ch = 0; ch < plan.routes; ++ch) {
      if (sounded && std::any_of(out[ch].begin(), out[ch].end(), [](float v) { return v != 0.0f; })) *sounded = true;
      all.insert(all.end(), out[ch].begin(), out[ch].end());
    }
    if (auto* input = dynamic_cast<CInstStreamVstInput*>(engine.GetVstInput())) {
      int32_t slots[CInstStreamVstInput::kMaxChannels];
      const BYTE* data = engine.GetMainSoundProcess()->GetData();
      for (int ch = 0, n = input->PlaceChannels(slots); ch < n; ++ch) {
        float lanes[4];
        std::memcpy(lanes, data + slots[ch], sizeof lanes);
        all.insert(all.end(), std::begin(lanes), std::end(lanes));
      }
    }
  }
  return all;
}

// The case being run, for a crash's report.
std::string g_fuzzCase;

extern "C" void ReportFuzzCrash(int signal) {
  const char head[] = "\ncrash in the random differential's case:\n";
  (void)!write(2, head, sizeof head - 1);
  (void)!write(2, g_fuzzCase.data(), g_fuzzCase.size());
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

int FuzzEnv(const char* name, int otherwise) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : otherwise;
}

class SoundOptimiserRandom : public ::testing::Test {
 protected:
  void TearDown() override { SetSoundCodeOptimiser(true); }
};

TEST_F(SoundOptimiserRandom, RandomUserCodeRendersTheSameSamplesBitForBit) {
  if (kBuildTarget != kTargetX64) GTEST_SKIP() << "the optimiser works on 64-bit code only";
  const int cases = FuzzEnv("QM_OPTIMISER_FUZZ_CASES", 48), first = FuzzEnv("QM_OPTIMISER_FUZZ_FIRST", 1);
  const bool verbose = FuzzEnv("QM_OPTIMISER_FUZZ_VERBOSE", 0) != 0;
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) std::signal(sig, ReportFuzzCrash);
  int rewritten = 0, looped = 0, failed = 0, sounding = 0;
  for (int k = 0; k < cases; ++k) {
    const uint64_t seed = (uint64_t)(first + k);
    const CFuzzCase c = MakeFuzzCase(seed);
    g_fuzzCase = c.text;
    if (verbose) std::fprintf(stderr, "%s", c.text.c_str());
    SetSoundCodeOptimiser(false);
    std::unique_ptr<CSynth> plain = c.make();
    SetSoundCodeOptimiser(true);
    std::unique_ptr<CSynth> optimised = c.make();
    ASSERT_TRUE(IsSoundCodeOptimiserOn()) << "QM_SOUND_OPTIMISER turns the optimiser off";
    if (CodeOf(*plain) != CodeOf(*optimised)) ++rewritten;
    if (FuzzEnv("QM_OPTIMISER_FUZZ_DUMP", 0)) {
      for (CSynth* e : {plain.get(), optimised.get()}) {
        auto* output = dynamic_cast<CInstStreamVstOutput*>(e->GetVstOutput());
        const BYTE* code = output->GetMainBuffer().Data();
        const int size = (int)output->GetMainBuffer().Size();
        std::fprintf(stderr, "---- main code (loop at %d)\n", output->GetMainLoopEntry());
        for (int at = 0; at < size;) {
          bool bad = false;
          const int was = at;
          CString text = DisassembleInstruction(code, size - 1, &at, &bad);
          std::fprintf(stderr, "%5d %s\n", was, text.GetString());
          if (bad || at <= was) break;
        }
      }
    }
    if (auto* output = dynamic_cast<CInstStreamVstOutput*>(optimised->GetVstOutput()))
      if (output->GetMainLoopEntry() > 0) ++looped;
    bool sounded = false;
    const std::vector<float> want = RenderFuzz(*plain, c, &sounded), got = RenderFuzz(*optimised, c);
    if (sounded) ++sounding;
    const size_t differing = FirstDifference(want, got);
    if (differing != want.size() || want.size() != got.size()) {
      ++failed;
      ADD_FAILURE() << "first differing value " << differing << " of " << want.size() << "\n" << c.text;
    }
  }
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) std::signal(sig, SIG_DFL);
  g_fuzzCase.clear();
  std::fprintf(stderr, "random differential: %d cases from seed %d, %d rewritten, %d with a sample loop, %d sounding, %d failed\n",
               cases, first, rewritten, looped, sounding, failed);
  // The grammar reaches the rewrites: most cases' code is not the code as built.
  EXPECT_GT(rewritten, cases / 2);
  // A differential of silence proves nothing: at least a third of the cases sound (about
  // three in five do), so a grammar that came to build only silent schematics fails here.
  EXPECT_GE(sounding * 3, cases) << sounding << " of " << cases << " cases sound";
}

}  // namespace
