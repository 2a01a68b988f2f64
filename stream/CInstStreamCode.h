// The stream code component: a stream component whose code the user writes, as
// assembler text (type 22) or as DSP text that the DSP translator turns into
// assembler text (type 154). Its pins follow the declarations of its compiled code;
// pins taken off are kept aside so that they come back as the same objects.
#pragma once
#include <map>
#include <memory>
#include <vector>

#include "asm/CodeUsers.h"
#include "catalogue/GraphicsObj.h"
#include "editor/CMultiLineEditor.h"
#include "editor/CMultiLineStateData.h"
#include "stream/CInstStreamBase.h"

class CConnectorIn;
class CConnectorOut;
class CInstStreamCode;

// Colours the component's text through the DSP or assembler colouring and marks the
// line where the code stopped parsing as its error line.
class CCodeParser : public CMultiLineEditorParser {
 public:
  explicit CCodeParser(CInstStreamCode* owner) : m_owner(owner) {}
  void Parse(CMultiLineEditor& editor, std::vector<HighlightLine>& lines) override;

 private:
  CInstStreamCode* m_owner;
};

// What the body's hit test answers: the cursor the text area asks for.
class CCodeBodyHit : public CGraphicsObj {
 public:
  int GetTypeId() const override { return 0; }
  void Draw(GpGraphics*, float, const CPointF&) override {}
  int cursor = -1;
};

// The body shows the code through a windowless editor; a click opens an editor window
// over the text area, and each finished edit becomes one undoable data change
// (StreamCodeEditing.cpp).
class CInstStreamCode : public CInstStreamBase, public IMultiLineEditorOwner {
 public:
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstStreamCode(int typeId, CInstCustom* parent, const float* position);
  ~CInstStreamCode() override;

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Initialise() override;
  bool Resize(const CPointF& size) override;
  void InputLinkChanged(int in) override;
  void OutputLinkChanged(int out) override;
  bool IsOutputStream(int out) override;
  void R2L_AllocateOffsets(int pass, int& cursor, int out) override;
  int R2L_GetOffset(int pass, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void L2R_LinkChanged(int stamp, int in) override;
  void R2L_SetInOutType(int stamp, int type, int out) override;
  bool IsOutputVariable(const CString& name) override;
  bool IsInputVariable(const CString& name) override;

  // ---- the body and its editing (StreamCodeEditing.cpp) ----
  CRectF GetRect(float zoom) override;
  CRectF GetLabelRect(const CPointF& position) override;
  void DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void OnMouse(CGuiMouseEvent& event) override;
  CGraphicsObj* HitTest(const CPointF& point) override;
  void SetData(CStateData* data) override;
  CStateData* GetData() override;
  // The text area in pixels for a grid point, a zoom and a view offset.
  Gdiplus::Rect GetTextRect(const CPointF& position, float zoom, const CPointF& offset) const;
  CMultiLineEditor& GetEditor() { return m_editor; }
  CMultiLineEditor& GetBodyView() { return m_bodyView; }

  // ---- IMultiLineEditorOwner ----
  CString GetSnippetFolderName() override { return m_kind == 1 ? "Dsp" : "Asm"; }
  CString GetSchematicPathText() override;
  CMultiLineEditorParser* GetCodeParser() override { return &m_parser; }
  float GetEditorScale() override;
  void OnTextChanged() override;
  void OnEditEnd(const CMultiLineStateData& before, const CMultiLineStateData& after) override;
  Gdiplus::ARGB GetEditorColour(int index, int flag) override;
  Gdiplus::ARGB GetSyntaxColour(int kind, int flag) override;

  // A new code object for the working text (translated first when it holds DSP source).
  CCompiledCode* CompileText(int target);
  void Recompile();
  void UpdateConnectors();
  void AddInput(int type, bool draw);
  void AddOutput(int type, bool draw);
  void SetStreamTypes(int type, int stamp);
  void BindInputsByName(CCompiledCode* code);
  void ReinitInputVariable(int stamp, int in);
  CString GetAssemblerText();

  // What the editor sets: the source text as written. The working text follows it.
  void SetSourceText(const CString& text);
  const CMultiLineStateData& GetState() const { return m_state; }
  CMultiLineStateData& GetState() { return m_state; }
  const CString& GetWorkText() const { return m_workText; }
  bool NeedsTranslation() const { return m_needsTranslation != 0; }
  int GetKind() const { return m_kind; }
  float GetTextWidth() const { return m_width; }
  float GetTextHeight() const { return m_height; }
  const std::vector<CConnectorIn*>& GetSpareInputs() const { return m_spareInputs; }
  const std::vector<CConnectorOut*>& GetSpareOutputs() const { return m_spareOutputs; }

  // Rewrites stage statements of texts written before the stage renumbering and
  // marks texts of older versions with the compatibility directive. True when a
  // stage statement was rewritten.
  static bool UpgradeCodeText(CString& text, int version, bool dsp);

 private:
  void LoadOldFormat(CArchive& ar, int version);
  void ReadPinCounts(CArchive& ar);
  void ReadEditorState(CArchive& ar, int version);
  void WriteEditorState(CArchive& ar) const;
  // Pins follow the code's declarations; surplus pins are moved aside only when asked.
  void FollowDeclarations(bool removeSurplus);
  bool IsPluginArchive() const;
  int DeclaredInputType(int i) const;
  int DeclaredOutputType(int j) const;

  CString m_workText;
  int m_needsTranslation = 0;
  int m_kind = 0;
  CMultiLineStateData m_state;
  CCodeParser m_parser{this};
  CMultiLineEditor m_bodyView{this};  // never a window: draws the body's text
  CMultiLineEditor m_editor{this};    // the window while the user edits in place
  CCodeBodyHit m_hitInfo;
  bool m_bodyPrepared = false;
  bool m_sendOnInit = true;
  bool m_isNew = true;
  float m_width = 20;
  float m_height = 8;
  std::vector<CConnectorIn*> m_spareInputs;    // owned; the last one removed first
  std::vector<CConnectorOut*> m_spareOutputs;  // owned; the last one removed first
  int m_streamType = 39;
  // Bindings of value pins to the code's variables, by pin.
  std::vector<std::unique_ptr<IVarValueSource>> m_valueSources;
};
