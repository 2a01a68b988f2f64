// A pin of a component: its owner and index, its connector type (through the type's
// symbol), its label and position, and the ordered list of links that end at it.
// Inputs pull values through their links, outputs push triggers and events along
// theirs; both keep activity counters that the editor shows.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "engine/CMidiMessage.h"
#include "engine/EngineTypes.h"

struct CPinDef;

class CConnectorBase {
 public:
  CConnectorBase(CInst* owner, int index, int xOffset, int yOffset);
  CConnectorBase(const CConnectorBase&) = delete;
  CConnectorBase& operator=(const CConnectorBase&) = delete;

  // ---- virtual operations, slot order ----
  /* 0 */ virtual ~CConnectorBase();
  /* 1 */ virtual bool IsInput() = 0;
  /* 2 */ virtual bool IsOutput();
  /* 3 */ virtual CString GetDisplayName();
  /* 4 */ virtual void SetLabel(const CString& text);
  /* 5 */ virtual CString GetDescription();
  /* 6 */ virtual CPointF GetPosition();
  /* 7 */ virtual CRectF GetHitRect();
  /* 8 */ virtual bool IsOwnedBy(const CInst* inst);
  /* 9 */ virtual int GetOwnerIndex();
  /* 10 */ virtual CInst* GetOwner();
  /* 11 */ virtual void SetIndex(int index);
  /* 12 */ virtual int GetIndex();
  /* 13 */ virtual void Draw(GpGraphics* g, float zoom, float ownerX, float ownerY, bool shadow);
  /* 14 */ virtual void SetType(int type);
  /* 15 */ virtual int GetType();
  /* 16 */ virtual int GetPreviousType();
  /* 17 */ virtual bool IsType(int type);
  /* 18 */ virtual void SetSymbol(CGOConnectorSymbol* symbol);
  /* 19 */ virtual CGOConnectorSymbol* GetSymbol();
  /* 20 */ virtual void RemoveLink(CLink* link) = 0;
  /* 21 */ virtual ARGB GetLinkColor(float factor);
  /* 22 */ virtual ARGB GetLinkColorAlt(float factor);
  /* 23 */ virtual void OnLinksChanged() = 0;
  /* 24 */ virtual bool UsesData(CMonoSoundProcess* process) = 0;
  /* 25 */ virtual void L2R_TriggerId(int stamp);
  /* 26 */ virtual int R2L_GetInt(int stamp) = 0;
  /* 27 */ virtual float R2L_GetFloat(int stamp) = 0;
  /* 28 */ virtual bool R2L_GetBoolean(int stamp) = 0;
  /* 29 */ virtual CPointF R2L_GetPoint(int stamp) = 0;
  /* 30 */ virtual CString R2L_GetString(int stamp) = 0;
  /* 31 */ virtual IntArrayRef R2L_GetIntArray(int stamp) = 0;
  /* 32 */ virtual FloatArrayRef R2L_GetFloatArray(int stamp) = 0;
  /* 33 */ virtual StringArrayRef R2L_GetStringArray(int stamp) = 0;
  /* 34 */ virtual PointArrayRef R2L_GetPointArray(int stamp) = 0;
  /* 35 */ virtual ARGB* R2L_GetColor(int stamp) = 0;
  /* 36 */ virtual CRectF* R2L_GetArea(int stamp) = 0;
  /* 37 */ virtual CPoolBitmap* R2L_GetBitmap(int stamp) = 0;
  /* 38 */ virtual void L2R_Midi(int stamp, const CMidiMessage& message);
  /* 39 */ virtual void T_Event(CTimedEventBase* event);
  /* 40 */ virtual int R2L_GetOffset(int key) = 0;

  // ---- non-virtual operations ----
  // The owner's next stamp; 0 without owner.
  int NextStamp();
  // The pin's value as the editor's pin information shows it.
  CString FormatValueText();
  // Counts a MIDI message and keeps it among the last three (authoring run mode).
  void RecordMidiEvent(const CMidiMessage& message);
  // A request arriving at an input: the owner adds its entries; kind 0 also
  // spreads back up this pin's links.
  void CollectRequest(int stamp, int kind, CRequestList& list);

  // Signal probe of a stream pin (CConnectorProbe.cpp). Selecting aims the process's
  // probe area at this pin and answers the area once the sound code has captured
  // (null before). A read copies the ring oldest first, lane k of entry n to
  // out[k * 256 + n] (1024 values), and the two four-lane summaries; false when
  // nothing can be read. The reads use the engine's main process, under the global
  // engine mutex; the From forms take the process.
  BYTE* SelectProbe(CMonoSoundProcess* process, bool doubles);
  bool ReadProbeFloat(float* out, float* summary1, float* summary2);
  bool ReadProbeDouble(double* out, double* summary1, double* summary2);
  bool ReadProbeFloatFrom(CMonoSoundProcess* process, float* out, float* summary1, float* summary2);
  bool ReadProbeDoubleFrom(CMonoSoundProcess* process, double* out, double* summary1, double* summary2);

  const std::vector<CLink*>& GetLinks() const { return m_links; }
  int GetLinkCount() const { return (int)m_links.size(); }
  CLink* GetLink(int position) const;
  const CString& GetLabel() const { return m_label; }
  uint64_t GetTriggerCount() const { return m_triggerCount.load(std::memory_order_relaxed); }
  uint64_t GetMidiCount() const;
  std::deque<CMidiMessage> GetKeptMidiMessages() const;

  CGOConnectorSymbol* m_symbol = nullptr;  // owned by the connector type table
  CInst* m_owner;
  int m_index;
  std::vector<CLink*> m_links;  // in link order
  CString m_label;
  int16_t m_xOffset;
  int16_t m_yOffset;
  int m_previousType = 0;
  std::atomic<uint64_t> m_triggerCount{0};  // counted on the thread of each wave
  uint64_t m_midiCount = 0;                 // under the global engine mutex
  // The last 3 messages, a ring (a deque would take and free blocks as it rolls,
  // on the audio thread); same mutex. Made on the first message: only the
  // authoring mode keeps any, and most pins never carry MIDI.
  struct KeptMidi {
    std::array<CMidiMessage, 3> ring{};
    size_t newest = 0;
    size_t count = 0;
  };
  std::unique_ptr<KeptMidi> m_midiMessages;

 protected:
  std::deque<CMidiMessage> KeptMidiMessages() const;  // a copy; the caller holds the mutex
  // Destroys every link of the list, last first (the pin destructors call it).
  void DestroyAllLinks();

  // The link list follows each link's stored position at this end of it:
  // CLink::m_targetPosition at an input, m_sourcePosition at an output.
  using LinkPosition = uint32_t CLink::*;
  // Appends the link; with keepOrder (a load) it goes in by its stored position,
  // after the links of the same position, else the positions are renumbered.
  // Answers the link's place.
  int AppendLink(CLink* link, bool keepOrder, LinkPosition position);
  // Puts the link back at its stored position (at the end past the list) and
  // renumbers; answers the link count.
  int InsertLinkAtStoredPosition(CLink* link, LinkPosition position);
  void RenumberLinks(LinkPosition position);

  // The label, else the name the owner's type gives the pin in one of its pin
  // lists (CInstTypeDef::inputs or outputs).
  CString LabelOrPinName(std::vector<CPinDef*> CInstTypeDef::*pins);

 private:
  // While links load, past 256 of them: how many loaded links had each low byte,
  // so that the k-th link stored with byte b goes to place 256k + b.
  std::unique_ptr<std::array<uint32_t, 256>> m_loadedByLowByte;
  // Every listed link's position equals its place (false after a load appended by
  // stored position, until the next renumbering).
  bool m_numberedByPlace = true;
};

// Whether a request kind may cross a pin of this connector type.
bool RequestKindFitsType(int kind, int type);

// On by default; the editor turns it off while it rebuilds the links of a
// multi-item edit, so that relinking does not fire the inputs.
extern std::atomic<bool> TriggerOnLinkSwitch;
