// The VST 3 component and audio-processor interfaces, the host's stream, and the
// records of audio processing: buses, set-up, buffers, transport, events and
// parameter changes.
#pragma once
#include "platform/vst3/base.h"

namespace vst3 {

enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
// Passed as the dir argument of the bus calls, next to a MediaTypes value. Both are plain int32
// there and both use 0 and 1, so swapped arguments go unnoticed by the compiler.
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum IoModes : int32 { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
// One bit per speaker, so the number of set bits is the channel count: 0x3 has two and 0x80000 has
// one. Mono has a bit of its own and is not half of stereo.
enum : uint64 { kSpeakerEmpty = 0, kSpeakerStereo = 0x3, kSpeakerMono = 0x80000 };

// Counts are 32-bit and positions 64-bit. A read can deliver fewer bytes than asked for, so the
// caller compares numBytesRead with its request as well as checking the result code.
class IBStream : public FUnknown {
 public:
  enum { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
  /* 3 */ virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  /* 4 */ virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  /* 5 */ virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
  /* 6 */ virtual tresult tell(int64* pos) = 0;
};
inline constexpr Iid kIBStreamIid = MakeIid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

// The shared base of IComponent and IEditController. initialize comes before other use and
// terminate ends it; references to the context taken in between must be released by then.
class IPluginBase : public FUnknown {
 public:
  /* 3 */ virtual tresult initialize(FUnknown* context) = 0;
  /* 4 */ virtual tresult terminate() = 0;
};
inline constexpr Iid kIPluginBaseIid = MakeIid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

// Three integers, a 256-byte name and two more integers give 276 bytes without padding.
struct BusInfo {
  enum { kDefaultActive = 1, kIsControlVoltage = 2 };
  int32 mediaType;
  int32 direction;
  int32 channelCount;
  String128 name;
  int32 busType;
  uint32 flags;
};
static_assert(sizeof(BusInfo) == 276);

struct RoutingInfo {
  int32 mediaType;
  int32 busIndex;
  int32 channel;
};

// getState writes the stream that later goes back to setState and also to
// IEditController::setComponentState, so both readers depend on its format. setActive(true) comes
// after the set-up calls, which makes it the place to allocate what processing needs.
class IComponent : public IPluginBase {
 public:
  /* 5 */ virtual tresult getControllerClassId(char* classId) = 0;
  /* 6 */ virtual tresult setIoMode(int32 mode) = 0;
  /* 7 */ virtual int32 getBusCount(int32 type, int32 dir) = 0;
  /* 8 */ virtual tresult getBusInfo(int32 type, int32 dir, int32 index, BusInfo* bus) = 0;
  /* 9 */ virtual tresult getRoutingInfo(RoutingInfo* inInfo, RoutingInfo* outInfo) = 0;
  /* 10 */ virtual tresult activateBus(int32 type, int32 dir, int32 index, TBool state) = 0;
  /* 11 */ virtual tresult setActive(TBool state) = 0;
  /* 12 */ virtual tresult setState(IBStream* state) = 0;
  /* 13 */ virtual tresult getState(IBStream* state) = 0;
};
inline constexpr Iid kIComponentIid = MakeIid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

// The three integers end at 12, so four bytes of padding put sampleRate at 16.
struct ProcessSetup {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 maxSamplesPerBlock;
  double sampleRate;
};
static_assert(sizeof(ProcessSetup) == 24);

// Padding after numChannels puts silenceFlags at 8 and the pointer at 16.
struct AudioBusBuffers {
  int32 numChannels;
  // A set bit is a hint that goes with the samples; for a stereo bus with both channels silent the
  // value is 0x3.
  uint64 silenceFlags;  // bit n: channel n is silent
  // The valid member is chosen by ProcessData::symbolicSampleSize: channelBuffers32 for kSample32,
  // channelBuffers64 for kSample64. Both pointers share one address, so the wrong choice reads
  // samples of the wrong width.
  union {
    float** channelBuffers32;
    double** channelBuffers64;
  };
};
static_assert(sizeof(AudioBusBuffers) == 24);

struct FrameRate {
  uint32 framesPerSecond;
  uint32 flags;
};

struct Chord {
  uint8 keyNote;
  uint8 rootNote;
  int16 chordMask;
};

// The bits with Valid in their name tell which fields the host filled in, so tempo is read only
// when state has kTempoValid. kPlaying, kCycleActive and kRecording describe the transport
// instead. A state of 0x402 means playing with a valid tempo.
struct ProcessContext {
  enum StatesAndFlags : uint32 {
    kPlaying = 0x2, kCycleActive = 0x4, kRecording = 0x8, kSystemTimeValid = 0x100,
    kProjectTimeMusicValid = 0x200, kTempoValid = 0x400, kBarPositionValid = 0x800,
    kCycleValid = 0x1000, kTimeSigValid = 0x2000, kSmpteValid = 0x4000, kClockValid = 0x8000,
    kContTimeValid = 0x20000, kChordValid = 0x40000,
  };
  uint32 state;
  double sampleRate;
  int64 projectTimeSamples;
  // Counted in nanoseconds, unlike the sample-based times around it.
  int64 systemTime;
  int64 continousTimeSamples;
  // Musical positions are in quarter notes, so in 4/4 time the third bar starts at 8.0.
  double projectTimeMusic;
  double barPositionMusic;
  double cycleStartMusic;
  double cycleEndMusic;
  double tempo;
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  Chord chord;
  int32 smpteOffsetSubframes;
  FrameRate frameRate;
  int32 samplesToNextClock;
};
static_assert(sizeof(ProcessContext) == 112);

struct NoteOnEvent {
  int16 channel;
  int16 pitch;
  float tuning;
  float velocity;
  int32 length;
  int32 noteId;
};

// Not a copy of NoteOnEvent: velocity is at offset 4 here, where the note-on record has tuning.
// Code must pick the union member by Event::type before it reads either.
struct NoteOffEvent {
  int16 channel;
  int16 pitch;
  float velocity;
  int32 noteId;
  float tuning;
};

struct DataEvent {
  enum { kMidiSysEx = 0 };
  uint32 size;
  uint32 type;
  // Points to data outside the event, so copying an Event does not copy these bytes; whoever keeps
  // the event beyond the current block must copy them too.
  const uint8* bytes;
};

struct PolyPressureEvent {
  int16 channel;
  int16 pitch;
  float pressure;
  int32 noteId;
};

// controlNumber is unsigned because it also carries kAfterTouch (128) and kPitchBend (129), which
// do not fit in a signed byte. value2 is the second data byte for messages that need one, such as
// pitch bend.
struct LegacyMIDICCOutEvent {
  uint8 controlNumber;
  int8 channel;
  int8 value;
  int8 value2;
};

// The header fields end at 20, and the pointer in DataEvent aligns the union to 24. With its 24
// bytes the record is 48 long.
struct Event {
  enum EventFlags : uint16 { kIsLive = 1 };
  enum EventTypes : uint16 {
    kNoteOnEvent = 0, kNoteOffEvent = 1, kDataEvent = 2, kPolyPressureEvent = 3,
    kLegacyMIDICCOutEvent = 65535,
  };
  int32 busIndex;
  // Position in samples from the start of the block, so it lies below ProcessData::numSamples.
  int32 sampleOffset;
  double ppqPosition;
  uint16 flags;
  uint16 type;
  union {
    NoteOnEvent noteOn;
    NoteOffEvent noteOff;
    DataEvent data;
    PolyPressureEvent polyPressure;
    LegacyMIDICCOutEvent midiCCOut;
    uint8 payload[24];
  };
};
static_assert(sizeof(Event) == 48);

// getEvent fills a record supplied by the caller, with indexes from 0 to getEventCount() - 1.
class IEventList : public FUnknown {
 public:
  /* 3 */ virtual int32 getEventCount() = 0;
  /* 4 */ virtual tresult getEvent(int32 index, Event* e) = 0;
  /* 5 */ virtual tresult addEvent(Event* e) = 0;
};
inline constexpr Iid kIEventListIid = MakeIid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

// The changes of one parameter within one block, as points of sample offset and normalized value
// in rising order of offset. A reader that wants just the final value takes the point at
// getPointCount() - 1, after checking that the count is not zero.
class IParamValueQueue : public FUnknown {
 public:
  /* 3 */ virtual ParamID getParameterId() = 0;
  /* 4 */ virtual int32 getPointCount() = 0;
  /* 5 */ virtual tresult getPoint(int32 index, int32* sampleOffset, ParamValue* value) = 0;
  /* 6 */ virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32* index) = 0;
};
inline constexpr Iid kIParamValueQueueIid = MakeIid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

// Holds one queue per changed parameter. The index is a position in this block's list, not a
// parameter id; the id comes from the queue's getParameterId.
class IParameterChanges : public FUnknown {
 public:
  /* 3 */ virtual int32 getParameterCount() = 0;
  /* 4 */ virtual IParamValueQueue* getParameterData(int32 index) = 0;
  /* 5 */ virtual IParamValueQueue* addParameterData(const ParamID* id, int32* index) = 0;
};
inline constexpr Iid kIParameterChangesIid = MakeIid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

// Five integers end at 20, padding brings the first pointer to 24, and seven pointers end at 80.
// The parameter, event and context pointers are optional and must be tested for null. numSamples
// may be 0 when a host just wants to deliver parameter changes.
struct ProcessData {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 numSamples;
  int32 numInputs;
  int32 numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};
static_assert(sizeof(ProcessData) == 80);

// The usual order is setBusArrangements and setupProcessing while inactive, then
// IComponent::setActive, setProcessing and repeated process calls. process runs on the audio
// thread, so it must not block or allocate.
class IAudioProcessor : public FUnknown {
 public:
  /* 3 */ virtual tresult setBusArrangements(uint64* inputs, int32 numIns, uint64* outputs, int32 numOuts) = 0;
  /* 4 */ virtual tresult getBusArrangement(int32 dir, int32 index, uint64* arr) = 0;
  /* 5 */ virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
  /* 6 */ virtual uint32 getLatencySamples() = 0;
  /* 7 */ virtual tresult setupProcessing(ProcessSetup* setup) = 0;
  /* 8 */ virtual tresult setProcessing(TBool state) = 0;
  /* 9 */ virtual tresult process(ProcessData* data) = 0;
  /* 10 */ virtual uint32 getTailSamples() = 0;
};
inline constexpr Iid kIAudioProcessorIid = MakeIid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

// Returns a bit mask naming the ProcessContext fields the plug-in needs, so a host can leave out
// the others.
class IProcessContextRequirements : public FUnknown {
 public:
  /* 3 */ virtual uint32 getProcessContextRequirements() = 0;
};
inline constexpr Iid kIProcessContextRequirementsIid = MakeIid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

}  // namespace vst3
