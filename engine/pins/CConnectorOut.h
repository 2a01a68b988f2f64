// An output pin. It answers reads by asking its owner and converting to what the
// reader asks for (by the pin's own type), and pushes triggers, MIDI, timed events,
// requests and the view-chain calls along its links in link order.
#pragma once
#include <memory>

#include "engine/pins/CConnectorBase.h"
#include "engine/root/CMonoSoundProcess.h"

class IPolySectionCode;

class CConnectorOut : public CConnectorBase, public IRemoveListener<CMonoSoundProcess> {
 public:
  CConnectorOut(CInst* owner, int index, int xOffset, int yOffset);
  ~CConnectorOut() override;

  bool IsInput() override { return false; }
  // The operations each kind of pin answers in its own way.
#include "engine/data/pin_slots.def"
  void OnRemove(CMonoSoundProcess* process) override;

  // Link list upkeep, by the links' source positions.
  int AddLink(CLink* link, bool keepOrder);
  int InsertLinkAtPosition(CLink* link);
  void DetachLinksFromTargets();
  void ReattachLinksToTargets();

  // Under the global engine mutex: the MIDI count and the kept messages.
  std::pair<uint64_t, std::deque<CMidiMessage>> GetMidiEventHistory() const;

  // Pass-through reads.
  GpStringFormat* R2L_GetStringFormat(int stamp);
  CFontDesc* R2L_GetFont(int stamp, float scale);
  cv::Mat* R2L_GetVideoFrame(int stamp);
  MemBuffer* R2L_GetMem(int stamp);
  CMemArray* R2L_GetMemArray(int stamp);
  CBitmapArray* R2L_GetBitmapArray(int stamp);
  CColorMatrix* R2L_GetColorMatrix(int stamp);
  CRectF* R2L_GetViewArea(int stamp);
  CSchematicControlArea* R2L_GetWndArea(int stamp, const CRectF* area, float scale);
  // A Colour output gives a solid brush of its colour.
  CPaintTool* R2L_GetPaintTool(int stamp);

  // Bus reads, asked of the owner's bus slots.
  float R2L_BusGetFloat(const CString& name, int stamp);
  int R2L_BusGetInt(const CString& name, int stamp);
  CString R2L_BusGetString(const CString& name, int stamp);
  CPointF R2L_BusGetPoint(const CString& name, int stamp);
  CRectF* R2L_BusGetArea(const CString& name, int stamp);
  ARGB* R2L_BusGetColor(const CString& name, int stamp);
  CPaintTool* R2L_BusGetPaintTool(const CString& name, int stamp);
  IntArrayRef R2L_BusGetIntArray(const CString& name, int stamp);
  FloatArrayRef R2L_BusGetFloatArray(const CString& name, int stamp);
  StringArrayRef R2L_BusGetStringArray(const CString& name, int stamp);
  PointArrayRef R2L_BusGetPointArray(const CString& name, int stamp);
  CColorMatrix* R2L_BusGetColorMatrix(const CString& name, int stamp);
  void R2L_BusGetNames(int stamp, std::vector<CString>& names);

  // Pushes along the links.
  void L2R_LinkChanged(int stamp);
  void L2R_ViewAreaChanged(int stamp);
  void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags);
  CMousePositionInfo* L2R_GetMousePositionInfo(int stamp, const CPointF& point);
  void L2R_Mouse(int stamp, CGuiMouseEvent& event);
  void L2R_GetGuiItems(int stamp, CGuiItemList& items);
  int L2R_GetInputType(int value);
  int L2R_BusGetInputType(const CString& name, int value);
  CRuleSlot* L2R_GetRule(int value);
  bool L2R_StreamIsActive(int value);
  void L2R_Request(int stamp, int kind, CRequestList& list);
  void L2R_BusRequest(const CString& name, int stamp, int kind, CRequestList& list);
  void L2R_BusTriggerId(const CString& name, int stamp);
  void L2R_BusReLink(const CString& name, int stamp);
  void L2R_BusOffsetChange(int stamp, CInst* owner, const CString& name);
  void L2R_ReLink(int stamp);
  void L2R_OffsetChange(int pass, CInst* component);
  void L2R_MidiAllNotesOff(int value);
  void L2R_SetVstParameter(int parameter, float value, int flags);
  void L2R_SetNProgs(int count, int value);
  void L2R_SetCurrentProg(int program, int value);
  void L2R_ClearCurrentProg(int value);
  void L2R_SaveCurrentProg();
  void L2R_SetLock(bool state);

  // Answers to requests that come back up a link.
  void R2L_Request(int stamp, int kind, CRequestList& list);
  void R2L_BusRequest(const CString& name, int stamp, int kind, CRequestList& list);

  // ---- stream data and code (built under the global engine mutex) ----
  // A String, Float, Int, Boolean or Value output that feeds stream code becomes a
  // constant of four lanes in the data block; other outputs ask their owner.
  // Once per pass, section and stage, or stamp.
  void AllocateOffsets(int pass, int& cursor);
  void Compile(int section, int stage, BYTE* buffer, int& position);
  void R2L_InitData(int stamp, CMonoSoundProcess* process);
  void R2L_InitSound(int stamp, CInitVariableList* context);
  void EnsureConstantRecord();
  // A poly section preparing a voice: the constant's lanes at the init offset (or
  // the main offset) of the voice's data block.
  void WriteConstantLanes(BYTE* dataBlock, bool useInitOffset);
  // After a trigger: a value output that feeds stream code rewrites its constant.
  // Nothing happens while the output feeds no stream code.
  void WriteValueToStream(int stamp);
  static bool IsConstantType(int type);

  // The constant of a value output that feeds stream code.
  struct ConstantRecord {
    int lastStamp = -1;           // of the main process's data initialisation
    int lastInitSoundStamp = -1;  // of a poly section's initialisation list
    int mainOffset = -1;  // none until the main process lays it out
    // Read by a poly section preparing a voice (audio thread) while a trigger
    // rewrites it.
    std::atomic<float> value{0.0f};
    int initOffset = 0;
    CMonoSoundProcess* process = nullptr;
    IPolySectionCode* polySection = nullptr;
  };
  std::unique_ptr<ConstantRecord> m_constant;
  // Conversion caches; as with the input's sum buffers, one a reader still holds
  // is left alone and a fresh one is taken.
  std::shared_ptr<std::vector<float>> m_floatArrayCache;
  std::shared_ptr<std::vector<int>> m_intArrayCache;
  std::shared_ptr<std::vector<CString>> m_stringArrayCache;
  std::shared_ptr<std::vector<CPointF>> m_pointArrayCache;
  std::unique_ptr<CPaintTool> m_paintToolCache;
  // The stamp of the last view-area notice passed on: a notice that comes round a
  // ring (or a second way through a diamond) again stops here. Wider than a stamp,
  // so that no stamp matches before the first notice.
  int64_t m_viewAreaStamp = INT64_MIN;
  int m_lastLayoutPass = -1;
  int m_lastCompileSection[4] = {-1, -1, -1, -1};
  int m_offsetKey = -1;
  int m_offset = 0;
  // The same for the layout of a poly section (the engine's poly-build flag set).
  int m_lastPolyLayoutPass = -1;
  int m_polyOffsetKey = -1;
  int m_polyOffset = 0;

 private:
  void DropConstantRecord();
};
