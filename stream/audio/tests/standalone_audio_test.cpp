// The engine's driver start and stop with the real audio components over offline
// drivers: run modes, switching between the hosts, the crash report, the
// components' channels, selection rules, limits, listing and a rendered path.
#include <gtest/gtest.h>

#include <cstring>

#include "asm/AsmFault.h"
#include "engine/root/CPlayState.h"
#include "engine/root/CSynth.h"
#include "engine/root/CTimedEventQueue.h"
#include "platform/archive.h"
#include "factory/tests/ModuleTestKit.h"
#include "stream/audio/tests/AudioTestRig.h"
#include "stream/endpoints/CInstSignalAnalyser.h"

using namespace qm;
using namespace qm::test;

namespace {

using StandaloneAudio = AudioRig;

// Both hosts are given a usable device, so a state of 0 here can come only from the run mode and
// not from a lack of hardware.
TEST_F(StandaloneAudio, PluginRunModesNeverStartADriver) {
  UseAsio({FloatDriver("Offline", 2, 2)});
  UseDs({{"Speakers", true}}, {});
  auto* asioOut = Make<CInstStreamAsioOut>(160);
  auto* dsOut = Make<CInstStreamDirectSoundOut>(169);
  SetRunMode(RUNMODE_VST3);
  // Each host is tried both ways, through a component's selection and through the engine's own
  // start call, as either path alone could bring a driver up.
  asioOut->ToggleOption(0);
  Engine()->StartAsio(false);
  Engine()->StartDirectSound();
  dsOut->ToggleOption(0);
  EXPECT_EQ(GetAudioDriverState(), 0);
  EXPECT_FALSE(AsioIsOpen());
  EXPECT_FALSE(DirectSoundIsOpen());
}

TEST_F(StandaloneAudio, StartingDirectSoundStopsAsioAndRefreshesItsComponents) {
  UseAsio({FloatDriver("Offline", 2, 2)});
  UseDs({{"Speakers", true}}, {{"Microphone", true}});
  auto* asioIn = Make<CInstStreamAsioIn>(158);
  auto* asioOut = Make<CInstStreamAsioOut>(160);
  auto* dsOut = Make<CInstStreamDirectSoundOut>(169);
  asioOut->ToggleOption(0);
  // State 2 is a running ASIO driver, 1 a running DirectSound stream and 0 neither.
  ASSERT_EQ(GetAudioDriverState(), 2);
  EXPECT_EQ(asioIn->GetSelectedIndex(), 0);  // the start selects the driver in both
  EXPECT_TRUE(Engine()->GetScheduler()->IsAudioRunning());
  EXPECT_EQ(Engine()->GetAsioBufferSize(), 256);
  dsOut->ToggleOption(0);
  EXPECT_EQ(GetAudioDriverState(), 1);
  EXPECT_FALSE(AsioIsOpen());
  // Stopping ASIO clears the selection in both of its components, including the input, which was
  // never toggled by hand. A selection left behind would show a driver that no longer runs.
  EXPECT_EQ(asioOut->GetSelectedIndex(), -1);
  EXPECT_EQ(asioIn->GetSelectedIndex(), -1);
  EXPECT_EQ(Engine()->GetAsioBufferSize(), 0);
  EXPECT_TRUE(DirectSoundIsOpen());
}

TEST_F(StandaloneAudio, ADirectSoundInputAloneOpensTheDefaultOutputButDoesNotDriveTheScheduler) {
  UseDs({{"Speakers", true}}, {{"Microphone", true}});
  auto* dsIn = Make<CInstStreamDirectSoundIn>(552);
  // No output component exists, so the index is -1, yet the stream opened below still has an
  // output.
  EXPECT_EQ(Engine()->GetDirectSoundOutIndex(), -1);
  dsIn->ToggleOption(0);
  EXPECT_EQ(GetAudioDriverState(), 1);
  DsStreamInfo info;
  ASSERT_TRUE(DirectSoundGetStreamInfo(&info));
  EXPECT_TRUE(info.hasOutput);
  // The driver state alone does not tell whether the scheduler runs on audio: the state is 1 here
  // while the scheduler is not driven.
  EXPECT_FALSE(Engine()->GetScheduler()->IsAudioRunning());
  dsIn->ToggleOption(0);
  EXPECT_EQ(GetAudioDriverState(), 0);
  EXPECT_FALSE(DirectSoundIsOpen());
}

TEST_F(StandaloneAudio, AFaultReportStopsTheDriversKeepsItsTextAndTriggersTheOutputsOnce) {
  UseAsio({FloatDriver("Offline", 2, 2)});
  auto* asioOut = Make<CInstStreamAsioOut>(160);
  ProbeInst* sink = Probe(kStringSinkId);
  bench->Link(asioOut, 0, sink, 0);
  asioOut->ToggleOption(0);
  ASSERT_EQ(GetAudioDriverState(), 2);
  // A small piece of code faulting on its third instruction.
  static const BYTE code[] = {0x90, 0x90, 0x90, 0xC3, 0x90};
  AssemblerFaultInfo* fault = GetAssemblerFaultInfo();
  // The fault record is filled by hand, so nothing really crashes. The end is one past the last
  // byte, and the address lies at offset 2, inside that range.
  fault->codeStart = code;
  fault->codeEnd = code + sizeof code;
  fault->faultAddress = code + 2;
  // Links and the driver start may already have logged calls; clearing them makes the count below
  // cover the report alone.
  sink->calls.clear();
  Engine()->ReportStreamCrash();
  const CString text = Engine()->GetCrashText();
  EXPECT_EQ(text.str().rfind("Stream assmembler code caused a crash\r\n", 0), 0u) << text.str();
  EXPECT_NE(text.str().find(">>>  "), std::string::npos);
  EXPECT_EQ(GetAudioDriverState(), 0);
  EXPECT_EQ(sink->Count("trigger"), 1);
  EXPECT_EQ(asioOut->R2L_GetString(0, 0), text);  // the listing shows the report
  // A second report at another address must change neither the text nor the trigger count: the
  // first report stands until a driver start clears it.
  fault->faultAddress = code + 3;
  Engine()->ReportStreamCrash();
  EXPECT_EQ(Engine()->GetCrashText(), text);
  EXPECT_EQ(sink->Count("trigger"), 1);
  // The report stopped the driver but left option 0 selected, so it takes two toggles to start
  // again.
  asioOut->ToggleOption(0);  // a deselect
  asioOut->ToggleOption(0);  // a new start clears the report
  EXPECT_TRUE(Engine()->GetCrashText().IsEmpty());
  // The fault record is reached through a free function and outlives the engine, so it is emptied
  // here to keep it out of later tests.
  ClearAssemblerFaultInfo();
}

// The channel count comes from the selected driver while there is one, and from the stored data
// when there is none.
TEST_F(StandaloneAudio, AsioInputOutputsFollowTheDriverAndAStoredCountLoadsWithoutOne) {
  UseAsio({FloatDriver("Eight", 8, 2), FloatDriver("Six", 6, 2)});
  auto* in = Make<CInstStreamAsioIn>(158);
  EXPECT_EQ(in->GetOutputCount(), 0);
  in->ToggleOption(0);
  ASSERT_EQ(in->GetOutputCount(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(in->GetOutput(i)->GetType(), CT_MONO);
  // Going from 8 channels to 6 takes 8 - 6 = 2 connectors out of use; they are kept as spares and
  // not destroyed.
  in->ToggleOption(1);  // another driver: two outputs go to the spare list
  EXPECT_EQ(in->GetOutputCount(), 6);
  EXPECT_EQ(in->GetSpareCount(), 2u);
  CMemFile file;
  {
    // The inner scope ends the archive before the file's bytes are read below.
    CArchive ar(&file, CArchive::store);
    in->SaveData(ar);
  }
  in->ToggleOption(1);
  // With no drivers left, the six outputs after loading can come only from the file.
  UseAsio({});
  auto* loaded = Make<CInstStreamAsioIn>(158);
  CMemFile source(file.Data().data(), file.Data().size());
  CArchive ar(&source, CArchive::load);
  loaded->LoadData(ar, 175);
  EXPECT_EQ(loaded->GetOutputCount(), 6);
}

TEST_F(StandaloneAudio, AsioOutputInputsComeBackFromTheSpareListFirst) {
  UseAsio({FloatDriver("Two", 2, 2), FloatDriver("Four", 2, 4)});
  auto* out = Make<CInstStreamAsioOut>(160);
  EXPECT_EQ(out->GetInputCount(), 0);
  Writer stored;
  // The last value, 4, is the stored input count: it gives four inputs although no driver has been
  // selected yet.
  stored.f32(12).f32(8).i32(-1).i32(4);
  CMemFile file(stored.bytes.data(), stored.bytes.size());
  CArchive ar(&file, CArchive::load);
  out->LoadData(ar, 175);
  ASSERT_EQ(out->GetInputCount(), 4);
  // The pointer is kept to compare identity later, since a count alone could not tell a reused
  // connector from a new one.
  CConnectorIn* third = out->GetInput(2);
  // Driver "Two" has two output channels, so the third and fourth inputs move to the spare list.
  out->ToggleOption(0);
  EXPECT_EQ(out->GetInputCount(), 2);
  EXPECT_EQ(out->GetSpareCount(), 2u);
  out->ToggleOption(1);
  EXPECT_EQ(out->GetInputCount(), 4);
  EXPECT_EQ(out->GetSpareCount(), 0u);
  // The same object is back at the same index, so growing reuses the spares and keeps their order.
  EXPECT_EQ(out->GetInput(2), third);
}

TEST_F(StandaloneAudio, OlderDirectSoundFormsTakeTheirFirstDeviceOnLoad) {
  struct Row {
    int typeId;
  };
  // Type 500 becomes the input form 552, and type 487 the output form 169.
  for (Row row : {Row{500}, Row{487}}) {
    SCOPED_TRACE(row.typeId);
    UseDs({{"Speakers", true}}, {{"Microphone", true}});
    // The old bench goes first, so that no component of the previous row takes part in this one.
    bench.reset();
    auto* inst = Make<CInstOptionSelector>(row.typeId);
    ASSERT_NE(inst, nullptr);
    // The archive has no bytes, so the selection of device 0 cannot have been read from it.
    CMemFile empty;
    CArchive ar(&empty, CArchive::load);
    inst->LoadData(ar, 175);
    EXPECT_EQ(inst->GetSelectedIndex(), 0);
    EXPECT_EQ(GetAudioDriverState(), 1);
    EXPECT_EQ(inst->GetTypeId(), row.typeId == 500 ? 552 : 169);  // saved in the current form
    // Toggling the selected device switches it off, which stops the stream before the next row
    // replaces the devices.
    inst->ToggleOption(0);
  }
}

TEST_F(StandaloneAudio, DeselectAlwaysStopsDetachNotWhileTheOtherSideIsSelected) {
  UseAsio({FloatDriver("Offline", 2, 2)});
  auto* in = Make<CInstStreamAsioIn>(158);
  auto* out = Make<CInstStreamAsioOut>(160);
  out->ToggleOption(0);
  ASSERT_EQ(in->GetSelectedIndex(), 0);
  // The output started the driver, yet deselecting the input is enough to stop it. The stop also
  // deselects the output, which is why the next toggle of the output is a start.
  in->ToggleOption(0);
  EXPECT_EQ(GetAudioDriverState(), 0);
  out->ToggleOption(0);
  ASSERT_EQ(GetAudioDriverState(), 2);
  // Unlike a deselect, a detach leaves the driver running while the output is still selected; only
  // the engine's input connection is dropped.
  in->Detach(nullptr);
  EXPECT_EQ(GetAudioDriverState(), 2);
  EXPECT_EQ(Engine()->GetHostConnections().m_asioInput, nullptr);
  in->Attach(nullptr);
}

TEST_F(StandaloneAudio, AnAsioPathCarriesTheInputLimitedAndListsItsCode) {
  AsioOfflineConfig driver = FloatDriver("Offline", 2, 2, 4096);
  UseAsio({driver});
  auto* in = Make<CInstStreamAsioIn>(158);
  auto* out = Make<CInstStreamAsioOut>(160);
  in->ToggleOption(0);  // selects the driver in the output too
  ASSERT_EQ(GetAudioDriverState(), 2);
  ASSERT_EQ(out->GetInputCount(), 2);
  bench->Link(in, 0, out, 0);
  bench->Link(in, 1, out, 1);
  // The links were made with the driver already running; the rebuild comes before the listing is
  // read and the blocks are pumped.
  Engine()->RebuildSound();
  const CString listing = out->R2L_GetString(0, 0);
  EXPECT_EQ(listing.str().rfind("in0=", 0), 0u) << listing.str();
  EXPECT_NE(listing.str().find("\r\n***** Sample Rate ***** \r\n"), std::string::npos);
  CAsioOfflineDriver* d = AsioDriver();
  // The driver has two buffer halves, and both get the same input, so the result does not depend
  // on which half is played last.
  for (int half = 0; half < 2; ++half) {
    auto* left = static_cast<float*>(d->GetBuffer(0, half));
    auto* right = static_cast<float*>(d->GetBuffer(1, half));
    for (int n = 0; n < 4096; ++n) {
      // The ramp ends at 4095 / 8192, just under 0.5, so it stays inside the limits and must
      // arrive unchanged. Dividing by a power of two is exact in a float, which allows the
      // comparison for equality below. The right channel alternates between values above 1 and
      // below -1, so every one of its samples is limited.
      left[n] = (float)n / 8192.0f;
      right[n] = n % 2 ? 1.7f : -3.0f;
    }
  }
  EXPECT_EQ(d->Pump(10), 10);
  EXPECT_EQ(AsioGetBusyBlockCount(), 0);
  const int half = d->GetLastHalf();
  // Buffers 0 and 1 are the two inputs, so the outputs begin at 2.
  auto* outLeft = static_cast<const float*>(d->GetBuffer(2, half));
  auto* outRight = static_cast<const float*>(d->GetBuffer(3, half));
  // The first and last samples of the block are among those checked. On the right, even samples
  // were -3.0 and give -1, odd ones were 1.7 and give 1.
  for (int n : {0, 1, 100, 4095}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(outLeft[n], (float)n / 8192.0f);
    EXPECT_EQ(outRight[n], n % 2 ? 1.0f : -1.0f);
  }
  EXPECT_GE(Engine()->GetCpuMeter().GetLoad(), 0.0f);
}

TEST_F(StandaloneAudio, ADirectSoundPathLimitsAndConvertsAndCountsTheInputBuffer) {
  UseDs({{"Speakers", true}}, {{"Microphone", true}});
  auto* in = Make<CInstStreamDirectSoundIn>(552);
  auto* out = Make<CInstStreamDirectSoundOut>(169);
  // Both constants lie outside -1 to 1, so each channel shows the limit at its own end.
  TemplateStream* loud = Constant(1.7f);
  TemplateStream* low = Constant(-3.0f);
  bench->Link(loud, 0, out, 0);
  bench->Link(low, 0, out, 1);
  in->ToggleOption(0);
  out->ToggleOption(0);
  ASSERT_EQ(GetAudioDriverState(), 1);
  ds->Pump(4);
  EXPECT_EQ(in->GetCounter(), 0);  // nothing reads the input yet
  // The stereo block as the engine hands it over, then the rendered samples.
  uint32_t play = 0, write = 0;
  ds->GetOutput()->GetPositions(&play, &write);
  const auto* ring = reinterpret_cast<const int16_t*>(ds->GetOutput()->Data());
  DsStreamInfo info;
  ASSERT_TRUE(DirectSoundGetStreamInfo(&info));
  // The newest block lies just before the write offset: 256 frames of two 16-bit samples are 1024
  // bytes. The ring size is added before subtracting because the offset is unsigned; an offset of
  // 0 then gives ringBytes - 1024 and does not wrap below zero.
  const uint32_t last = (info.writeOffset + info.ringBytes - 1024) % info.ringBytes;
  // The offset is in bytes and the ring is read as 16-bit samples, hence the halving. The limited
  // -1 becomes -32767 and not -32768, as both signs are scaled by 32767.
  EXPECT_EQ(ring[last / 2], 32767);
  EXPECT_EQ(ring[last / 2 + 1], -32767);
  // Suspended: silent blocks; resumed: sound again.
  DirectSoundSuspend();
  ds->Pump(4);
  ASSERT_TRUE(DirectSoundGetStreamInfo(&info));
  uint32_t latest = (info.writeOffset + info.ringBytes - 1024) % info.ringBytes;
  EXPECT_EQ(ring[latest / 2], 0);
  DirectSoundResume();
  DirectSoundResume();  // one too many
  // The surplus resume must not be saved up. If the suspend count could fall to -1, this suspend
  // would only bring it back to 0 and the sound would go on.
  DirectSoundSuspend();
  ds->Pump(4);
  ASSERT_TRUE(DirectSoundGetStreamInfo(&info));
  latest = (info.writeOffset + info.ringBytes - 1024) % info.ringBytes;
  EXPECT_EQ(ring[latest / 2], 0);  // still silenced
  DirectSoundResume();
  ds->Pump(4);
  ASSERT_TRUE(DirectSoundGetStreamInfo(&info));
  latest = (info.writeOffset + info.ringBytes - 1024) % info.ringBytes;
  EXPECT_EQ(ring[latest / 2], 32767);
}

TEST_F(StandaloneAudio, ADirectSoundInputBlockFillsTheBufferAndTheCodeCountsThrough) {
  UseDs({{"Speakers", true}}, {{"Microphone", true}});
  // A non-zero capture value tells a filled buffer from one that was merely cleared.
  ds->SetCaptureValue(16384);
  auto* in = Make<CInstStreamDirectSoundIn>(552);
  auto* out = Make<CInstStreamDirectSoundOut>(169);
  bench->Link(in, 0, out, 0);
  bench->Link(in, 1, out, 1);
  in->ToggleOption(0);
  out->ToggleOption(0);
  ASSERT_EQ(GetAudioDriverState(), 1);
  ds->Pump(6);
  // Here the outputs are linked, so the generated code reads the input and its counter reaches the
  // end of the block; without links it stays at 0.
  EXPECT_EQ(in->GetCounter(), 512);  // a block of 256 frames, two samples a frame
  // Index 511 is the last of the 512 samples, so the block was filled to its end.
  EXPECT_EQ(in->GetBuffer()[511], 16384.0f / 32767.0f);
}

TEST_F(StandaloneAudio, DeviceInformationFollowsTheComponents) {
  UseAsio({FloatDriver("A", 2, 2), FloatDriver("B", 2, 2), FloatDriver("C", 2, 2)});
  UseDs({{"Speakers", true}, {"Headphones"}}, {});
  auto* devices = Make<CInstAudioDevices>(545);
  EXPECT_EQ(devices->R2L_GetInt(0, 0), 0);  // no audio components
  auto* dsOut = Make<CInstStreamDirectSoundOut>(169);
  EXPECT_EQ(devices->R2L_GetInt(0, 0), 2);
  auto* asioIn = Make<CInstStreamAsioIn>(158);
  EXPECT_EQ(devices->R2L_GetInt(0, 0), 5);  // an ASIO component extends the list
  // DirectSound outputs come first in the list and ASIO drivers follow: entry 3 is ASIO driver 3 -
  // 2 = 1, which is "B".
  EXPECT_EQ((*devices->R2L_GetStringArray(0, 1))[3], CString("B"));

  auto* select = Make<CInstAudioSelect>(546);
  ProbeInst* index = Probe(kIntSourceId);
  bench->Link(index, 0, select, 0);
  auto* names = Make<CInstAudioInOuts>(1162);
  // The list index is mapped back to the host's own: 3 selects driver 1 in the ASIO component.
  index->intValue = 3;
  select->L2R_TriggerId(Engine()->NextStamp(), 0);
  EXPECT_EQ(asioIn->GetSelectedIndex(), 1);
  EXPECT_EQ(GetAudioDriverState(), 2);
  EXPECT_EQ(select->R2L_GetInt(0, 0), 3);
  EXPECT_EQ(names->R2L_GetStringArray(0, 0)->size(), 2u);
  select->L2R_TriggerId(Engine()->NextStamp(), 0);  // again: off
  EXPECT_EQ(GetAudioDriverState(), 0);
  EXPECT_EQ(select->R2L_GetInt(0, 0), -1);

  // An index below 2 falls in the DirectSound part, so this picks "Headphones" and the other host
  // starts.
  index->intValue = 1;
  select->L2R_TriggerId(Engine()->NextStamp(), 0);
  EXPECT_EQ(GetAudioDriverState(), 1);
  EXPECT_EQ(*names->R2L_GetStringArray(0, 1),
            (std::vector<CString>{CString("Headphones - Left"), CString("Headphones - Right")}));
  // Only a DirectSound output is selected, so there are no input names.
  EXPECT_TRUE(names->R2L_GetStringArray(0, 0)->empty());
  index->intValue = -1;
  select->L2R_TriggerId(Engine()->NextStamp(), 0);
  EXPECT_EQ(dsOut->GetSelectedIndex(), -1);
  EXPECT_EQ(GetAudioDriverState(), 0);
}

TEST_F(StandaloneAudio, ThePanelComponentFollowsTheAsioSelection) {
  UseAsio({FloatDriver("Offline", 2, 2)});
  auto* panel = Make<CInstASIOPanel>(1004);
  EXPECT_FALSE(panel->R2L_GetBoolean(0, 0));
  auto* out = Make<CInstStreamAsioOut>(160);
  out->ToggleOption(0);
  EXPECT_TRUE(panel->R2L_GetBoolean(0, 0));
  // The trigger is passed on to the selected driver, whose counter shows one request for its
  // panel.
  panel->L2R_TriggerId(Engine()->NextStamp(), 0);
  EXPECT_EQ(AsioDriver()->ControlPanels(), 1);
}

}  // namespace

namespace {

TEST_F(StandaloneAudio, FocusHandsTheDriverToTheEngineThatSelectedOne) {
  UseAsio({FloatDriver("Offline", 2, 2)});
  auto* first = Make<CInstStreamAsioOut>(160);
  first->ToggleOption(0);
  ASSERT_EQ(AsioGetOwner(), Engine());
  // A second bench brings a second engine, which competes with the first for the one ASIO driver.
  Bench other;
  const float at[2] = {0, 0};
  auto* second = dynamic_cast<CInstStreamAsioOut*>(CreateComponent(160u, other.module, at));
  ASSERT_NE(second, nullptr);
  other.module->GetContents()->AddComponent(second);
  EXPECT_FALSE(other.engine->IsAsioDriverSelected());
  second->ToggleOption(0);  // the driver moves to the second engine
  EXPECT_EQ(AsioGetOwner(), other.engine.get());
  EXPECT_EQ(GetAudioDriverState(), 2);
  // Because this selection survives, the first engine can take the driver back below without a new
  // toggle.
  EXPECT_EQ(first->GetSelectedIndex(), 0);  // the first engine's components were not told
  AsioActivateSynth(Engine());  // its window gets the focus back
  EXPECT_EQ(AsioGetOwner(), Engine());
  EXPECT_EQ(GetAudioDriverState(), 2);
  // Ownership alone is not enough: the output being served must also be the first engine's
  // component again. The cast gives the interface pointer that the function returns.
  EXPECT_EQ(AsioGetRecordedOutput(), static_cast<IAsioOutput*>(first));
  AsioReleaseSynth(Engine());
  EXPECT_EQ(AsioGetOwner(), nullptr);
  EXPECT_EQ(GetAudioDriverState(), 0);
}

// The window that takes the focus hands the devices on through the engine's driver hook.
TEST_F(StandaloneAudio, TheDriverHookHandsEachDeviceToTheEngineWhoseWindowTookTheFocus) {
  // A row holds the output component to create, the query for the device's owner, the hook that
  // hands the device over and the driver state expected afterwards.
  struct Row {
    unsigned outputType;
    CSynth* (*owner)();
    void (IAudioDriverHost::*activate)(CSynth*);
    int state;
  };
  const Row rows[] = {
      {160u, AsioGetOwner, &IAudioDriverHost::AsioActivateSynth, AUDIO_DRIVER_ASIO},
      {169u, DirectSoundGetOwner, &IAudioDriverHost::DirectSoundActivateSynth, AUDIO_DRIVER_DIRECTSOUND},
  };
  for (const Row& row : rows) {
    UseAsio({FloatDriver("Offline", 2, 2)});
    UseDs({{"Speakers", true}}, {});
    Bench engines[2];
    // Both engines select the device in turn, so the second takes it from the first, which is then
    // the one to be activated.
    for (Bench& b : engines) {
      const float at[2] = {0, 0};
      auto* out = dynamic_cast<CInstOptionSelector*>(CreateComponent(row.outputType, b.module, at));
      ASSERT_NE(out, nullptr) << row.outputType;
      b.module->GetContents()->AddComponent(out);
      out->ToggleOption(0);
    }
    ASSERT_EQ(row.owner(), engines[1].engine.get()) << row.outputType;  // the last selection has it
    (GetAudioDriverHost()->*row.activate)(engines[0].engine.get());
    EXPECT_EQ(row.owner(), engines[0].engine.get()) << row.outputType;
    EXPECT_EQ(GetAudioDriverState(), row.state) << row.outputType;
    // Both hosts are released whichever one the row used, and this is done while the engines still
    // exist, since they go at the end of each pass.
    GetAudioDriverHost()->AsioReleaseSynth(engines[0].engine.get());
    GetAudioDriverHost()->DirectSoundReleaseSynth(engines[0].engine.get());
  }
}

TEST_F(StandaloneAudio, AudioRunsWithASelectedOutputOrOutsideTheAuthoringMode) {
  UseAsio({FloatDriver("Offline", 2, 2)});
  auto* in = Make<CInstStreamAsioIn>(158);
  EXPECT_FALSE(Engine()->IsAudioRunning());
  in->ToggleOption(0);
  EXPECT_FALSE(Engine()->IsAudioRunning());  // an input alone
  auto* out = Make<CInstStreamAsioOut>(160);
  // The output was created while the driver was running and takes over its selection without being
  // toggled.
  EXPECT_EQ(out->GetSelectedIndex(), 0);
  EXPECT_TRUE(Engine()->IsAudioRunning());
  EXPECT_EQ(Engine()->GetAsioDriverIndex(), 0);
  SetRunMode(RUNMODE_PROGRAM);
  // Outside the authoring mode, audio counts as running even after the selection is taken away.
  in->ToggleOption(0);
  EXPECT_TRUE(Engine()->IsAudioRunning());
  // The run mode is set through a free function and not on the engine, so it is put back for the
  // tests that follow.
  SetRunMode(RUNMODE_AUTHORING);
}

// The device output goes while a signal analyser still holds a sample position: the
// analyser's code reads 0 instead of the freed process, and no fault is recorded.
TEST_F(StandaloneAudio, ASamplePositionReadsZeroOnceTheDeviceOutputGoes) {
  UseAsio({FloatDriver("Offline", 2, 2)});
  auto* out = Make<CInstStreamAsioOut>(160);
  out->ToggleOption(0);
  ASSERT_EQ(GetAudioDriverState(), 2);
  CInst* pos = Make<CInst>(180);
  auto* analyser = Make<CInstSignalAnalyser>(145);
  ASSERT_TRUE(pos && analyser);
  // The position feeds both the output and the analyser, so the analyser's link remains when the
  // output goes.
  bench->Link(pos, 0, out, 0);
  bench->Link(pos, 0, analyser, 0);
  Engine()->RebuildSound();
  Engine()->GetPlayState()->SetPlaying(true);
  EXPECT_EQ(AsioDriver()->Pump(2), 2);
  // A missing array or one of the wrong size gives -1, which fails both checks below and cannot
  // pass for a position of 0.
  auto read = [&] {
    analyser->L2R_TriggerId(analyser->NextStamp(), 2);
    FloatArrayRef values = analyser->R2L_GetFloatArray(1, 0);
    return values && values->size() == 1 ? (*values)[0] : -1.0f;
  };
  EXPECT_GT(read(), 0.0f);
  // Removing the component does not free it; the caller owns it from here and deletes it.
  bench->module->GetContents()->RemoveComponent(out);
  delete out;
  EXPECT_EQ(read(), 0.0f);
  // An empty fault address shows that the 0 was read in the normal way and not left by a fault
  // caught on the way.
  EXPECT_EQ(GetAssemblerFaultInfo()->faultAddress.load(), nullptr);
  ClearAssemblerFaultInfo();
}

// There is no rig here, so the backend is set by hand. It is a local object and must be unset
// before the test returns.
TEST(DirectSoundStream, BlocksLongerThanTheComponentsHoldAreRefused) {
  CDsOfflineBackend backend({{"Speakers", true}}, {});
  SetDirectSoundBackend(&backend);
  DsStreamRecord* stream = nullptr;
  // The two calls differ only in their block length: 16384 frames are refused and 8192 are
  // accepted. The refusal reports the bad-channels code and leaves the stream pointer null.
  EXPECT_EQ(CDirectSound::OpenStream(&stream, -1, 0, 2, 0, 2, 2, 44100, 16384, 0, 1, &DirectSoundStreamCallback),
            kDsErrBadChannels);
  EXPECT_EQ(stream, nullptr);
  ASSERT_EQ(CDirectSound::OpenStream(&stream, -1, 0, 2, 0, 2, 2, 44100, 8192, 0, 1, &DirectSoundStreamCallback), 0);
  CDirectSound::CloseStream(stream);
  SetDirectSoundBackend(nullptr);
}

}  // namespace

namespace {

TEST_F(StandaloneAudio, TheInputDeviceListAndSelectorActOnTheDirectSoundInput) {
  UseDs({{"Speakers", true}}, {{"Microphone", true}, {"Line In"}});
  auto* devices = Make<CInstDirectSoundInDevices>(1061);
  EXPECT_EQ(devices->R2L_GetInt(0, 0), 0);  // no input component yet
  auto* dsIn = Make<CInstStreamDirectSoundIn>(552);
  EXPECT_EQ(devices->R2L_GetInt(0, 0), 2);
  EXPECT_EQ((*devices->R2L_GetStringArray(0, 1))[1], CString("Line In"));
  auto* select = Make<CInstDirectSoundInSelect>(1062);
  ProbeInst* index = Probe(kIntSourceId);
  bench->Link(index, 0, select, 0);
  // The index is what the selector is given; the other two numbers are the selection and driver
  // state expected after the trigger.
  struct Row {
    const char* name;
    int index;
    int selected;
    int state;
  };
  // The order matters, as each row starts from the state the one before it left. Index 1 selects,
  // 5 is ignored, and only then does a second 1 find the device selected and switch it off.
  const Row rows[] = {
      {"a device", 1, 1, 1},
      {"beyond the devices: nothing changes", 5, 1, 1},
      {"the same again: off", 1, -1, 0},
      {"another device", 0, 0, 1},
      {"negative: off", -1, -1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    index->intValue = row.index;
    select->L2R_TriggerId(Engine()->NextStamp(), 0);
    EXPECT_EQ(dsIn->CInstOptionSelector::GetSelectedIndex(), row.selected);
    EXPECT_EQ(select->R2L_GetInt(0, 0), row.selected);
    EXPECT_EQ(GetAudioDriverState(), row.state);
  }
}

}  // namespace

#include "drawing/GdiplusLibrary.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/gui/SchematicStyle.h"
#include "platform/gdiplus.h"

namespace {

TEST_F(StandaloneAudio, TheSettingsButtonOpensTheDriverSettingsAndDrawsInTheActiveColours) {
  UseAsio({FloatDriver("A", 2, 2), FloatDriver("B", 2, 2)});
  auto* out = Make<CInstStreamAsioOut>(160);
  out->ToggleOption(0);
  ASSERT_EQ(GetAudioDriverState(), 2);
  const float height = out->GetBodyHeight();
  // The button's centre is 1.3 units in from the right edge and 1 unit above the bottom, in the
  // component's own coordinates.
  const CPointF centre{out->GetBodyWidth() - 2.1f + 0.8f, height - 1.0f};
  CGraphicsObj* hit = out->HitTest(centre);
  ASSERT_NE(hit, nullptr);
  EXPECT_NE(hit, out->HitTest(CPointF{3.0f, 3.0f}));  // not an option row's hit
  // The mouse event takes positions that include the component's place, unlike the hit test above,
  // so m_x and m_y are added.
  CGuiMouseEvent press(CGuiMouseEvent::LeftDown, out->m_x + centre.x, out->m_y + centre.y, 1.0f);
  out->OnMouse(press);
  // The driver was asked for its settings, then started again with them.
  EXPECT_EQ(GetAudioDriverState(), 2);
  // One open comes from the selection and one from the restart after the settings, and the
  // selection itself is kept.
  EXPECT_EQ(asio->Opens(), 2);
  EXPECT_EQ(out->GetSelectedIndex(), 0);

  // GDI+ has to be running before the first bitmap or graphics object is created.
  StartupGdiplus();
  ASSERT_TRUE(IsGdiplusStarted());
  Gdiplus::Bitmap canvas(200, 200, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(&canvas);
  // The canvas starts fully transparent, so a matching pixel must have been drawn by DrawBody.
  graphics.Clear(0);
  const float zoom = 10.0f;
  out->DrawBody(graphics.Native(), CPointF{0, 0}, zoom, nullptr, 0);
  // The circle's rim, away from the icon's strokes.
  Gdiplus::ARGB pixel = 0;
  // At zoom 10, 0.6 units left of the centre is 6 pixels, which lands on the rim.
  canvas.GetPixel((int)((centre.x - 0.6f) * zoom), (int)(centre.y * zoom), &pixel);
  EXPECT_EQ(pixel, GetSchematicStyle(274).colour);
}

}  // namespace
