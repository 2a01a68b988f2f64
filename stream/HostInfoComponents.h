// Green components that show the host and its transport: host information (one set
// per process), the playing flag with its play-state events, offline mode, tempo,
// time signature and sample rate; two act on the engine (set the rate, clear the
// audio) and one holds the export settings of the plug-in.
#pragma once
#include <cstdint>
#include <new>

#include "engine/CInst.h"
#include "engine/root/CPlaybackValues.h"
#include "engine/root/EngineListeners.h"
#include "engine/root/WindowTimers.h"
#include "platform/types.h"

#define QM_GREEN_CREATE(cls)                                                       \
  static CInst* Create(int typeId, CInstCustom* parent, const float* position) {   \
    return new (std::nothrow) cls(typeId, parent, position);                        \
  }

class CInstVstHostInfo : public CInst {
 public:
  CInstVstHostInfo(int typeId, CInstCustom* parent, const float* position);
  ~CInstVstHostInfo() override;
  QM_GREEN_CREATE(CInstVstHostInfo)
  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  CString R2L_GetString(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

  // Process-wide: the host's texts and version, then every component hears of them.
  static void SetHostInfo(const CString& product, const CString& vendor, int version);
  // Back to no host (for tests of the pass-through).
  static void ForgetHostInfo();
  static bool IsHostKnown();
};

class CInstVSTEditorOpen : public CInst {
 public:
  CInstVSTEditorOpen(int typeId, CInstCustom* parent, const float* position);
  ~CInstVSTEditorOpen() override;
  QM_GREEN_CREATE(CInstVSTEditorOpen)
  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  void Initialise() override;
  bool R2L_GetBoolean(int stamp, int out) override;

 private:
  void Leave();
};

class CInstIsPlayingBool : public CInst, public IPlayStateComponent, public IWindowsTicker<10> {
 public:
  CInstIsPlayingBool(int typeId, CInstCustom* parent, const float* position);
  ~CInstIsPlayingBool() override;
  QM_GREEN_CREATE(CInstIsPlayingBool)
  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  bool R2L_GetBoolean(int stamp, int out) override;
  CInst* GetPlayStateInst() override { return this; }
  void MarkPlayStateChanged() override { m_pending = true; }
  void OnPlayStateChanged() override;
  void OnTick() override;
  bool IsPending() const { return m_pending; }

 private:
  bool m_pending = false;
  int64_t m_lastStopTicks = 0;
};

// The listeners of one or two playback kinds; each sends the notice's stamp on the
// output of its kind.
class CInstPlaybackValue : public CInst, public IPlaybackInfoListener {
 public:
  ~CInstPlaybackValue() override;
  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  void OnPlaybackInfoChanged(int kind, int stamp) override;

 protected:
  CInstPlaybackValue(int typeId, CInstCustom* parent, const float* position, int firstKind, int kinds);
  double Value(int kind) const;

 private:
  void Listen(bool on);
  const int m_firstKind;
  const int m_kinds;
};

class CInstOfflineMode : public CInstPlaybackValue {
 public:
  CInstOfflineMode(int typeId, CInstCustom* parent, const float* position)
      : CInstPlaybackValue(typeId, parent, position, kPlaybackOffline, 1) {}
  QM_GREEN_CREATE(CInstOfflineMode)
  bool R2L_GetBoolean(int stamp, int out) override;
};

class CInstTempo : public CInstPlaybackValue {
 public:
  CInstTempo(int typeId, CInstCustom* parent, const float* position)
      : CInstPlaybackValue(typeId, parent, position, kPlaybackTempo, 1) {}
  QM_GREEN_CREATE(CInstTempo)
  float R2L_GetFloat(int stamp, int out) override;
};

class CInstTimeSignature : public CInstPlaybackValue {
 public:
  CInstTimeSignature(int typeId, CInstCustom* parent, const float* position)
      : CInstPlaybackValue(typeId, parent, position, kPlaybackTimeSigNumerator, 2) {}
  QM_GREEN_CREATE(CInstTimeSignature)
  float R2L_GetFloat(int stamp, int out) override;
};

class CInstSampleRate : public CInst, public ISampleRateListener {
 public:
  CInstSampleRate(int typeId, CInstCustom* parent, const float* position);
  ~CInstSampleRate() override;
  QM_GREEN_CREATE(CInstSampleRate)
  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  float R2L_GetFloat(int stamp, int out) override;
  void OnSampleRateChanged() override;

 private:
  float EngineRate() const;
  float m_rate;
};

class CInstSetSampleRate : public CInst {
 public:
  CInstSetSampleRate(int typeId, CInstCustom* parent, const float* position)
      : CInst((uint16_t)typeId, parent, position) {}
  QM_GREEN_CREATE(CInstSetSampleRate)
  void L2R_TriggerId(int stamp, int in) override;
};

class CInstClearAudio : public CInst {
 public:
  CInstClearAudio(int typeId, CInstCustom* parent, const float* position)
      : CInst((uint16_t)typeId, parent, position) {}
  QM_GREEN_CREATE(CInstClearAudio)
  void L2R_TriggerId(int stamp, int in) override;
};

class CInstVstPluginInfo : public CInst {
 public:
  CInstVstPluginInfo(int typeId, CInstCustom* parent, const float* position)
      : CInst((uint16_t)typeId, parent, position) {}
  QM_GREEN_CREATE(CInstVstPluginInfo)
  CString GetPluginName();
  CString GetVendor();
  CString GetUniqueIdText();
  CString GetVersionText();
  int GetSubCategoryIndex();
  bool IsEffect();
  GUID GetClassId();
  CString GetText6();
  CString GetText7();
  CString GetText11();
  bool GetFlag8();
  bool GetFlag9();
  bool GetFlag10();

  // The text read as a GUID with or without braces; all zeros when it is none.
  static GUID ParseClassId(const CString& text);

 private:
  CString Text(int in);
  bool Flag(int in);
};
