// Green components that show and change the audio devices without the selector
// bodies: the combined output device list with its count (545) and a selector by
// index into it (546), the channel names of the selected devices (1162), the same
// list and selector for ring-buffer input devices (1061, 1062), and the low-latency
// driver's control panel with its selected flag (1004). The lists are shared by all
// engines of the process and follow the engine's audio-device notices.
#pragma once
#include <new>
#include <vector>

#include "engine/CInst.h"
#include "engine/root/EngineListeners.h"

#define QM_AUDIO_INFO_CREATE(cls)                                                \
  static CInst* Create(int typeId, CInstCustom* parent, const float* position) { \
    return new (std::nothrow) cls(typeId, parent, position);                      \
  }

// The base of the six: a registered audio-device listener of its engine.
class CInstAudioInfoBase : public CInst, public IAudioDeviceListener {
 public:
  ~CInstAudioInfoBase() override;
  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  void OnAudioDeviceListChanged() override {}
  void OnAudioDriverChanged() override {}

 protected:
  CInstAudioInfoBase(int typeId, CInstCustom* parent, const float* position, bool initAfterLoad);
  void NotifyOutput(int out);
  void NotifyBothOutputs();
};

// A device list with its count: the count (out 0) and the names (out 1) of one of
// the process-wide lists, rebuilt for the engine when read and on its notices.
class CInstAudioDeviceList : public CInstAudioInfoBase {
 public:
  using Rebuild = const std::vector<CString>& (*)(CSynth* engine);
  void Initialise() override;
  int R2L_GetInt(int stamp, int out) override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;
  void OnAudioDeviceListChanged() override;

 protected:
  CInstAudioDeviceList(int typeId, CInstCustom* parent, const float* position, Rebuild rebuild,
                       const std::vector<CString>& list);

 private:
  Rebuild m_rebuild;
  const std::vector<CString>& m_list;
};

class CInstAudioDevices : public CInstAudioDeviceList {
 public:
  CInstAudioDevices(int typeId, CInstCustom* parent, const float* position);
  QM_AUDIO_INFO_CREATE(CInstAudioDevices)
};

class CInstDirectSoundInDevices : public CInstAudioDeviceList {
 public:
  CInstDirectSoundInDevices(int typeId, CInstCustom* parent, const float* position);
  QM_AUDIO_INFO_CREATE(CInstDirectSoundInDevices)
};

class CInstAudioInOuts : public CInstAudioInfoBase {
 public:
  CInstAudioInOuts(int typeId, CInstCustom* parent, const float* position);
  QM_AUDIO_INFO_CREATE(CInstAudioInOuts)
  void Initialise() override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;
  void OnAudioDriverChanged() override;
};

// A selector by index into a device list: a trigger (and a linked index at start)
// picks the device at the index, a negative one drops the selection.
class CInstAudioIndexSelect : public CInstAudioInfoBase {
 public:
  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnAudioDriverChanged() override { NotifyOutput(0); }

 protected:
  CInstAudioIndexSelect(int typeId, CInstCustom* parent, const float* position);
  // With an engine, after the index is read; the window is redrawn after.
  virtual void Pick(int index) = 0;

 private:
  void Apply(int stamp);
};

class CInstAudioSelect : public CInstAudioIndexSelect {
 public:
  CInstAudioSelect(int typeId, CInstCustom* parent, const float* position);
  QM_AUDIO_INFO_CREATE(CInstAudioSelect)
  int R2L_GetInt(int stamp, int out) override;

 private:
  void Pick(int index) override;
};

class CInstDirectSoundInSelect : public CInstAudioIndexSelect {
 public:
  CInstDirectSoundInSelect(int typeId, CInstCustom* parent, const float* position);
  QM_AUDIO_INFO_CREATE(CInstDirectSoundInSelect)
  int R2L_GetInt(int stamp, int out) override;

 private:
  void Pick(int index) override;
};

class CInstASIOPanel : public CInstAudioInfoBase {
 public:
  CInstASIOPanel(int typeId, CInstCustom* parent, const float* position);
  QM_AUDIO_INFO_CREATE(CInstASIOPanel)
  void L2R_TriggerId(int stamp, int in) override;
  bool R2L_GetBoolean(int stamp, int out) override;
  bool IsInputLinked(int in) override { return false; }
  void OnAudioDriverChanged() override { NotifyOutput(0); }
};

// The process-wide lists, rebuilt for an engine as its audio components change.
const std::vector<CString>& RebuildAudioDeviceList(CSynth* engine);
int GetAudioDeviceListDirectSoundCount();
// The device at this index of the combined list becomes the schematic's output: its
// output component's choice (a ring-buffer device) or its low-latency components'
// (a driver); below 0 every choice is let go. The selector component (546) and a
// program's devices menu share it.
void SelectAudioDevice(CSynth* engine, int index);
// The index of the chosen device in the combined list, -1 for none.
int GetSelectedAudioDevice(CSynth* engine);
const std::vector<CString>& RebuildDirectSoundInDeviceList(CSynth* engine);
void RebuildAudioChannelNames(CSynth* engine);
const std::vector<CString>& GetAudioInputChannelNames();
const std::vector<CString>& GetAudioOutputChannelNames();
// Back to the state before any list was built (tests).
void ResetAudioDeviceLists();
