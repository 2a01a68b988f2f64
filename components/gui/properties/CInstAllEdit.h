// The edit component (type ids 11 Float, 29 Int, 88 String, 406 Boolean; 117 to 119
// come up as String): a small box in the schematic holding one value, shown as text.
// In the authoring mode the author types a new value in place (numbers may be
// expressions), drags a number up and down with the pointer, or clicks a Boolean to
// toggle it; committed edits go to the schematic window as undoable changes. In every
// run mode it loads, saves, receives and serves its value, and its String form answers
// the typed pulls (areas, points, colours, fonts, ...) by reading its text. It can
// stand in its module's property panel through the built-in control modules 4000
// (text forms) and 4003 (Boolean).
#pragma once
#include <memory>

#include "components/green/CInstOptionSelector.h"
#include "components/gui/properties/PropertyText.h"
#include "engine/modules/CInstProperty.h"
#include "window/CEditStyled.h"

class CInstAllEdit : public CInstProperty, public IEditorOwner {
 public:
  static constexpr const char* kClassName = "CInstAllEdit";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllEdit(int typeId, CInstCustom* parent, const float* position);
  ~CInstAllEdit() override;

  CString GetName() override;
  CString GetDescription() override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  bool Resize(const CPointF& size) override;
  bool IsResizable() override { return true; }
  CRectF GetRect(float zoom) override;
  CRectF GetLabelRect(const CPointF& position) override;
  bool IsTabStop() override { return true; }
  CConnectorIn* SetInputType(int in, int type) override;
  CConnectorOut* SetOutputType(int out, int type) override;
  bool CanChangeOutputType(int) override { return true; }
  bool CanChangeInputType(int) override { return true; }
  std::vector<int> GetInputTypeChoices(int flag) override;
  std::vector<int> GetOutputTypeChoices(int out) override;
  void DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void OnMouse(CGuiMouseEvent& event) override;
  CGraphicsObj* HitTest(const CPointF& point) override;
  void SetData(CStateData* data) override;
  CStateData* GetData() override;
  void PropertyChanged(int stamp, int value) override;
  void CreatePropertyControl() override;
  void UpdateWindowPosition() override { OpenEditBox(); }

  bool R2L_GetBoolean(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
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

  // IEditorOwner: the value follows every keystroke; the end goes to the window.
  void OnEditTextChanged(const std::string& text) override;
  void OnEditEnd(const std::string& textAtFocus, const std::string& finalText, bool tab, bool extra) override;

  // Switches the form (connector type 2 Float, 3 Int, 1 String, 15 Boolean), keeping
  // the value as far as the new form can read its text; nothing is sent.
  void SetEditType(int type);
  // Reads the text as the form's value, then sends it (unless updating).
  void CommitText();
  // Shows the value as text.
  void FormatValue();
  // One step of a value drag.
  void DragValue(const CGuiMouseEvent& event);
  // Opens the edit box over the text; false when none could open.
  bool OpenEditBox();
  // In grid units relative to the component; empty without the descriptor's
  // elements (outside the authoring mode).
  CRectF GetTextBoxRect() const;
  CRectF GetDragAreaRect() const;

  int GetEditType() const { return m_editType; }
  const CString& GetText() const { return m_text; }
  void SetText(const CString& text) { m_text = text; }
  float GetFloatValue() const { return m_floatValue; }
  int GetIntValue() const { return m_intValue; }
  bool GetBoolValue() const { return m_boolValue; }
  const CString& GetStringValue() const { return m_stringValue; }
  float GetEditWidth() const { return m_editWidth; }
  bool IsDragging() const { return m_dragging; }
  CEditAutoClose* GetEditBox() const { return m_editBox.get(); }

 private:
  void ReadInput(int stamp);
  void TriggerPanel(int stamp);
  void SendNew();
  void RedrawTextBox();
  void Notify(const CString& before, const CString& after, bool tab, bool clickThrough);
  void MoveOutputPins();

  std::unique_ptr<CEditAutoClose> m_editBox;
  bool m_updating = false;
  int m_lastSentStamp = -1;
  int m_lastPulledStamp = -1;
  CString m_text;
  int m_editType = 20;
  float m_floatValue = 0;
  bool m_boolValue = false;
  int m_intValue = 0;
  CString m_stringValue;
  qm::gui::CTextValues m_values;
  bool m_dragging = false;
  float m_dragStep = 0;
  float m_dragStartValue = 0;
  float m_dragStartX = 0, m_dragStartY = 0;
  COptionHitRecord m_mouseInfo;
  float m_editWidth = 10;
};
