// Wireless outputs: components with one sending pin (input 0) that act as a link
// to every wireless input of the same label and connector type that lies below
// their scope module. A push that reaches the sending pin leaves through the output
// pin of each matched input; a pull at such an input is answered from the sending
// pins of its matched outputs (CInstWirelessIn). Matches are kept as index paths in
// the schematic so that a plug-in restores them without a search.
//
// Kinds: static labels (the component label) and dynamic labels (a text set from
// input 1), each scoped to their own module (Int) or to the module around it (Ext).
#pragma once
#include <memory>
#include <vector>

#include "engine/CInst.h"
#include "engine/root/EngineListeners.h"
#include "engine/detail/PublishedList.h"

class CInstWirelessIn;

// Wireless flag bits (GetWirelessFlags).
enum : int {
  WF_RECEIVER = 1, WF_SENDER = 2, WF_SCOPE_OWN = 4, WF_SCOPE_ENCLOSING = 8, WF_WIRELESS = 16,
  WF_HOLDS_EXT_OUTPUT = 32, WF_STATIC_LABEL = 64, WF_DYNAMIC_LABEL = 128,
};
// Pin type flags of wireless pins (as the module inputs and outputs keep them).
enum : uint8_t { WTF_FIXED = 1, WTF_FLOAT_STREAM = 2, WTF_BOOL_STREAM = 4, WTF_DOUBLE_STREAM = 8 };

bool IsWirelessInput(CInst* c);
bool IsWirelessIntOutput(CInst* c);
bool IsWirelessExtOutput(CInst* c);
bool IsWirelessOutput(CInst* c);

// The fixed/stream tests of a wireless pin of type `type` with type flags `flags`.
struct CWirelessPinType {
  int type;
  uint8_t flags;
  bool Fixed() const { return flags & WTF_FIXED; }
  bool FloatStream() const;
  bool BoolStream() const;
  bool DoubleStream() const;
  bool FixedFloat() const;
  bool FixedBool() const;
  bool FixedDouble() const;
  bool AnyFixedStream() const { return FixedFloat() || FixedBool() || FixedDouble(); }
};

class CInstWirelessOut : public CInst, public IWirelessOutput {
 public:
  CInstWirelessOut(int typeId, CInstCustom* parent, const float* position);
  ~CInstWirelessOut() override;

  // ---- slots 176 to 178 ----
  // The module below which this output's inputs lie; null when there is none.
  virtual CInstCustom* GetScopeModule() = 0;
  virtual CString GetWirelessLabel() = 0;
  virtual void SetWirelessLabel(const CString& label) = 0;

  // ---- matching ----
  bool MatchesWirelessLabel(int type, const CString& text);
  bool MatchesWirelessOutput(CInstWirelessOut* other);
  bool MatchesWirelessInput(CInstWirelessIn* input);
  // Appends the input when it matches (no duplicate test).
  bool TryMatchInput(CInstWirelessIn* input);
  int GetPinType();

  // ---- the matched list ----
  void Rematch();
  void ResolveSavedPaths() override;
  void UnlinkAllInputs() override;
  bool InsertInputAt(CInstWirelessIn* input, int position);
  void RemoveInput(CInstWirelessIn* input);
  // A detached input leaves the matched list but still holds this output until it
  // is attached again, forgets it, or this output is deleted.
  void DetachInput(CInstWirelessIn* input);
  void ReattachInput(CInstWirelessIn* input, int position);
  // The input is going away: no list of this output keeps it.
  void ForgetInput(CInstWirelessIn* input);
  void AppendLinkedInputs(std::vector<CInstWirelessIn*>& list);
  // The matched inputs as they are now; stays valid while held.
  qm::detail::CPublishedList<CInstWirelessIn>::Snapshot GetMatchedInputs() const { return m_matchedInputs.Get(); }
  bool HasSavedPaths() const { return !m_savedPaths.empty(); }

  // ---- component slots ----
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void Initialise() override;
  void InitialiseTree() override;
  CRectF GetLabelRect(const CPointF& position) override;
  void InputLinkChanged(int in) override;
  CConnectorIn* SetInputType(int in, int type) override;
  bool IsInputTemplate(int in) override;
  bool IsInputStream(int in) override;
  bool IsInputStreamBoolean(int in) override;
  bool IsInputStreamDouble(int in) override;
  bool CanChangeInputType(int in) override { return in == 0; }
  std::vector<int> GetInputTypeChoices(int in) override;
  void R2L_SetInOutType(int stamp, int type, int out) override;

  // Pushes at the sending pin leave through every matched input's output pin.
#include "engine/data/push_slots.def"
  void L2R_LinkChanged(int stamp, int in) override;
  bool L2R_StreamIsActive(int value, int in) override;

  // Paths read from the archive, leaf first, until they are resolved.
  std::vector<std::vector<int>> m_savedPaths;
  int m_wirelessStamp = -1;  // last kind-3 request and last fixed-type notice
  uint8_t m_typeFlags = 0;
  uint16_t m_createdTypeId;

 protected:
  CWirelessPinType PinType();
  // Runs f(output pin) for each matched input, in match order.
  template <class F>
  void ForEachTarget(F&& f);
  void ApplyPropertiesLabel();
  bool ReadsNothing() const;

  qm::detail::CPublishedList<CInstWirelessIn> m_matchedInputs;
  // Detached inputs that still hold this output; only the user-interface side
  // reads it.
  std::vector<CInstWirelessIn*> m_heldByDetached;
  // Set while a rematch collects the inputs it reaches.
  std::vector<CInstWirelessIn*>* m_collecting = nullptr;
};

// Label: the component label.
class CInstWirelessOutStatic : public CInstWirelessOut {
 public:
  using CInstWirelessOut::CInstWirelessOut;
  CString GetWirelessLabel() override { return m_label; }
  void SetWirelessLabel(const CString& label) override { m_label = label; }
  // The wireless symbol right of the body (CInstWirelessDraw.cpp).
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
};

// Label: a text of its own, set from input 1.
class CInstWirelessOutDynamic : public CInstWirelessOut {
 public:
  using CInstWirelessOut::CInstWirelessOut;
  CString GetWirelessLabel() override { return m_wirelessLabel; }
  void SetWirelessLabel(const CString& label) override { m_wirelessLabel = label; }
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void L2R_TriggerId(int stamp, int in) override;

  CString m_wirelessLabel;
};

class CInstWirelessOutStaticInt : public CInstWirelessOutStatic {
 public:
  // Ids 187 and 202 (older files) are made as 401 and remember the id.
  CInstWirelessOutStaticInt(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstCustom* GetScopeModule() override;
  int GetWirelessFlags() override { return WF_SENDER | WF_SCOPE_OWN | WF_WIRELESS | WF_STATIC_LABEL; }
};

class CInstWirelessOutStaticExt : public CInstWirelessOutStatic {
 public:
  CInstWirelessOutStaticExt(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstCustom* GetScopeModule() override;
  int GetWirelessFlags() override { return WF_SENDER | WF_SCOPE_ENCLOSING | WF_WIRELESS | WF_STATIC_LABEL; }
};

class CInstWirelessOutDynamicInt : public CInstWirelessOutDynamic {
 public:
  CInstWirelessOutDynamicInt(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstCustom* GetScopeModule() override;
  int GetWirelessFlags() override { return WF_SENDER | WF_SCOPE_OWN | WF_WIRELESS | WF_DYNAMIC_LABEL; }
};

class CInstWirelessOutDynamicExt : public CInstWirelessOutDynamic {
 public:
  CInstWirelessOutDynamicExt(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstCustom* GetScopeModule() override;
  int GetWirelessFlags() override { return WF_SENDER | WF_SCOPE_ENCLOSING | WF_WIRELESS | WF_DYNAMIC_LABEL; }
};

// Geometry of the wireless symbol that static kinds draw as their body, in pixels
// for a position in grid units and a zoom: two arcs (rectangle, start and sweep
// angle in degrees) and a filled dot.
struct CWirelessSymbol {
  CRectF outerArc;
  float outerStart, outerSweep;
  CRectF innerArc;
  float innerStart, innerSweep;
  CRectF dot;
  float penWidth;
};
CWirelessSymbol GetWirelessSymbol(bool output, const CPointF& position, float zoom);
