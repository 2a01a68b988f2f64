// Every service that layers above the engine install for it, in one place: the
// factory table (the factory library), the script layer (switching a script
// component off, storing its output values, deleting script events on the
// interpreter thread, the MIDI inside script values), the stand-alone audio drivers,
// the schematic window, the sequencer transport and the MIDI device layer (the
// media library). Each upper library installs its own from one Install function
// that the library entry calls. All but the factory
// table are optional: without them the engine does the least that keeps its own
// state sound (see each interface).
#pragma once
#include <cstdint>

#include "catalogue/GraphicsObj.h"
#include "engine/ScriptValue.h"
#include "platform/CString.h"

class CInst;
class CInstCustom;
class CMidiMessage;
class CStateData;
class CSynth;
class CSchematicWnd;
class CTimedEventBase;
class IAsioInput;
class IAsioOutput;
class IMIDIInReceiver;
class ISchematicControlParent;

// The script component's services (type id 1110).
class IScriptHost {
 public:
  virtual ~IScriptHost() = default;
  // Switches the component's interpreter off (the scheduler passes (true, true)).
  virtual void SetInterpreterOff(CInst* component, bool off, bool withMessage) = 0;
  // Posts the "SetOutValue" request for the component to the interpreter.
  virtual void PostSetOutValue(CInst* component, VALUE value, int outIndex, int keptValueId) = 0;
  // Removes a value the interpreter keeps for the component.
  virtual void ReleaseKeptValue(CInst* component, int keptValueId) = 0;
  // Posts a "Delete Event" request that deletes the event on the interpreter thread.
  // False when it could not be posted; the caller then deletes the event itself.
  virtual bool PostDeleteEvent(CTimedEventBase* event) = 0;
  // Takes a script component that its module lets go: the component outlives its
  // place in the schematic while its script object may still refer to it, and is
  // deleted once that object is gone. False leaves the deletion to the caller.
  virtual bool RetireComponent(CInst*) { return false; }
  // Returns once the script calls that audio threads posted so far have run: an engine
  // calls it before it takes itself apart.
  virtual void WaitForAudioCalls() {}
};
// Without a host, script events are deleted where they end and the script requests
// are dropped.
void SetScriptHost(IScriptHost* host);
IScriptHost* GetScriptHost();
// Deletes a component that leaves the schematic; a script component is retired
// through the script host instead, when one is installed.
void DeleteComponent(CInst* component);

enum : int { AUDIO_DRIVER_NONE = 0, AUDIO_DRIVER_DIRECTSOUND = 1, AUDIO_DRIVER_ASIO = 2 };

// The stand-alone drivers (authoring and program run modes).
class IAudioDriverHost {
 public:
  virtual ~IAudioDriverHost() = default;
  // 0 none, 1 DirectSound, 2 ASIO.
  virtual int GetDriverState() = 0;
  virtual void AsioSuspend() = 0;
  virtual void AsioResume() = 0;
  virtual void DirectSoundSuspend() = 0;
  virtual void DirectSoundResume() = 0;
  virtual bool AsioSetSampleRate(float rate) = 0;
  virtual float AsioGetSampleRate() = 0;
  virtual float DirectSoundGetSampleRate() = 0;
  virtual void AsioReleaseSynth(CSynth* engine) = 0;
  virtual void DirectSoundReleaseSynth(CSynth* engine) = 0;
  // The engine whose window took the focus becomes the owner of the stand-alone
  // devices: the previous owner's stream stops and this engine's selection starts.
  virtual void AsioActivateSynth(CSynth*) {}
  virtual void DirectSoundActivateSynth(CSynth*) {}
  // The driver components that the running ASIO host recorded; null when none.
  virtual IAsioOutput* GetRecordedAsioOutput() = 0;
  virtual IAsioInput* GetRecordedAsioInput() = 0;
  // Driver start and stop for an engine.
  virtual void StartAsio(CSynth* engine, bool fromInput) = 0;
  virtual void StopAsio(CSynth* engine, bool refreshComponents) = 0;
  virtual void StartDirectSound(CSynth* engine) = 0;
  virtual void StopDirectSound(CSynth* engine, bool refreshComponents) = 0;
  // The open low-latency driver's buffer sizes in frames (0 without one).
  virtual int AsioBufferSize(int which) { return 0; }
};
enum : int { ASIO_BUFFER_MIN = 0, ASIO_BUFFER_MAX = 1, ASIO_BUFFER_PREFERRED = 2, ASIO_BUFFER_GRANULARITY = 3 };
// Without a host the driver state is 0 and driver operations do nothing.
void SetAudioDriverHost(IAudioDriverHost* host);
IAudioDriverHost* GetAudioDriverHost();

// What the engine root asks of the schematic window. Items are passed as the
// component or module they stand for; the window makes its own handles of them.
// Everything past the first two answers "nothing to do" until a window says more.
class IEngineWindowHost {
 public:
  virtual ~IEngineWindowHost() = default;
  virtual bool IsWindowVisible(CSchematicWnd* window) = 0;
  // Re-render the whole view and show it at once.
  virtual void RedrawAll(CSchematicWnd* window, int full) = 0;
  // 1 to 6 while the user drags something; 0 otherwise.
  virtual int GetDragState(CSchematicWnd*) { return 0; }
  // Set while the window itself redraws for a hover change.
  virtual bool IsHoverRedraw(CSchematicWnd*) { return false; }
  virtual void RedrawItem(CSchematicWnd*, CInst*) {}
  // A pixel rectangle (left, top, right, bottom) of the item.
  virtual void RedrawItemRect(CSchematicWnd*, CInst*, int, int, int, int) {}
  virtual void RedrawRubyItem(CSchematicWnd*, CInst*, int) {}
  // Re-render a client rectangle (left, top, right, bottom) and show it at once.
  virtual void RedrawRect(CSchematicWnd*, int, int, int, int) {}
  // The editor's selection bounds in client pixels (x, y, w, h).
  virtual CRectF ViewToClient(CSchematicWnd*, bool) { return {}; }
  // The window's client area in pixels (x, y, w, h).
  virtual CRectF GetClientArea(CSchematicWnd*) { return {}; }
  virtual ISchematicControlParent* GetControlParent(CSchematicWnd*) { return nullptr; }
  virtual void SetFocus(CSchematicWnd*) {}
  // Takes (true) or releases (false) the pointer for the window.
  virtual void SetCapture(CSchematicWnd*, bool) {}
};
void SetEngineWindowHost(IEngineWindowHost* host);
IEngineWindowHost* GetEngineWindowHost();

// The sequencer transport that each engine owns.
class ISeqTransport {
 public:
  virtual ~ISeqTransport() = default;
  virtual void BeginBlock(int count) = 0;
  virtual void EndBlock() = 0;
  virtual void SetSampleRate(float rate) = 0;
};
// Makes the transport of a new engine; without a factory an engine has none.
using SeqTransportFactory = ISeqTransport* (*)(CSynth* engine);
void SetSeqTransportFactory(SeqTransportFactory factory);
SeqTransportFactory GetSeqTransportFactory();

// Allocates a component of its class and constructs it with the type id, the
// parent module (may be null) and the position (x, y in the parent's grid units).
// Null when no memory could be had; the caller owns the component.
using ComponentFactory = CInst* (*)(int typeId, CInstCustom* parent, const float* position);
// Stores the factory of every id that has one; the table is cleared before. The
// factory library installs it: only it knows every component family.
using ComponentFactoryTableBuilder = void (*)(ComponentFactory* table);
void SetComponentFactoryBuilder(ComponentFactoryTableBuilder builder);
ComponentFactoryTableBuilder GetComponentFactoryBuilder();

// A value event whose payload is a script object: the script layer installs how
// to find the MIDI message such an object wraps (null when it wraps none).
using ScriptValueMidiFn = const CMidiMessage* (*)(CTimedEventBase* event);
void SetScriptValueMidiHook(ScriptValueMidiFn fn);
ScriptValueMidiFn GetScriptValueMidiHook();

// The process-wide MIDI device layer, by system device number (the media library).
class IMidiDeviceHost {
 public:
  virtual ~IMidiDeviceHost() = default;
  virtual unsigned GetMidiInDeviceCount() = 0;
  virtual unsigned GetMidiOutDeviceCount() = 0;
  // Empty when the name cannot be read.
  virtual CString GetMidiInDeviceName(unsigned index) = 0;
  virtual CString GetMidiOutDeviceName(unsigned index) = 0;
  // The device's input goes to receiver from now on (the last opener wins).
  virtual bool OpenMidiInDevice(IMIDIInReceiver* receiver, unsigned index) = 0;
  virtual bool OpenMidiOutDevice(unsigned index) = 0;
  virtual bool SendMidiOut(unsigned index, const CMidiMessage& message) = 0;
  // Returns once no delivery to the receiver is running.
  virtual void RemoveMidiInReceiver(IMIDIInReceiver* receiver) = 0;
};
// Without a device layer an engine lists no devices and opens none.
void SetMidiDeviceHost(IMidiDeviceHost* host);
IMidiDeviceHost* GetMidiDeviceHost();

// The schematic window takes a component's state record; installed by the window
// layer, absent in a build without it.
using RecordDataChangeFn = void (*)(CSchematicWnd* window, CInst* inst, CStateData* data);
void SetRecordDataChangeHook(RecordDataChangeFn fn);
RecordDataChangeFn GetRecordDataChangeHook();
