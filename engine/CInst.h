// The component base: what every component of a schematic has (engine, parent
// module, position, label, type descriptor, pins) and the 176 virtual operations,
// in their fixed slot order, through which the engine, modules, pins and the editor
// talk to a component. Values and events reach a component only through these
// operations, with the index of the pin they arrived at.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/EngineTypes.h"
#include "platform/archive.h"

// Links run from outputs on the left to inputs on the right, and L2R_ and R2L_ in a name give the
// direction a call travels. The component owns its pins; engine, parent and descriptor are
// borrowed. The base versions of L2R_LinkChanged and R2L_SetInOutType stop at the stamp they
// handled last, which ends a call going round a loop of links, so an override must keep that test.
// Removal for undo keeps the object and its pins alive: m_removed, not deletion, tells that it has
// left the schematic.
class CInst {
 public:
  // type id, parent module (null for the root module), position (x, y; null for
  // the origin), engine (null: the parent's).
  CInst(uint16_t typeId, CInstCustom* parent, const float* position, CSynth* engine = nullptr);
  // The destructor deletes the pins, so a copy sharing the pointers would delete them twice; the
  // load queue and the parent's list also know a component by its address.
  CInst(const CInst&) = delete;
  CInst& operator=(const CInst&) = delete;

  // ---- virtual operations, slot order ----
  /* 0 */ virtual ~CInst();
  /* 1 */ virtual CString GetName();
  /* 2 */ virtual CString GetDescription();
  /* 3 */ virtual void Load(CArchive& ar, int version);
  /* 4 */ virtual void Save(CArchive& ar);
  /* 5 */ virtual void LoadData(CArchive& ar, int version);
  /* 6 */ virtual void SaveData(CArchive& ar);
  /* 7 */ virtual void Detach(CInst* context);
  /* 8 */ virtual void Attach(CInst* context);
  /* 9 */ virtual void Initialise();
  /* 10 */ virtual void InitialiseTree();
  /* 11 */ virtual bool SetPosition(const CPointF& offset);
  /* 12 */ virtual bool Resize(const CPointF& size);
  /* 13 */ virtual bool IsResizable();
  /* 14 */ virtual int GetX();
  /* 15 */ virtual int GetY();
  /* 16 */ virtual CRectF GetRect(float zoom);
  /* 17 */ virtual CRectF GetLabelRect(const CPointF& position);
  /* 18 */ virtual void SetLabel(const CString& text);
  /* 19 */ virtual bool IsInCurrentModule();
  /* 20 */ virtual bool IsRemoved(bool includeAncestors);
  /* 21 */ virtual bool IsSuperseded();
  /* 22 */ virtual bool HasChildren();
  /* 23 */ virtual bool IsModule();
  /* 24 */ virtual bool IsPropertyEnabled();
  /* 25 */ virtual bool IsComPort();
  /* 26 */ virtual bool IsIOComponent();
  /* 27 */ virtual bool IsTabStop();
  /* 28 */ virtual bool IsClickExclusive();
  /* 29 */ virtual bool CanBeProperty();
  /* 30 */ virtual bool HasError();
  // The optional device-library families the component needs (bit mask, see
  // components/devices/bases/LibraryChecks.h); 0 for none.
  /* 31 */ virtual int GetDllDependencies();
  /* 32 */ virtual int GetWirelessFlags();
  /* 33 */ virtual void SetOutIndex(int index);
  /* 34 */ virtual void SetInIndex(int index);
  /* 35 */ virtual void InputLinkChanged(int in);
  /* 36 */ virtual void OutputLinkChanged(int out);
  /* 37 */ virtual bool UsesConnectorType(int type);
  /* 38 */ virtual CConnectorIn* SetInputType(int in, int type);
  /* 39 */ virtual CConnectorOut* SetOutputType(int out, int type);
  /* 40 */ virtual bool IsInputTemplate(int in);
  /* 41 */ virtual bool IsOutputTemplate(int out);
  /* 42 */ virtual bool IsInputStream(int in);
  /* 43 */ virtual bool IsOutputStream(int out);
  /* 44 */ virtual bool IsInputStreamBoolean(int in);
  /* 45 */ virtual bool IsOutputStreamBoolean(int out);
  /* 46 */ virtual bool IsInputStreamDouble(int in);
  /* 47 */ virtual bool IsOutputStreamDouble(int out);
  /* 48 */ virtual bool IsInputLinked(int in);
  /* 49 */ virtual bool CanEditInputs(int value);
  /* 50 */ virtual bool CanEditOutputs(int value);
  /* 51 */ virtual int CanAddInputs();
  /* 52 */ virtual int CanAddOutputs();
  /* 53 */ virtual bool CanChangeOutputType(int out);
  /* 54 */ virtual bool CanChangeInputType(int in);
  /* 55 */ virtual std::vector<int> GetInputTypeChoices(int in);
  /* 56 */ virtual std::vector<int> GetOutputTypeChoices(int out);
  /* 57 */ virtual void RemoveInput(int index);
  /* 58 */ virtual void InsertInput(int index);
  /* 59 */ virtual void MoveInput(int from, int to);
  /* 60 */ virtual void RemoveOutput(int index);
  /* 61 */ virtual void InsertOutput(int index);
  /* 62 */ virtual void MoveOutput(int from, int to);
  // Drawing in the schematic (63-71) arrives with the drawing layer; the bases
  // draw nothing yet.
  /* 63 */ virtual void AddOutlinePath(GpPath* path, const CPointF& position, float zoom);
  /* 64 */ virtual void Draw(GpGraphics* g, float zoom, const CRectF* clip, int flags);
  /* 65 */ virtual void DrawPinsOnly(GpGraphics* g, float zoom, const CRectF* clip, int flags);
  /* 66 */ virtual void DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags);
  /* 67 */ virtual void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags);
  /* 68 */ virtual void DrawConnectors(GpGraphics* g, const CPointF& position, float zoom, bool shadow,
                                       const CRectF* clip, int flags);
  /* 69 */ virtual void DrawLabel(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags);
  /* 70 */ virtual void DrawSupersededOutline(GpGraphics* g, const CPointF& position, float zoom,
                                              const CRectF* clip, int flags);
  /* 71 */ virtual void DrawErrorOutline(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip,
                                         int flags);
  /* 72 */ virtual void Redraw(const CRectF* area);
  /* 73 */ virtual void OnMouse(CGuiMouseEvent& event);
  /* 74 */ virtual CGraphicsObj* HitTest(const CPointF& point);
  /* 75 */ virtual void Reserved75(int a, int b, int c);
  /* 76 */ virtual void Reserved76(int a, int b, int c, int d);
  /* 77 */ virtual void Reserved77(int a, int b, int c, int d);
  /* 78 */ virtual bool IsPointInGui(float x, float y);
  /* 79 */ virtual void SetData(CStateData* data);
  /* 80 */ virtual CStateData* GetData();
  /* 81 */ virtual bool InputUsesData(CMonoSoundProcess* process, int in);
  /* 82 */ virtual bool OutputUsesData(CMonoSoundProcess* process, int out);
  /* 83 */ virtual CPropertyPanelLayout* GetPropertyItem();
  /* 84 */ virtual void ToggleProperty();
  /* 85 */ virtual void PropertyChanged(int stamp, int value);
  /* 86 */ virtual void CreatePropertyControl();
  /* 87 */ virtual void UpdatePropertyControl();
  /* 88 */ virtual void DestroyPropertyControl();
  /* 89 */ virtual void UpdateWindowPosition();
  /* 90 */ virtual void NotifyTree();
  /* 91 */ virtual bool IsMidiQueued();
  /* 92 */ virtual void ReceiveMidi(const CMidiMessage& message, int in);
  /* 93 */ virtual void R2L_AllocateOffsets(int pass, int& cursor, int out);
  /* 94 */ virtual void R2L_BusAllocateOffsets(const CString& name, int pass, int& cursor, int out);
  /* 95 */ virtual void R2L_Compile(int section, int stage, BYTE* buffer, int& position, int out);
  /* 96 */ virtual void R2L_BusCompile(const CString& name, int section, int stage, BYTE* buffer, int& position,
                                       int out);
  /* 97 */ virtual void R2L_InitSound(int stamp, CInitVariableList* context, int out);
  /* 98 */ virtual void R2L_InitData(int stamp, CMonoSoundProcess* process, int out);
  /* 99 */ virtual void R2L_BusInitData(const CString& name, int stamp, CMonoSoundProcess* process, int out);
  /* 100 */ virtual void R2L_BusInitSound(const CString& name, int stamp, CInitVariableList* context, int out);
  /* 101 */ virtual int R2L_GetOffset(int key, int out);
  /* 102 */ virtual CBusOffset* R2L_BusGetOffset(const CString& name, int pass, int out);
  /* 103 */ virtual void R2L_AttachView(int stamp, CLink* link, int out);
  /* 104 */ virtual void R2L_DetachView(int stamp, int out);
  /* 105 */ virtual bool R2L_GetBoolean(int stamp, int out);
  /* 106 */ virtual int R2L_GetInt(int stamp, int out);
  /* 107 */ virtual float R2L_GetFloat(int stamp, int out);
  /* 108 */ virtual CString R2L_GetString(int stamp, int out);
  /* 109 */ virtual CRectF* R2L_GetArea(int stamp, int out);
  /* 110 */ virtual GpStringFormat* R2L_GetStringFormat(int stamp, int out);
  /* 111 */ virtual CPointF R2L_GetPoint(int stamp, int out);
  /* 112 */ virtual PointArrayRef R2L_GetPointArray(int stamp, int out);
  /* 113 */ virtual ARGB* R2L_GetColor(int stamp, int out);
  /* 114 */ virtual CPaintTool* R2L_GetPaintTool(int stamp, int out);
  /* 115 */ virtual CFontDesc* R2L_GetFont(int stamp, float scale, int out);
  /* 116 */ virtual CPoolBitmap* R2L_GetBitmap(int stamp, int out);
  /* 117 */ virtual cv::Mat* R2L_GetVideoFrame(int stamp, int out);
  /* 118 */ virtual MemBuffer* R2L_GetMem(int stamp, int out);
  /* 119 */ virtual IntArrayRef R2L_GetIntArray(int stamp, int out);
  /* 120 */ virtual FloatArrayRef R2L_GetFloatArray(int stamp, int out);
  /* 121 */ virtual StringArrayRef R2L_GetStringArray(int stamp, int out);
  /* 122 */ virtual CBitmapArray* R2L_GetBitmapArray(int stamp, int out);
  /* 123 */ virtual CMemArray* R2L_GetMemArray(int stamp, int out);
  /* 124 */ virtual float R2L_BusGetFloat(const CString& name, int stamp, int out);
  /* 125 */ virtual int R2L_BusGetInt(const CString& name, int stamp, int out);
  /* 126 */ virtual CString R2L_BusGetString(const CString& name, int stamp, int out);
  /* 127 */ virtual CPointF R2L_BusGetPoint(const CString& name, int stamp, int out);
  /* 128 */ virtual CRectF* R2L_BusGetArea(const CString& name, int stamp, int out);
  /* 129 */ virtual ARGB* R2L_BusGetColor(const CString& name, int stamp, int out);
  /* 130 */ virtual CPaintTool* R2L_BusGetPaintTool(const CString& name, int stamp, int out);
  /* 131 */ virtual IntArrayRef R2L_BusGetIntArray(const CString& name, int stamp, int out);
  /* 132 */ virtual FloatArrayRef R2L_BusGetFloatArray(const CString& name, int stamp, int out);
  /* 133 */ virtual StringArrayRef R2L_BusGetStringArray(const CString& name, int stamp, int out);
  /* 134 */ virtual PointArrayRef R2L_BusGetPointArray(const CString& name, int stamp, int out);
  /* 135 */ virtual CMousePositionInfo* L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in);
  /* 136 */ virtual void R2L_Redraw(int stamp, int out);
  /* 137 */ virtual void R2L_RedrawArea(int stamp, const CRectF* area, int out);
  /* 138 */ virtual int Reserved138(int a, int b);
  /* 139 */ virtual void R2L_PresetFloatAutomation(int parameter, float value, int out);
  /* 140 */ virtual void R2L_PresetFloatAutomationRecording(int parameter, bool flag, int out);
  /* 141 */ virtual void L2R_TriggerId(int stamp, int in);
  /* 142 */ virtual void L2R_BusTriggerId(const CString& name, int stamp, int in);
  /* 143 */ virtual void L2R_Midi(int stamp, const CMidiMessage& message, int in);
  /* 144 */ virtual void L2R_MidiAllNotesOff(int value, int in);
  /* 145 */ virtual void L2R_GetGuiItems(int stamp, CGuiItemList& items, int in);
  /* 146 */ virtual void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in);
  /* 147 */ virtual void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                                  DWORD flags, int in);
  /* 148 */ virtual int R2L_GetOutputType(int value, int in);
  /* 149 */ virtual void L2R_SetVstParameter(int parameter, float value, int flags, int in);
  /* 150 */ virtual void L2R_SetNProgs(int count, int in, int value);
  /* 151 */ virtual void L2R_SetCurrentProg(int program, int in, int value);
  /* 152 */ virtual void L2R_ClearCurrentProg(int in, int value);
  /* 153 */ virtual void L2R_SaveCurrentProg(int in);
  /* 154 */ virtual void L2R_SetLock(bool state, int in);
  /* 155 */ virtual CRuleSlot* L2R_GetRule(int value, int in);
  /* 156 */ virtual void L2R_ReLink(int stamp, int in);
  /* 157 */ virtual void L2R_OffsetChange(int pass, CInst* component, int in);
  /* 158 */ virtual void L2R_LinkChanged(int stamp, int in);
  /* 159 */ virtual void L2R_BusReLink(const CString& name, int stamp, int in);
  /* 160 */ virtual void L2R_BusOffsetChange(int stamp, CInst* owner, const CString& name, int in);
  /* 161 */ virtual void R2L_SetInOutType(int stamp, int type, int out);
  /* 162 */ virtual CSchematicControlArea* R2L_GetWndArea(int stamp, const CRectF* area, float scale, int out);
  /* 163 */ virtual CRectF* R2L_GetViewArea(int stamp, int out);
  /* 164 */ virtual void L2R_ViewAreaChanged(int stamp, int in);
  /* 165 */ virtual void R2L_BusSetInOutType(const CString& name, int stamp, int type, int out);
  /* 166 */ virtual CColorMatrix* R2L_GetColorMatrix(int stamp, int out);
  /* 167 */ virtual CColorMatrix* R2L_BusGetColorMatrix(const CString& name, int stamp, int out);
  /* 168 */ virtual void R2L_BusGetNames(int stamp, std::vector<CString>& names, int out);
  /* 169 */ virtual int L2R_BusGetInputType(const CString& name, int stamp, int in);
  /* 170 */ virtual void T_Event(CTimedEventBase* event, int in);
  /* 171 */ virtual void L2R_Request(int stamp, int kind, CRequestList& list, int in);
  /* 172 */ virtual void R2L_Request(int stamp, int kind, CRequestList& list, int out);
  /* 173 */ virtual void L2R_BusRequest(const CString& name, int stamp, int kind, CRequestList& list, int in);
  /* 174 */ virtual void R2L_BusRequest(const CString& name, int stamp, int kind, CRequestList& list, int out);
  /* 175 */ virtual bool L2R_StreamIsActive(int value, int in);

  // ---- non-virtual operations ----
  // Next propagation stamp of this component's engine (the first is 1), or of the
  // process-wide fallback counter without an engine (the first is 0). Both wrap
  // modulo 2^32, by definition rather than by overflow.
  int NextStamp();
  // Null for a negative index or one past the end, so the result has to be tested before use. The
  // pin stays owned by the component.
  CConnectorIn* GetInput(int index) const;
  CConnectorOut* GetOutput(int index) const;
  // Counts the live pins, which can differ from the number the descriptor lists; code that walks
  // both takes the smaller of the two.
  int GetInputCount() const { return (int)m_inputs.size(); }
  // Whether the type is among those that GetInputTypeChoices (GetOutputTypeChoices)
  // offers for the pin; the type-adaptive components accept only those.
  bool IsInputTypeAllowed(int in, int type);
  bool IsOutputTypeAllowed(int out, int type);
  int GetOutputCount() const { return (int)m_outputs.size(); }
  // Walks up the parents starting with the component's own, so a module is not inside itself,
  // while nesting of whatever depth counts. A null module gives false.
  bool IsInsideModule(const CInstCustom* module) const;
  // True without an engine as well. The depth is read with relaxed ordering, so the answer says
  // nothing about other data written by the sending thread.
  bool InFanOutSend() const;
  // False without an engine. While it is true, RemoveForUndo sets its flag and stops, and the
  // destructor deletes the pins but leaves the lists of engine and parent alone.
  bool IsEngineClosing() const;
  // Has an effect just while a load collects components. It does not look for an earlier entry,
  // and the constructor already queues a component with a poly or mono input; the destructor
  // erases every entry.
  void AddToInitAfterLoad();
  // Adds the component to the parent's m_registered, once however often it is called. Does nothing
  // outside the authoring mode or without an engine or parent.
  void RegisterWithParent();
  // Does nothing when the component is not registered. The destructor calls it too, so that the
  // parent's list does not keep a dangling pointer.
  void UnregisterFromParent();
  // Takes the component out of the schematic but keeps object, pins and label for RestoreFromUndo.
  // Sets m_removed first, then undoes the links on both sides, calls Detach and makes the engine
  // forget the component.
  void RemoveForUndo();
  // Counterpart of RemoveForUndo: clears the flag, reattaches the links at both ends and calls
  // Attach last, when the pins are connected again. It works through the pin objects that were
  // there at the removal.
  void RestoreFromUndo();
  // For a component whose module is being taken out. One that was removed on its own has been
  // detached already and is skipped; m_removed is not changed, so AttachUnlessRemoved can tell the
  // two apart later.
  void DetachWithModule(CInst* context);
  // Other half of DetachWithModule: when the module returns, components removed by themselves stay
  // out until their own RestoreFromUndo.
  void AttachUnlessRemoved(CInst* context);
  // Passes the state to the data change hook together with the schematic window; without an
  // engine, a window or a hook nothing happens.
  void ShowStateData(CStateData* stateData);
  // Scales the body by the smaller of the two ratios and puts it at the rectangle's top left, not
  // its centre: a 10 x 20 body in 100 x 100 gets scale 5 and covers 50 x 100. A body or scale that
  // is not positive draws nothing.
  void DrawFitted(GpGraphics* g, const CRectF& rect, int flags);
  // The module GUIs that show their panels in the view of output 0: the union of
  // their areas ((0, 0, 0, 0) without any), each area, and whether one is the given.
  // Strokes the body's rounded outline with a striped pen of two theme entries.
  void StrokeOutline(GpGraphics* g, const CPointF& position, float zoom, int stripeEntry, int backgroundEntry);
  CRectF GetGuiItemsBounds();
  void CollectGuiItemRects(std::vector<CRectF>& rects);
  bool HasGuiItem(const CInst* moduleGui);

  CSynth* GetEngine() const { return m_engine; }
  CInstCustom* GetParent() const { return m_parent; }
  // May be null; the component then has type id 0 and the -999 rectangle of GetRect.
  CInstTypeDef* GetTypeDef() const { return m_typeDef; }
  // The descriptor's type id; 0 without a descriptor.
  int GetTypeId() const;
  // A reference to the stored text, so it follows later SetLabel or Load calls and ends with the
  // component.
  const CString& GetLabel() const { return m_label; }
  int GetIndexInModule() const { return m_index; }
  // Kept in 16 bits, so indices up to 32767 come back unchanged from GetIndexInModule, which gives
  // -1 until the first call.
  void SetIndexInModule(int index) { m_index = (int16_t)index; }
  // The bare flag in whatever run mode. IsRemoved answers false outside the authoring mode and can
  // include the modules around the component.
  bool IsRemovedFlag() const { return m_removed; }

  // Process-wide: draw a shadow pass first in DrawAt; previews turn it off.
  static std::atomic<bool> s_drawShadows;
  // Process-wide: DrawAt draws the pins and the label; the toolbox's pictures show
  // bodies only and turn them off while they draw.
  static std::atomic<bool> s_drawConnectors;
  static std::atomic<bool> s_drawLabels;
  // Process-wide: components that keep their data in the engine's shared pools refer to
  // it there; off while the toolbox copies or saves a module, which must carry its data.
  static std::atomic<bool> s_useSharedPools;
  // The fallback stamp counter of components without an engine.
  static std::atomic<uint32_t> s_fallbackStamp;

  // Not owned. Where set, it has to outlive the component, whose destructor asks it IsClosing()
  // once the pins are gone.
  CSynth* m_engine;
  // Not owned. Must still exist when the component is deleted in the authoring mode, unless the
  // engine is closing, because the destructor edits its m_registered.
  CInstCustom* m_parent;
  // Stamp of the latest wave handled, shared by L2R_LinkChanged and R2L_SetInOutType: a wave that
  // turns back with the same stamp is ignored. The start value -1 differs from both first stamps,
  // 1 from an engine and 0 from the fallback counter.
  int m_lastStamp = -1;
  int16_t m_index = -1;
  // Grid position without sign. Large values are treated differently on the ways in: the
  // constructor keeps the low 16 bits, Load folds values above 1020 back by 1020 at a time, and
  // SetPosition stops at 0 and 65535.
  uint16_t m_x = 0;
  uint16_t m_y = 0;
  CString m_label;
  // Not owned. Its pin lists run parallel to m_inputs and m_outputs and hold the declared types,
  // by which a pin is known to be generic and to which OutputLinkChanged returns it.
  CInstTypeDef* m_typeDef = nullptr;
  bool m_removed = false;
  // Owned. The position in the vector is the pin index that calls carry, so a changed order
  // changes which pin an index means; m_outputs is numbered separately in the same way.
  std::vector<CConnectorIn*> m_inputs;
  std::vector<CConnectorOut*> m_outputs;
  CMonoSoundProcess* m_initialisedProcess = nullptr;
};
