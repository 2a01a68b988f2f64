// The VST 2 binary interface as 64-bit Linux hosts use it: the plug-in record a host
// drives, the opcodes both ways and the records they carry. Our own declarations of
// the values and layouts hosts rely on; the static checks hold them to the sizes
// and offsets hosts read.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vst2 {

using intptr = intptr_t;
// Declared ahead because the callback types below take a pointer to the record, and the record in
// turn holds pointers of those types.
struct AEffect;

using HostCallback = intptr (*)(AEffect* effect, int32_t opcode, int32_t index, intptr value, void* ptr, float opt);
using DispatcherProc = intptr (*)(AEffect* effect, int32_t opcode, int32_t index, intptr value, void* ptr, float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, int32_t frames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);

constexpr int32_t kEffectMagic = 0x56737450;  // 'VstP'
constexpr int32_t kVstVersion = 2400;

// Field order and widths are the contract with the host, so nothing may be inserted or reordered.
// Alignment adds four bytes after magic, which puts dispatcher at 8, and four more after flags (56
// to 60), which puts reserved1 at 64.
struct AEffect {
  int32_t magic;
  DispatcherProc dispatcher;
  ProcessProc process;
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  int32_t numPrograms;
  int32_t numParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t flags;
  intptr reserved1;
  intptr reserved2;
  int32_t initialDelay;
  int32_t realQualities;
  int32_t offQualities;
  float ioRatio;
  // Every callback receives just the AEffect pointer, so this slot is where a plug-in keeps the
  // way back to its own instance.
  void* object;
  void* user;
  int32_t uniqueID;
  int32_t version;
  // Overwrites the output buffers, where the older process entry adds to them. A host looks for
  // effFlagsCanReplacing before it calls this one.
  ProcessProc processReplacing;
  ProcessDoubleProc processDoubleReplacing;
  // Fills the record from offset 136 to the 192 bytes checked below; a smaller tail would fail
  // that check.
  char future[56];
};
static_assert(sizeof(AEffect) == 192 && offsetof(AEffect, flags) == 56 && offsetof(AEffect, object) == 96 &&
              offsetof(AEffect, uniqueID) == 112 && offsetof(AEffect, processReplacing) == 120);

// Separate bits, combined with OR in AEffect::flags. A synth with an editor and replacing output
// has 1 + 16 + 256 = 273.
enum EffectFlags : int32_t {
  effFlagsHasEditor = 1,
  effFlagsCanReplacing = 16,
  effFlagsProgramChunks = 32,
  effFlagsIsSynth = 256,
};

// Host to plug-in.
enum EffectOpcode : int32_t {
  // Passed as the opcode argument of AEffect::dispatcher; what index, value, ptr and opt mean
  // depends on the opcode. The numbers have gaps (9 and 16 to 18, for example), so a dispatcher
  // needs a default branch, and values must stay explicit rather than be left to count up.
  effOpen = 0, effClose = 1, effSetProgram = 2, effGetProgram = 3, effSetProgramName = 4, effGetProgramName = 5,
  effGetParamLabel = 6, effGetParamDisplay = 7, effGetParamName = 8, effSetSampleRate = 10, effSetBlockSize = 11,
  effMainsChanged = 12, effEditGetRect = 13, effEditOpen = 14, effEditClose = 15, effEditIdle = 19,
  effIdentify = 22, effGetChunk = 23, effSetChunk = 24, effProcessEvents = 25, effCanBeAutomated = 26,
  effString2Parameter = 27, effGetProgramNameIndexed = 29, effGetInputProperties = 33,
  effGetOutputProperties = 34, effGetPlugCategory = 35, effSetSpeakerArrangement = 42, effSetBypass = 44,
  effGetEffectName = 45, effGetVendorString = 47, effGetProductString = 48, effGetVendorVersion = 49,
  effCanDo = 51, effGetTailSize = 52, effGetParameterProperties = 56, effGetVstVersion = 58,
  effEditKeyDown = 59, effEditKeyUp = 60, effSetEditKnobMode = 61, effGetCurrentMidiProgram = 63,
  effGetSpeakerArrangement = 69, effSetProcessPrecision = 77, effGetNumMidiInputChannels = 78,
  effGetNumMidiOutputChannels = 79,
};

// Plug-in to host.
enum HostOpcode : int32_t {
  // Passed as the opcode argument of HostCallback. These numbers overlap the host-to-plug-in ones:
  // 1 is audioMasterVersion here and effClose there, so a value has meaning only together with its
  // direction.
  audioMasterAutomate = 0, audioMasterVersion = 1, audioMasterWantMidi = 6, audioMasterGetTime = 7,
  audioMasterProcessEvents = 8, audioMasterIOChanged = 13, audioMasterSizeWindow = 15,
  audioMasterGetCurrentProcessLevel = 23, audioMasterGetVendorString = 32, audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34, audioMasterCanDo = 37, audioMasterUpdateDisplay = 42,
  audioMasterBeginEdit = 43, audioMasterEndEdit = 44,
};

enum : int32_t { kVstMidiType = 1 };
enum : int32_t { kPlugCategEffect = 1, kPlugCategSynth = 2 };
enum : int32_t { kVstProcessLevelOffline = 4 };
enum : int32_t { kVstAutomationReadWrite = 4 };
enum : int32_t { kVstPinIsActive = 1, kVstPinIsStereo = 2 };
enum : int32_t { kVstParameterIsSwitch = 1, kVstParameterUsesFloatStep = 4 };

// The general form of an event. Its first four fields match those of VstMidiEvent, so a reader
// checks type first and then treats the same 32 bytes as the specific record.
struct VstEvent {
  int32_t type;
  int32_t byteSize;
  // Offset in sample frames from the start of the block the event belongs to.
  int32_t deltaFrames;
  int32_t flags;
  char data[16];
};

struct VstMidiEvent {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  int32_t noteLength;
  int32_t noteOffset;
  // Six 32-bit fields come first, which puts the MIDI bytes at offset 24. The element type is
  // char, signed on x86, so a status byte such as 0x90 reads as negative until it is converted to
  // an unsigned type.
  char midiData[4];
  int8_t detune;
  uint8_t noteOffVelocity;
  uint8_t reserved1;
  uint8_t reserved2;
};
static_assert(sizeof(VstEvent) == 32 && sizeof(VstMidiEvent) == 32 && offsetof(VstMidiEvent, midiData) == 24);

// Declared with two entries; hosts allocate as many as numEvents says.
struct VstEvents {
  // The real length of events, which may be above or below the declared two. Three events need 16
  // + 3 * 8 = 40 bytes while sizeof gives 32, so the record must not be copied by its sizeof.
  int32_t numEvents;
  intptr reserved;
  VstEvent* events[2];
};
static_assert(offsetof(VstEvents, events) == 16);

// The bits with Valid in their name tell which VstTimeInfo fields the host filled in; a field
// whose bit is clear must not be used. The first two describe the transport itself.
enum TimeInfoFlags : int32_t {
  kVstTransportChanged = 1, kVstTransportPlaying = 2, kVstPpqPosValid = 0x200, kVstTempoValid = 0x400,
  kVstBarsValid = 0x800, kVstTimeSigValid = 0x2000,
};

// Eight doubles take 64 bytes and six 32-bit integers take 24, which gives 88 with no padding.
struct VstTimeInfo {
  double samplePos;
  double sampleRate;
  double nanoSeconds;
  double ppqPos;
  double tempo;
  double barStartPos;
  double cycleStartPos;
  double cycleEndPos;
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  int32_t smpteOffset;
  int32_t smpteFrameRate;
  int32_t samplesToNextClock;
  int32_t flags;
};
static_assert(sizeof(VstTimeInfo) == 88 && offsetof(VstTimeInfo, flags) == 84);

// The 64-byte label ends at 76, five integers bring shortLabel to 96, and the remaining fields end
// at 152, so no padding is needed.
struct VstParameterProperties {
  float stepFloat;
  float smallStepFloat;
  float largeStepFloat;
  char label[64];
  int32_t flags;
  int32_t minInteger;
  int32_t maxInteger;
  int32_t stepInteger;
  int32_t largeStepInteger;
  char shortLabel[8];
  int16_t displayIndex;
  int16_t category;
  int16_t numParametersInCategory;
  int16_t reserved;
  char categoryLabel[24];
  char future[16];
};
static_assert(sizeof(VstParameterProperties) == 152 && offsetof(VstParameterProperties, shortLabel) == 96);

struct VstPinProperties {
  char label[64];
  int32_t flags;
  int32_t arrangementType;
  char shortLabel[8];
  char future[48];
};
static_assert(sizeof(VstPinProperties) == 128);

struct VstSpeakerProperties {
  float azimuth;
  float elevation;
  float radius;
  float reserved;
  char name[64];
  int32_t type;
  char future[28];
};

// The speaker array has a fixed eight entries, so the record is 8 + 8 * 112 = 904 bytes whatever
// numChannels says. Code that walks the speakers must stop at eight.
struct VstSpeakerArrangement {
  int32_t type;
  int32_t numChannels;
  VstSpeakerProperties speakers[8];
};
static_assert(sizeof(VstSpeakerProperties) == 112 && sizeof(VstSpeakerArrangement) == 904);

// The order is top, left, bottom, right, so a positional initializer written for a left-first
// rectangle would swap the axes. Width is right - left and height is bottom - top.
struct ERect {
  int16_t top, left, bottom, right;
};
static_assert(sizeof(ERect) == 8);

// Buffer sizes, the terminating zero included.
constexpr int kProgramNameSize = 24;
// Leaves seven characters of text before the terminating zero.
constexpr int kParameterTextSize = 8;
constexpr int kEffectNameSize = 32;
constexpr int kVendorTextSize = 64;

}  // namespace vst2
