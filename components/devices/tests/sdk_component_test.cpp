// The SDK component over real test modules: values of every kind both ways, the
// events the module hears, its state through detach, attach, save and load, a
// module that has gone missing, and damaged archives.
#include <gtest/gtest.h>

#include <cstring>

#include "components/devices/sdk/CInstSdk.h"
#include "components/devices/tests/SdkTestKit.h"
#include "components/green/logic/tests/LogicTestKit.h"
#include "drawing/GdiplusLibrary.h"
#include "engine/root/CPlaybackValues.h"
#include "platform/tests/LargestMalloc.h"

namespace qm::logictest {
namespace {

using qm::sdktest::Call;
using qm::sdktest::Recorder;

// Runs the SDK component against real test modules and compares what the module was told with what
// the component's outputs answer. The fixture embeds the modules in the process-wide list, AddSdk
// creates a component on one of them, and each call the module receives lands in the Recorder,
// whose onCall hook can look at the value during the call. Tests fire inputs, move the clock or
// detach the component, then check recorded codes and outputs. The later tests save records and
// read them back whole, without the module, or damaged.
constexpr int kBitmapSourceId = 947;

// Inputs and outputs of the values module.
enum : int {
  // Each value is a pin's index among the inputs and among the outputs, and also the code of the
  // event the module gets for that input, so the order must match the module's own pins.
  kString, kFloat, kInt, kBool, kPoint, kArea, kColour, kBitmap, kFloats, kInts, kPoints, kStrings, kTrigger
};

class BitmapSource : public CInst {
 public:
  BitmapSource(uint16_t id, CInstCustom* parent, const float* at) : CInst(id, parent, at) {}
  // Lends the bitmap and ignores both arguments; the source stays the owner, and the answer is
  // null until a test sets one.
  CPoolBitmap* R2L_GetBitmap(int, int) override { return bitmap.get(); }
  std::unique_ptr<CPoolBitmap> bitmap;
};

class SdkComponent : public LogicBench {
 protected:
  // The module list outlives each test, so whatever it still holds is dropped before the two
  // modules are embedded again.
  SdkComponent() {
    InstallSdkModuleLoader();
    Reset();
    CSdkModuleList::Instance().SetTempFolder(m_folder.Path().c_str());
    Embed(QM_SDK_VALUES_EMBEDDED, "values");
    Embed(QM_SDK_MEM, "mem");
    Recorder::Instance().Clear();
    qm::test::DefineType(kBitmapSourceId, {}, {CT_BITMAP});
  }
  // The bench goes before Reset, so that its components are destroyed while their module is still
  // loaded.
  ~SdkComponent() override {
    Recorder::Instance().Clear();
    m_bench.reset();
    Reset();
  }
  // Unloading alone keeps the embedded bytes, and a later Find would load the module again from
  // them; forgetting them is the second half.
  static void Reset() {
    UnloadSdkModules();
    CSdkModuleList::Instance().ForgetEmbeddedModules();
  }
  // The list stores a module under its file name with the extension, while Find takes the bare
  // name.
  static void Embed(const char* built, const char* name) {
    std::vector<BYTE> bytes = qm::test::ReadAll(built);
    CSdkModuleList::Instance().AddEmbeddedModule(CString(name) + kSdkModuleExtension, std::move(bytes));
  }
  // The module has to be set before the instance is created. The null state of size 0 makes a
  // fresh instance rather than a restored one.
  CInstSdk* AddSdk(const char* module) {
    auto* sdk = Make<CInstSdk>(700);
    CSdkModuleEntry* entry = CSdkModuleList::Instance().Find(module);
    EXPECT_NE(entry, nullptr);
    sdk->SetModule(entry);
    EXPECT_TRUE(sdk->CreateInstance(nullptr, 0));
    return sdk;
  }
  // The value the module read at its next event of `code`, interpreted while valid.
  template <class F>
  void OnRead(int code, F inspect) {
    // The hook copies the code and the inspector because it outlives this call. It runs inside the
    // module's call, the only time the value pointer may be read, and setting it replaces an
    // earlier hook.
    Recorder::Instance().onCall = [=](const Call& c, const void* value) {
      if (c.opcode == QMSDK_EVENT && c.code == code) inspect(value);
    };
  }
  void Run(uint32_t ms) {
    // Steps of 5 ms, so the module's 10 ms timer is served each time it falls due.
    for (uint32_t t = 0; t < ms; t += 5) {
      m_bench->clock.Advance(5);
      m_bench->loop.Pump();
    }
  }
  // Event codes in the order they arrived. Codes from 0 up are input indices; negative ones are
  // events of the component's life, such as -1 for the timer and -4 for host information.
  std::vector<int> Events() { return Recorder::Instance().Codes(QMSDK_EVENT); }

  qm::test::ScratchFolder m_folder{"qm-sdk"};
};

TEST_F(SdkComponent, AnUnlinkedColourReadsOpaqueBlack) {
  CInstSdk* sdk = AddSdk("values");
  uint32_t seen = 0;
  // A null value is turned into 0, so a missing value cannot pass for opaque black.
  OnRead(kColour, [&](const void* v) { seen = v ? *static_cast<const uint32_t*>(v) : 0; });
  sdk->L2R_TriggerId(sdk->NextStamp(), kColour);
  EXPECT_EQ(seen, 0xFF000000u);
  EXPECT_EQ(*sdk->R2L_GetColor(1, kColour), 0xFF000000u) << "the module sent what it read";
}

TEST_F(SdkComponent, ValuesOfEveryKindCrossBothWaysOncePerEvent) {
  CInstSdk* sdk = AddSdk("values");
  Source* source = AddSource();
  source->text = "text";
  source->f = 2.5f;
  source->i = -7;
  source->b = true;
  source->point = {1.5f, -2};
  source->area = {1, 2, 3, 4};
  source->colour = 0x80102030;
  source->floats = {1, 2, 3};
  source->ints = {4, 5};
  source->points = {{1, 2}, {3, 4}};
  source->strings = {"a", "bc"};
  const std::pair<int, int> links[] = {{kOutString, kString},   {kOutFloat, kFloat},   {kOutInt, kInt},
                                       {kOutBool, kBool},       {kOutPoint, kPoint},   {kOutArea, kArea},
                                       {kOutColour, kColour},   {kOutFloatArray, kFloats},
                                       {kOutIntArray, kInts},   {kOutPointArray, kPoints},
                                       {kOutStringArray, kStrings}, {kOutTrigger, kTrigger}};
  // A sink has 12 inputs: the trigger output goes to a second one.
  Sink* sinks[] = {AddSink(), AddSink()};
  for (const auto& [out, in] : links) {
    Link(source, out, sdk, in);
    // Splits the pin index over two sinks: kStrings, 11, goes to input 11 of the first, and
    // kTrigger, 12, to input 0 of the second.
    Link(sdk, in, sinks[in / 12], in % 12);
  }
  for (const auto& [out, in] : links) {
    SCOPED_TRACE(in);
    Sink* sink = sinks[in / 12];
    // Cleared before each firing, so the count and the first stamp belong to this event alone.
    sink->Clear();
    const int stamp = source->Fire(out);
    ASSERT_EQ(sink->Count(in % 12), 1) << "the output reaches its consumer at once";
    EXPECT_NE(sink->stamps[0], stamp) << "with a new stamp";
    // A trigger carries no value to pull, so the pull count is checked for the other kinds only.
    if (in != kTrigger) { EXPECT_EQ(source->Pulls(out), 1) << "two reads in one event pull once"; }
  }
  const std::vector<int> events = Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), -100), 0) << "the second read answered the same value";
  // Read after all the events have run, so each output must have kept its own value while the
  // others changed.
  EXPECT_EQ(sdk->R2L_GetString(1, kString), CString("text"));
  EXPECT_EQ(sdk->R2L_GetFloat(1, kFloat), 2.5f);
  EXPECT_EQ(sdk->R2L_GetInt(1, kInt), -7);
  EXPECT_TRUE(sdk->R2L_GetBoolean(1, kBool));
  EXPECT_EQ(sdk->R2L_GetPoint(1, kPoint), (CPointF{1.5f, -2}));
  EXPECT_EQ(*sdk->R2L_GetArea(1, kArea), (CRectF{1, 2, 3, 4}));
  EXPECT_EQ(*sdk->R2L_GetColor(1, kColour), 0x80102030u);
  EXPECT_EQ(*sdk->R2L_GetFloatArray(1, kFloats), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(*sdk->R2L_GetIntArray(1, kInts), (std::vector<int>{4, 5}));
  EXPECT_EQ(*sdk->R2L_GetPointArray(1, kPoints), (std::vector<CPointF>{{1, 2}, {3, 4}}));
  EXPECT_EQ(*sdk->R2L_GetStringArray(1, kStrings), (std::vector<CString>{"a", "bc"}));
  // A getter of another type, or of an output out of range, answers nothing.
  EXPECT_EQ(sdk->R2L_GetFloat(1, kInt), 0.0f);
  EXPECT_EQ(sdk->R2L_GetFloatArray(1, 99), nullptr);
  // As an int this index is the lowest negative number, so the range check has to refuse negative
  // indices as well as those past the end.
  EXPECT_EQ(sdk->R2L_GetColor(1, (int)0x80000000), nullptr);
}

TEST_F(SdkComponent, BitmapsArriveAsArgbAndLeaveAsCopies) {
  // GDI+ must be running before the first bitmap is made.
  StartupGdiplus();
  ASSERT_TRUE(IsGdiplusStarted());
  CInstSdk* sdk = AddSdk("values");
  auto* source = m_bench->Add<BitmapSource>(kBitmapSourceId);
  // A source of 24 bits per pixel makes the component convert, since the module is to see 32-bit
  // ARGB.
  auto* bitmap = new Gdiplus::Bitmap(3, 2, Gdiplus::PixelFormat24bppRGB);
  ASSERT_NE(bitmap->Native(), nullptr);
  source->bitmap = std::make_unique<CPoolBitmap>(bitmap);
  // Two opposite corners are marked, so swapped rows or columns would show.
  bitmap->SetPixel(0, 0, 0xFF102030);
  bitmap->SetPixel(2, 1, 0xFFA0B0C0);
  Link(source, 0, sdk, kBitmap);
  QmSdkBitmap seen{};
  std::vector<uint32_t> pixels;
  OnRead(kBitmap, [&](const void* v) {
    // Copying the struct copies only the pointer to the pixels. The pixels themselves are copied
    // here too, while the module's call is still running.
    seen = *static_cast<const QmSdkBitmap*>(v);
    pixels.assign((const uint32_t*)seen.pixels, (const uint32_t*)seen.pixels + seen.height * seen.stride / 4);
  });
  sdk->L2R_TriggerId(sdk->NextStamp(), kBitmap);
  EXPECT_EQ(seen.width, 3);
  EXPECT_EQ(seen.height, 2);
  EXPECT_EQ(seen.stride, 12);
  // Two rows of stride 12 are 24 bytes, or six pixels of four bytes.
  ASSERT_EQ(pixels.size(), 6u);
  EXPECT_EQ(pixels[0], 0xFF102030u);
  // Pixel (2, 1) is at 1 * 3 + 2 = 5.
  EXPECT_EQ(pixels[5], 0xFFA0B0C0u);
  // The module scribbles over its own pixels right after setting the output.
  CPoolBitmap* out = sdk->R2L_GetBitmap(1, kBitmap);
  ASSERT_NE(out, nullptr);
  ARGB pixel = 0;
  out->GetDrawing()->GetPixel(0, 0, &pixel);
  EXPECT_EQ(pixel, 0xFF102030u);
  out->GetDrawing()->GetPixel(2, 1, &pixel);
  EXPECT_EQ(pixel, 0xFFA0B0C0u);
}

TEST_F(SdkComponent, PinTypesWithoutAValueFormRaiseTheirError) {
  CInstSdk* sdk = AddSdk("mem");
  // Caught by hand rather than with EXPECT_THROW, because the message text is checked too.
  try {
    sdk->L2R_TriggerId(sdk->NextStamp(), 0);
    FAIL() << "nothing raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "InputCallback: Not implemented");
  }
  EXPECT_EQ(CVariant::NewInstance(VARIANT_SDK_BITMAP)->GetType(), VARIANT_SDK_BITMAP);
  EXPECT_THROW(CVariant::NewInstance(13), std::runtime_error);
}

TEST_F(SdkComponent, LifeEventsReachTheModule) {
  CInstSdk* sdk = AddSdk("values");
  sdk->Initialise();
  // Initialise and InitialiseTree each send their own code, -2 and -3, and each follows it with
  // the host information, -4.
  EXPECT_EQ(Events(), (std::vector<int>{-2, -4}));
  Recorder::Instance().Clear();
  sdk->InitialiseTree();
  EXPECT_EQ(Events(), (std::vector<int>{-3, -4}));
  Recorder::Instance().Clear();
  float rate = 0;
  OnRead(-4, [&](const void* v) { rate = static_cast<const QmSdkHostInfo*>(v)->sampleRate; });
  Engine()->SetSampleRate(48000.0f, false);
  EXPECT_EQ(Events(), (std::vector<int>{-4}));
  EXPECT_EQ(rate, 48000.0f);
  Recorder::Instance().Clear();
  Engine()->GetPlaybackValues()->SetHostTempo(90);
  Engine()->GetPlaybackValues()->NotifyPlaybackInfoListeners();
  // Setting the tempo and notifying the listeners make one event between them, not two.
  EXPECT_EQ(Events(), (std::vector<int>{-4}));
  EXPECT_EQ(sdk->GetHostInfo().tempo, 90.0f);
  Recorder::Instance().Clear();
  Run(30);
  EXPECT_EQ(Events(), (std::vector<int>{-1, -1, -1})) << "the module's 10 ms timer";
}

TEST_F(SdkComponent, DetachAndAttachRecreateTheInstanceFromItsState) {
  CInstSdk* sdk = AddSdk("values");
  // The three triggers bring the count in the module's state to 3, the number expected back after
  // the attach.
  for (int i = 0; i < 3; ++i) sdk->L2R_TriggerId(sdk->NextStamp(), kTrigger);
  Recorder::Instance().Clear();
  int restored = -1;
  Recorder::Instance().onCall = [&](const Call& c, const void* v) {
    // The value that comes with a create call is the saved state; its first four bytes hold the
    // trigger count.
    if (c.opcode == QMSDK_CREATE) restored = *static_cast<const int32_t*>(v);
  };
  sdk->Detach(nullptr);
  EXPECT_FALSE(sdk->IsCreated());
  Run(30);
  // Opcode 5 is the only call recorded for the detach and the 30 ms after it.
  EXPECT_EQ(Recorder::Instance().Opcodes(), (std::vector<int>{5})) << "no timer ticks while detached";
  sdk->Attach(nullptr);
  EXPECT_TRUE(sdk->IsCreated());
  // The code of a create call is the size of the state in bytes, 8 for this module.
  EXPECT_EQ(Recorder::Instance().Codes(QMSDK_CREATE), (std::vector<int>{8}));
  EXPECT_EQ(restored, 3);
}

TEST_F(SdkComponent, SaveLoadSaveKeepsEveryByte) {
  CInstSdk* sdk = AddSdk("values");
  Source* source = AddSource();
  source->f = 0.25f;
  Link(source, kOutFloat, sdk, kFloat);
  source->Fire(kOutFloat);
  sdk->L2R_TriggerId(sdk->NextStamp(), kTrigger);
  const test::Bytes first = test::SaveRecord(sdk);
  std::unique_ptr<CInst> loaded = test::ReadRecord(first, 175, Root());
  auto* copy = dynamic_cast<CInstSdk*>(loaded.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->IsCreated());
  EXPECT_FALSE(copy->HasError());
  // The copy has received no event, so 0.25 can only have come from the record.
  EXPECT_EQ(copy->R2L_GetFloat(1, kFloat), 0.25f) << "the last output value is saved";
  EXPECT_EQ(test::SaveRecord(copy), first);
}

TEST_F(SdkComponent, WithoutItsModuleTheComponentKeepsItsPinsAndBytes) {
  CInstSdk* sdk = AddSdk("values");
  sdk->L2R_TriggerId(sdk->NextStamp(), kTrigger);
  const test::Bytes saved = test::SaveRecord(sdk);
  // The module leaves the process once no component uses it.
  Delete(sdk);
  // Reset also drops the embedded bytes; with them still in the list, reading the record would
  // find the module again.
  Reset();
  std::unique_ptr<CInst> loaded = test::ReadRecord(saved, 175, Root());
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->HasError());
  EXPECT_EQ(loaded->GetName(), CString("Unknown SDK Module"));
  EXPECT_EQ(loaded->GetDescription(), CString("Unknown SDK Module"));
  // With no module to ask, the pins are rebuilt from the type lists in the record, 13 on each
  // side.
  ASSERT_EQ(loaded->GetInputCount(), 13);
  ASSERT_EQ(loaded->GetOutputCount(), 13);
  EXPECT_EQ(loaded->GetInput(kBitmap)->GetType(), CT_BITMAP);
  EXPECT_EQ(loaded->GetOutput(kTrigger)->GetType(), CT_TRIGGER);
  EXPECT_FALSE(loaded->IsInputLinked(0));
  // The module's state has to be carried along unread, or saving again would lose it.
  EXPECT_EQ(test::SaveRecord(loaded.get()), saved);
}

TEST_F(SdkComponent, DamagedRecordsRaiseTheArchiveErrorWithoutLargeAllocations) {
  CInstSdk* sdk = AddSdk("values");
  sdk->L2R_TriggerId(sdk->NextStamp(), kTrigger);
  const test::Bytes saved = test::SaveRecord(sdk);
  // Every cut of the record.
  for (size_t n = 0; n < saved.size(); ++n) {
    SCOPED_TRACE(n);
    const test::Bytes cut(saved.begin(), saved.begin() + (long)n);
    EXPECT_ANY_THROW(test::ReadRecord(cut, 175, Root()));
  }
  // Each count of the record (input types, output types, state, holders) made -1
  // or 0x7FFFFFFF: the header is type, position and label; then name and title.
  const size_t names = 2 + 4 + 1 + (1 + 6) + (1 + 15);  // "values", "values_embedded"
  const size_t inputs = names;
  const size_t outputs = inputs + 4 + 13 * 4;
  const size_t state = outputs + 4 + 13 * 4;
  const size_t holders = state + 4 + 8;
  for (size_t at : {inputs, outputs, state, holders}) {
    for (int32_t bad : {-1, 0x7FFFFFFF}) {
      SCOPED_TRACE(testing::Message() << at << " " << bad);
      test::Bytes damaged = saved;
      // Copied bytewise, as these offsets are not multiples of four.
      std::memcpy(damaged.data() + at, &bad, 4);
      qm::test::CLargestMalloc probe;
      EXPECT_THROW(test::ReadRecord(damaged, 175, Root()), CArchiveException);
      // Checked only where allocations can be watched. Room for 0x7FFFFFFF four-byte items would
      // take nearly 8 GiB, so the limit of 1 MiB shows that the count is refused before memory is
      // reserved for it.
      if (qm::test::CLargestMalloc::Watching()) { EXPECT_LT(probe.Bytes(), 1u << 20); }
    }
  }
}

}  // namespace
}  // namespace qm::logictest
