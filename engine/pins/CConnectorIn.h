// An input pin. It pulls values through its links and combines several links
// (sums, concatenation, first link, element-wise arrays), hears what arrives
// through its links and hands it to its owner with its own index, and sends
// notices back up its links to the sources.
#pragma once
#include <map>
#include <memory>

#include "engine/pins/CConnectorBase.h"

// The data place of one bus element.
struct CBusOffset {
  int offset = 0;
};

class CConnectorIn : public CConnectorBase {
 public:
  CConnectorIn(CInst* owner, int index, int xOffset, int yOffset);
  ~CConnectorIn() override;

  bool IsInput() override { return true; }
  // The operations each kind of pin answers in its own way.
#include "engine/data/pin_slots.def"

  // Link list upkeep. AddLink returns the new link's position; with keepOrder the
  // list is ordered by the links' stored target positions instead.
  int AddLink(CLink* link, bool keepOrder);
  int InsertLinkAtPosition(CLink* link);
  void UnlinkAll();
  void ReattachLinksToSources();

  // Reads that take the first link.
  CColorMatrix* R2L_GetColorMatrix(int stamp);
  CFontDesc* R2L_GetFont(int stamp, float scale);
  cv::Mat* R2L_GetVideoFrame(int stamp);
  MemBuffer* R2L_GetMem(int stamp);
  CMemArray* R2L_GetMemArray(int stamp);
  CBitmapArray* GetBitmapArray(int stamp);
  CPaintTool* R2L_GetPaintTool(int stamp);
  GpStringFormat* R2L_GetStringFormat(int stamp);
  CRectF* R2L_GetViewArea(int stamp);
  CSchematicControlArea* R2L_GetWndArea(int stamp, const CRectF* area, float scale);
  int GetLinkedSourceType();

  // Bus reads: the pin does not test its own type.
  float BusGetFloat(const CString& name, int stamp);
  int BusGetInt(const CString& name, int stamp);
  CPointF BusGetPoint(const CString& name, int stamp);
  CString BusGetString(const CString& name, int stamp);
  CRectF* BusGetArea(const CString& name, int stamp);
  ARGB* BusGetColor(const CString& name, int stamp);
  CColorMatrix* BusGetColorMatrix(const CString& name, int stamp);
  CPaintTool* BusGetPaintTool(const CString& name, int stamp);
  FloatArrayRef BusGetFloatArray(const CString& name, int stamp);
  IntArrayRef BusGetIntArray(const CString& name, int stamp);
  PointArrayRef BusGetPointArray(const CString& name, int stamp);
  StringArrayRef BusGetStringArray(const CString& name, int stamp);
  void BusGetNames(int stamp, std::vector<CString>& names);

  // Notices back up the links to the sources.
  void R2L_Redraw(int stamp);
  void R2L_RedrawArea(int stamp, const CRectF* area);
  void R2L_SetInOutType(int stamp, int type);
  void R2L_AttachView(int stamp);
  void DetachView(int stamp);
  void R2L_PresetFloatAutomation(int parameter, float value);
  void R2L_PresetFloatAutomationRecording(int parameter, bool flag);
  void BusSetInOutType(const CString& name, int stamp, int type);
  void R2L_Request(int stamp, int kind, CRequestList& list);
  void BusRequest(const CString& name, int stamp, int kind, CRequestList& list);

  // What arrives through a link and needs more than the owner's slot.
  int L2R_GetInputType(int value);
  bool L2R_StreamIsActive(int value);
  void CollectBusRequest(const CString& name, int stamp, int kind, CRequestList& list);

  // ---- stream data and code (built under the global engine mutex) ----
  // Layout pass: an unlinked input, or one that mixes, takes 64 bytes of its own
  // (the result at the start, bytes 32-63 the conversion code's scratch); the
  // sources it reads lay themselves out. Once per pass.
  void AllocateOffsets(int pass, int& cursor);
  // Compile pass of one code stage: the sources' code first, then, when the input
  // mixes, load, merge ... and store snippets. Once per section and stage.
  void Compile(int section, int stage, BYTE* buffer, int& position);
  void R2L_InitData(int stamp, CMonoSoundProcess* process);
  void R2L_InitSound(int stamp, CInitVariableList* context);
  // Several sources, or one whose lanes are stored another way than this input's.
  bool NeedsMixing();
  // Bus inputs with several links keep a 32-byte place per element name.
  void BusAllocateOffsets(const CString& name, int pass, int& cursor);
  void BusCompile(const CString& name, int section, int stage, BYTE* buffer, int& position);
  // Valid until the next layout pass; null without links.
  CBusOffset* GetBusElementOffset(const CString& name, int pass);
  void BusInitData(const CString& name, int stamp, CMonoSoundProcess* process);
  void BusInitSound(const CString& name, int stamp, CInitVariableList* context);

  // Created on first need.
  struct BusRecord {
    int base = 0;
    std::map<CString, CBusOffset> areas;
    CString lastName;
    int lastPass = -1;
  };
  // The sum buffers are handed to readers, so a buffer a reader still holds is
  // never refilled: the next combination then takes a fresh one.
  struct MixRecord {
    int lastStamp = -1;
    int ownArea = -1;
    std::shared_ptr<std::vector<float>> floats;
    std::shared_ptr<std::vector<int>> ints;
    std::shared_ptr<std::vector<CString>> strings;
    std::shared_ptr<std::vector<CPointF>> points;
  };
  std::unique_ptr<BusRecord> m_busRecord;
  std::unique_ptr<MixRecord> m_mixRecord;
  int m_lastLayoutPass = -1;
  int m_lastCompileSection[4] = {-1, -1, -1, -1};
  int m_offsetKey = -1;
  int m_offset = 0;

 private:
  MixRecord& Mix();
  BusRecord& Bus();
  bool TakesPartInStreams();
  template <class T, class Read, class Add>
  ArrayRef<T> CombineArrays(std::shared_ptr<std::vector<T>> MixRecord::*buffer, Read read, Add add);
};
