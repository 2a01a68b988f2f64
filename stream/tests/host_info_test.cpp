// The green host components: host information passing its inputs through until a
// host names itself, the playing flag's events and tick, the sample rate that is
// not applied, and the export settings' category and class id.
#include <gtest/gtest.h>

#include "engine/root/CPlayState.h"
#include "stream/HostInfoComponents.h"
#include "stream/primitives/tests/PrimitiveTestKit.h"

using namespace qm::test;

namespace {

// Checks components that pass values and notices between the host and the schematic, using probes
// that count triggers or hold a value to be pulled. Most tests note a probe's count after linking,
// cause a change and compare the difference, because linking and rebuilding may trigger too.
// Values are pulled through the R2L calls and changes are announced through the L2R calls, so a
// test often checks both sides. The host's identity is static state shared by the whole process,
// so the test that sets it also clears it.
constexpr int kStringProbeId = 1185;  // String, String, Int in
constexpr int kAnyProbeId = 1184;     // one Value in
constexpr int kStringSourceId = 1183;  // one String out

// Counts the timed events that reach it.
class EventProbe : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  // Neither the event's value nor the input is looked at, so a start and a stop count alike.
  void T_Event(CTimedEventBase*, int) override { ++events; }
  int events = 0;
};

// The descriptor has to exist before the probe is made, since it gives the probe its string
// output.
ProbeInst* StringSource(PrimitiveRig& rig, CInst* to, int in) {
  MakeTypeDef(kStringSourceId, {}, {{CT_STRING}});
  return rig.Green(to, in, kStringSourceId);
}

TEST(HostInfo, PassesItsInputsThroughUntilTheHostNamesItself) {
  // A name left behind by another test would replace the inputs from the start.
  CInstVstHostInfo::ForgetHostInfo();
  PrimitiveRig rig;
  MakeTypeDef(kStringProbeId, {CT_STRING, CT_STRING, CT_INT}, {});
  auto* info = rig.Make<CInstVstHostInfo>(1117);
  ProbeInst* vendor = StringSource(rig, info, 0);
  ProbeInst* version = rig.Green(info, 2, kGreenIntId);
  ProbeInst* sink = rig.bench.Add<ProbeInst>(kStringProbeId);
  // Output 1 stays unlinked, so the trigger counts below cover outputs 0 and 2 alone.
  rig.bench.Link(info, 0, sink, 0);
  rig.bench.Link(info, 2, sink, 2);
  vendor->stringValue = "Test vendor";
  version->intValue = 7;
  EXPECT_EQ(info->R2L_GetString(1, 0), CString("Test vendor"));
  EXPECT_EQ(info->R2L_GetInt(1, 2), 7);
  const int before = sink->Count("trigger");
  // A trigger on input 2 goes on to output 2 only, which adds one.
  info->L2R_TriggerId(5, 2);
  EXPECT_EQ(sink->Count("trigger"), before + 1);
  // The host's name comes out at output 1 and its maker at output 0, as the checks below show.
  CInstVstHostInfo::SetHostInfo("Host", "Maker", 3);
  EXPECT_EQ(sink->Count("trigger"), before + 3);  // outputs 0 and 2 reach the probe
  EXPECT_EQ(info->R2L_GetString(1, 0), CString("Maker"));
  EXPECT_EQ(info->R2L_GetString(1, 1), CString("Host"));
  EXPECT_EQ(info->R2L_GetInt(1, 2), 3);
  info->L2R_TriggerId(6, 2);
  EXPECT_EQ(sink->Count("trigger"), before + 3);  // ignored now
  CInstVstHostInfo::ForgetHostInfo();
}

TEST(IsPlaying, StartAndStopWithinATickGiveTwoValueEventsAndOneBooleanNotice) {
  PrimitiveRig rig;
  MakeTypeDef(kAnyProbeId, {CT_VALUE}, {});
  auto* playing = rig.Make<CInstIsPlayingBool>(475);
  ProbeInst* flag = rig.bench.Add<ProbeInst>(kAnyProbeId);
  EventProbe* events = rig.bench.Add<EventProbe>(kAnyProbeId);
  rig.bench.Link(playing, 0, flag, 0);
  rig.bench.Link(playing, 1, events, 0);
  rig.Rebuild();
  const int flagBefore = flag->Count("trigger");
  // No sample is rendered between the two changes, so the flag is back at its old value before
  // anything can look at it.
  rig.Engine()->GetPlayState()->SetPlaying(true);
  rig.Engine()->GetPlayState()->SetPlaying(false);
  EXPECT_TRUE(playing->IsPending());
  rig.Run(64);
  // Both changes arrive as timed events although they cancel each other out.
  EXPECT_EQ(events->events, 2);
  // Rendering does not notify the boolean output; that waits for the tick.
  EXPECT_EQ(flag->Count("trigger"), flagBefore);
  playing->OnTick();
  // The second tick finds nothing pending, so the count stays at one.
  playing->OnTick();
  EXPECT_EQ(flag->Count("trigger") - flagBefore, 1);
  EXPECT_FALSE(playing->R2L_GetBoolean(1, 0));
}

TEST(SetSampleRate, ARequestThatIsNotAppliedUnchangedFires) {
  struct Row {
    const char* name;
    float engineRate;
    int request;
    int fired;
    float after;
  };
  // 500 is refused and the rate stays at 1000, so the output fires. 400000 is cut to 192000, which
  // is not what was asked for, so it fires too. The two rows that end at the requested rate stay
  // silent.
  const Row rows[] = {{"500 at 1000", 1000.0f, 500, 1, 1000.0f},
                      {"same rate", 48000.0f, 48000, 0, 48000.0f},
                      {"applied", 44100.0f, 48000, 0, 48000.0f},
                      {"above the range", 44100.0f, 400000, 1, 192000.0f}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PrimitiveRig rig;
    MakeTypeDef(kAnyProbeId, {CT_VALUE}, {});
    rig.Engine()->SetSampleRate(r.engineRate, true);
    auto* set = rig.Make<CInstSetSampleRate>(556);
    ProbeInst* rate = rig.Green(set, 0, kGreenIntId);
    ProbeInst* notApplied = rig.bench.Add<ProbeInst>(kAnyProbeId);
    rig.bench.Link(set, 0, notApplied, 0);
    rate->intValue = r.request;
    const int before = notApplied->Count("trigger");
    // The request waits on input 0 and is pulled when input 1 is triggered; setting the value
    // alone applies nothing.
    set->L2R_TriggerId(rig.Engine()->NextStamp(), 1);
    EXPECT_EQ(notApplied->Count("trigger") - before, r.fired);
    EXPECT_EQ(rig.Engine()->GetSampleRate(), r.after);
  }
}

TEST(PluginInfo, CategoryIndexEffectAndClassId) {
  struct Row {
    const char* text;
    int index;
    bool effect;
  };
  // Blanks around the text and the case of letters do not matter. A text that merely contains the
  // word instrument is still no effect, while an unknown one gets index 0 and counts as an effect.
  const Row rows[] = {{"  instrument|synth ", 24, false}, {"Fx|Reverb", 15, true},
                      {"my instrument thing", 19, false}, {"whatever", 0, true}};
  PrimitiveRig rig;
  auto* info = rig.Make<CInstVstPluginInfo>(607);
  ProbeInst* category = StringSource(rig, info, 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    // No trigger follows, so both getters must pull the text afresh.
    category->stringValue = r.text;
    EXPECT_EQ(info->GetSubCategoryIndex(), r.index);
    EXPECT_EQ(info->IsEffect(), r.effect);
  }
  const GUID braced = CInstVstPluginInfo::ParseClassId(" { 0123ABCD-4567-89ab-cdef-0123456789AB } ");
  const GUID bare = CInstVstPluginInfo::ParseClassId("0123abcd-4567-89AB-CDEF-0123456789ab");
  EXPECT_EQ(braced, bare);
  EXPECT_EQ(bare.Data1, 0x0123abcdu);
  // The last byte of the text must end up in the last byte of the id, which shows that the final
  // group is read to its end.
  EXPECT_EQ(bare.Data4[7], 0xab);
  EXPECT_EQ(CInstVstPluginInfo::ParseClassId("no guid here"), GUID{});
  // Two digits too many give the empty id, not one cut to length.
  EXPECT_EQ(CInstVstPluginInfo::ParseClassId("0123abcd-4567-89AB-CDEF-0123456789ab00"), GUID{});
}

}  // namespace

namespace {

TEST(EditorOpen, FollowsTheEngineFlagAndNotifiesOnChangesOnly) {
  PrimitiveRig rig;
  MakeTypeDef(kAnyProbeId, {CT_VALUE}, {});
  auto* open = rig.Make<CInstVSTEditorOpen>(476);
  ProbeInst* sink = rig.bench.Add<ProbeInst>(kAnyProbeId);
  rig.bench.Link(open, 0, sink, 0);
  const int before = sink->Count("trigger");
  EXPECT_FALSE(open->R2L_GetBoolean(1, 0));
  rig.Engine()->SetEditorOpen(true);
  // Setting the same state again must not notify, so the count below is 1 and not 2.
  rig.Engine()->SetEditorOpen(true);
  EXPECT_TRUE(open->R2L_GetBoolean(1, 0));
  EXPECT_EQ(sink->Count("trigger") - before, 1);
  rig.Engine()->SetEditorOpen(false);
  EXPECT_EQ(sink->Count("trigger") - before, 2);
  open->Initialise();  // a plug-in run mode: the value is sent after a load
  EXPECT_EQ(sink->Count("trigger") - before, 3);
}

}  // namespace
