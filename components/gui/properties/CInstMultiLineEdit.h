// The multi-line edit component (type id 236; the legacy 25 stores its text only): a
// text box in the schematic whose String output carries the text, line markers and
// all. Two code editors serve it: a display editor that never has a window and paints
// the text into the schematic, and a live editor that gets a child window of the
// schematic window while the author edits in place (authoring mode). In every run
// mode it loads, keeps, saves and sends its text, and its output answers the typed
// pulls by reading the text as the edit component does.
#pragma once
#include <cstdint>

#include "components/green/CInstOptionSelector.h"
#include "components/gui/properties/PropertyText.h"
#include "editor/CMultiLineEditor.h"
#include "engine/CInst.h"

class CInstMultiLineEdit : public CInst, public IMultiLineEditorOwner {
 public:
  static constexpr const char* kClassName = "CInstMultiLineEdit";
  static constexpr int kTypeId = 236, kLegacyTypeId = 25;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstMultiLineEdit(int typeId, CInstCustom* parent, const float* position);
  ~CInstMultiLineEdit() override;

  CString GetName() override;
  CString GetDescription() override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Initialise() override;
  bool Resize(const CPointF& size) override;
  bool IsResizable() override { return true; }
  CRectF GetRect(float zoom) override;
  CRectF GetLabelRect(const CPointF& position) override;
  void DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void OnMouse(CGuiMouseEvent& event) override;
  CGraphicsObj* HitTest(const CPointF& point) override;
  void SetData(CStateData* data) override;
  CStateData* GetData() override;

  bool R2L_GetBoolean(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  CRectF* R2L_GetArea(int stamp, int out) override;
  GpStringFormat* R2L_GetStringFormat(int stamp, int out) override;
  CPointF R2L_GetPoint(int stamp, int out) override;
  PointArrayRef R2L_GetPointArray(int stamp, int out) override;
  ARGB* R2L_GetColor(int stamp, int out) override;
  CPaintTool* R2L_GetPaintTool(int stamp, int out) override;
  CFontDesc* R2L_GetFont(int stamp, float scale, int out) override;
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

  // ---- IMultiLineEditorOwner ----
  CString GetSnippetFolderName() override { return "Text"; }
  CString GetSchematicPathText() override;
  float GetEditorScale() override;
  void OnTextChanged() override;
  void OnEditEnd(const CMultiLineStateData& before, const CMultiLineStateData& after) override;
  ARGB GetEditorColour(int number, int scheme) override;

  // A dropped text or text file: taken as a text from input 0 would be.
  void SetTextFromDrop(const CString& text, int stamp);
  // The text area in pixels for the component's position, zoom and drawing offset.
  Gdiplus::Rect GetTextRect(const CPointF& position, float zoom, const CPointF& offset) const;

  const CMultiLineStateData& GetState() const { return m_state; }
  float GetTextWidth() const { return m_textWidth; }
  float GetTextHeight() const { return m_textHeight; }
  int GetCreatedTypeId() const { return m_createdTypeId; }
  CMultiLineEditor& GetLiveEditor() { return m_liveEditor; }
  CMultiLineEditor& GetDisplayEditor() { return m_displayEditor; }

 private:
  void TakeText(const CString& text, int stamp);
  void MoveOutputPins();
  void RedrawTextArea();
  void Send(int stamp);

  float m_textWidth = 20;
  float m_textHeight = 8;
  CMultiLineStateData m_state;
  bool m_needsDefaultText = true;
  bool m_reloadDisplay = false;
  int m_createdTypeId = kTypeId;
  qm::gui::CTextValues m_values;
  CMultiLineEditor m_liveEditor{this};
  CMultiLineEditor m_displayEditor{this};
  COptionHitRecord m_mouseInfo;
};
