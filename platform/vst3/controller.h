// The VST 3 edit-controller side: parameters, units and program lists, MIDI
// mapping, the host's component handler and application, and the connection
// points through which a host joins component and controller.
#pragma once
#include "platform/vst3/processor.h"

namespace vst3 {

// Declared ahead so that IEditController::createView can return a pointer to it; the interface
// itself comes later in this header.
class IPlugView;

// The id and three 256-byte texts end at 772, and stepCount fills the gap up to 776, so the double
// that follows is aligned without padding and the record ends at 792.
struct ParameterInfo {
  enum ParameterFlags : int32 {
    kNoFlags = 0, kCanAutomate = 1, kIsReadOnly = 2, kIsWrapAround = 4, kIsList = 8,
    kIsHidden = 16, kIsProgramChange = 0x8000, kIsBypass = 0x10000,
  };
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  // Zero means a continuous parameter; n means n + 1 distinct values, so 1 is an on/off switch and
  // 3 gives four choices.
  int32 stepCount;
  // In the normalized range 0 to 1, not in the units shown to the user.
  ParamValue defaultNormalizedValue;
  int32 unitId;
  int32 flags;
};
static_assert(sizeof(ParameterInfo) == 792);

// The root unit has kNoParentUnitId as its parent, and a unit without programs carries
// kNoProgramListId. Both are -1, a value that real ids must not take.
enum : int32 { kRootUnitId = 0, kNoParentUnitId = -1, kNoProgramListId = -1 };
// All 32 bits set. ParamID is unsigned, so comparing an id with a 64-bit -1 would not match this
// value.
enum : ParamID { kNoParamId = 0xFFFFFFFF };

// Bits that may be combined in one restartComponent call: a change of both buses and latency is 2
// + 8 = 10.
enum RestartFlags : int32 {
  kReloadComponent = 1, kIoChanged = 2, kParamValuesChanged = 4, kLatencyChanged = 8,
  kParamTitlesChanged = 0x10, kMidiCCAssignmentChanged = 0x20,
};

// MIDI controller numbers beyond the 128 controllers.
enum : int16 { kAfterTouch = 128, kPitchBend = 129, kCountCtrlNumber = 130 };

// Implemented by the host and called by the controller when the user moves a control. One gesture
// is beginEdit, then performEdit for the values along the way, then endEdit with the same id,
// which lets the host record it as one automation move.
class IComponentHandler : public FUnknown {
 public:
  /* 3 */ virtual tresult beginEdit(ParamID id) = 0;
  /* 4 */ virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
  /* 5 */ virtual tresult endEdit(ParamID id) = 0;
  /* 6 */ virtual tresult restartComponent(int32 flags) = 0;
};
inline constexpr Iid kIComponentHandlerIid = MakeIid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

// Deriving from IPluginBase puts initialize and terminate in slots 3 and 4, so the controller's
// own functions start at 5. setComponentState receives the state saved by the component, so the
// controller can follow it, while setState and getState carry the controller's own data. The two
// streams must not be mixed up.
class IEditController : public IPluginBase {
 public:
  /* 5 */ virtual tresult setComponentState(IBStream* state) = 0;
  /* 6 */ virtual tresult setState(IBStream* state) = 0;
  /* 7 */ virtual tresult getState(IBStream* state) = 0;
  /* 8 */ virtual int32 getParameterCount() = 0;
  /* 9 */ virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo* info) = 0;
  /* 10 */ virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, char16* string) = 0;
  /* 11 */ virtual tresult getParamValueByString(ParamID id, char16* string, ParamValue* valueNormalized) = 0;
  /* 12 */ virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  /* 13 */ virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  /* 14 */ virtual ParamValue getParamNormalized(ParamID id) = 0;
  /* 15 */ virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
  /* 16 */ virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
  /* 17 */ virtual IPlugView* createView(const char* name) = 0;
};
inline constexpr Iid kIEditControllerIid = MakeIid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

// Derives from FUnknown, not from IEditController, so its slots start again at 3. A host gets it
// with queryInterface and must not cast an IEditController pointer to it.
class IEditController2 : public FUnknown {
 public:
  /* 3 */ virtual tresult setKnobMode(int32 mode) = 0;
  /* 4 */ virtual tresult openHelp(TBool onlyCheck) = 0;
  /* 5 */ virtual tresult openAboutBox(TBool onlyCheck) = 0;
};
inline constexpr Iid kIEditController2Iid = MakeIid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);

// Units form a tree through parentUnitId, and programListId links a unit to a ProgramListInfo with
// the same id. The size is 4 + 4 + 256 + 4 = 268.
struct UnitInfo {
  int32 id;
  int32 parentUnitId;
  String128 name;
  int32 programListId;
};
static_assert(sizeof(UnitInfo) == 268);

struct ProgramListInfo {
  int32 id;
  String128 name;
  int32 programCount;
};
static_assert(sizeof(ProgramListInfo) == 264);

// Some calls take a position and others an id, both as int32: getUnitInfo and getProgramListInfo
// count from 0, while selectUnit and getProgramName expect the ids found in the records those
// calls fill. Passing one for the other compiles without a warning.
class IUnitInfo : public FUnknown {
 public:
  /* 3 */ virtual int32 getUnitCount() = 0;
  /* 4 */ virtual tresult getUnitInfo(int32 unitIndex, UnitInfo* info) = 0;
  /* 5 */ virtual int32 getProgramListCount() = 0;
  /* 6 */ virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo* info) = 0;
  /* 7 */ virtual tresult getProgramName(int32 listId, int32 programIndex, char16* name) = 0;
  /* 8 */ virtual tresult getProgramInfo(int32 listId, int32 programIndex, const char* attributeId, char16* value) = 0;
  /* 9 */ virtual tresult hasProgramPitchNames(int32 listId, int32 programIndex) = 0;
  /* 10 */ virtual tresult getProgramPitchName(int32 listId, int32 programIndex, int16 midiPitch, char16* name) = 0;
  /* 11 */ virtual int32 getSelectedUnit() = 0;
  /* 12 */ virtual tresult selectUnit(int32 unitId) = 0;
  /* 13 */ virtual tresult getUnitByBus(int32 type, int32 dir, int32 busIndex, int32 channel, int32* unitId) = 0;
  /* 14 */ virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;
};
inline constexpr Iid kIUnitInfoIid = MakeIid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);

// Lets a host turn incoming MIDI controllers into parameter changes. The controller number runs
// from 0 to kCountCtrlNumber - 1, so aftertouch (128) and pitch bend (129) are asked for in the
// same way.
class IMidiMapping : public FUnknown {
 public:
  /* 3 */ virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel, int16 midiControllerNumber,
                                                       ParamID* id) = 0;
};
inline constexpr Iid kIMidiMappingIid = MakeIid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);

// getString fills the caller's buffer and takes its size in bytes, not characters: a String128 is
// 256. getBinary instead hands back a pointer and a size, so the caller supplies no buffer.
class IAttributeList : public FUnknown {
 public:
  /* 3 */ virtual tresult setInt(const char* id, int64 value) = 0;
  /* 4 */ virtual tresult getInt(const char* id, int64* value) = 0;
  /* 5 */ virtual tresult setFloat(const char* id, double value) = 0;
  /* 6 */ virtual tresult getFloat(const char* id, double* value) = 0;
  /* 7 */ virtual tresult setString(const char* id, const char16* string) = 0;
  /* 8 */ virtual tresult getString(const char* id, char16* string, uint32 sizeInBytes) = 0;
  /* 9 */ virtual tresult setBinary(const char* id, const void* data, uint32 size) = 0;
  /* 10 */ virtual tresult getBinary(const char* id, const void** data, uint32* size) = 0;
};
inline constexpr Iid kIAttributeListIid = MakeIid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);

// A named set of attributes sent through IConnectionPoint::notify. The id tells the receiver which
// attributes to look for.
class IMessage : public FUnknown {
 public:
  /* 3 */ virtual const char* getMessageID() = 0;
  /* 4 */ virtual void setMessageID(const char* id) = 0;
  /* 5 */ virtual IAttributeList* getAttributes() = 0;
};
inline constexpr Iid kIMessageIid = MakeIid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);

// Implemented on both sides; the host calls connect on each with the other as argument, and
// disconnect before they are taken down. A host may put a proxy between the two, so the other
// pointer must not be cast to a concrete class.
class IConnectionPoint : public FUnknown {
 public:
  /* 3 */ virtual tresult connect(IConnectionPoint* other) = 0;
  /* 4 */ virtual tresult disconnect(IConnectionPoint* other) = 0;
  /* 5 */ virtual tresult notify(IMessage* message) = 0;
};
inline constexpr Iid kIConnectionPointIid = MakeIid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);

// The context object passed to initialize can be asked for this interface. createInstance takes
// its two ids as 16 raw bytes, not as text, and is how a plug-in obtains an IMessage.
class IHostApplication : public FUnknown {
 public:
  /* 3 */ virtual tresult getName(char16* name) = 0;
  /* 4 */ virtual tresult createInstance(char* cid, char* iid, void** obj) = 0;
};
inline constexpr Iid kIHostApplicationIid = MakeIid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

// 32-bit and left first, unlike the 16-bit, top-first ERect of the VST 2 interface, so values must
// be carried over field by field.
struct ViewRect {
  int32 left, top, right, bottom;
};

class IPlugFrame;

// A host calls setFrame, then attached with the parent window and its type, and finally removed.
// Resizing works in both directions: the host announces a new size with onSize, and the view asks
// for one through IPlugFrame::resizeView.
class IPlugView : public FUnknown {
 public:
  /* 3 */ virtual tresult isPlatformTypeSupported(const char* type) = 0;
  /* 4 */ virtual tresult attached(void* parent, const char* type) = 0;
  /* 5 */ virtual tresult removed() = 0;
  /* 6 */ virtual tresult onWheel(float distance) = 0;
  /* 7 */ virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
  /* 8 */ virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
  /* 9 */ virtual tresult getSize(ViewRect* size) = 0;
  /* 10 */ virtual tresult onSize(ViewRect* newSize) = 0;
  /* 11 */ virtual tresult onFocus(TBool state) = 0;
  /* 12 */ virtual tresult setFrame(IPlugFrame* frame) = 0;
  /* 13 */ virtual tresult canResize() = 0;
  /* 14 */ virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};
inline constexpr Iid kIPlugViewIid = MakeIid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

// Implemented by the host. The view passes itself as the first argument, so the host knows which
// view wants the new size.
class IPlugFrame : public FUnknown {
 public:
  /* 3 */ virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};
inline constexpr Iid kIPlugFrameIid = MakeIid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

// The host's run loop on Linux, offered by the plug frame: a view's timers and its
// window-system connection are served on the host's user-interface thread.
class IEventHandler : public FUnknown {
 public:
  /* 3 */ virtual void onFDIsSet(int fd) = 0;
};
inline constexpr Iid kIEventHandlerIid = MakeIid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

class ITimerHandler : public FUnknown {
 public:
  /* 3 */ virtual void onTimer() = 0;
};
inline constexpr Iid kITimerHandlerIid = MakeIid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

// The two unregister calls take just the handler, so the handler pointer is what identifies a
// registration. Both must be made before the handler is destroyed, or the host would call into
// freed memory.
class IRunLoop : public FUnknown {
 public:
  /* 3 */ virtual tresult registerEventHandler(IEventHandler* handler, int fd) = 0;
  /* 4 */ virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
  /* 5 */ virtual tresult registerTimer(ITimerHandler* handler, uint64 milliseconds) = 0;
  /* 6 */ virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};
inline constexpr Iid kIRunLoopIid = MakeIid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

}  // namespace vst3
