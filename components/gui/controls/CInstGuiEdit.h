// The GUI edit box (type 193): a front-panel text field. Idle, it draws its text into
// its area; a left click there (or a trigger) opens an edit box of the window exactly
// over the area, with the component's font and colours and all of the text selected.
// The text goes out at every change, or once when the box closes (input 6).
#pragma once
#include "components/gui/CInstViewBase.h"
#include "components/gui/controls/ControlText.h"
#include "engine/gui/CGuiItemPath.h"
#include "window/CEditStyled.h"

class CInstGuiEdit : public CInstViewBase, public IEditorOwner {
 public:
  static constexpr const char* kClassName = "CInstGuiEdit";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstGuiEdit(uint16_t typeId, CInstCustom* parent, const float* position);
  ~CInstGuiEdit() override;

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  bool R2L_GetBoolean(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  CMousePositionInfo* L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) override;
  void L2R_TriggerId(int stamp, int in) override;
  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override;
  void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags,
                int in) override;

  void OnEditTextChanged(const std::string& text) override;
  void OnEditEnd(const std::string& textAtFocus, const std::string& finalText, bool tab, bool extra) override;

  // The idle text as it would be drawn now; no font when nothing would be drawn.
  qm::gui::CControlText PlanIdleText(int stamp, const CPointF& origin, float scale);
  // Opens the edit box; false when it could not (no engine, area, window or parent).
  bool OpenBox(int stamp);
  CEditAutoClose& GetBox() { return m_box; }
  const CString& GetText() const { return m_text; }

 private:
  enum : int { IN_VIEW = 0, IN_AREA, IN_FONT, IN_TEXT_COLOUR, IN_BACK_COLOUR, IN_TEXT, IN_AT_END, IN_OPEN, IN_MULTI, IN_PASSWORD };
  enum : int { OUT_VIEW = 0, OUT_TEXT, OUT_OPEN };
  bool IsOpen() const { return m_box.IsCreated() && !m_box.IsClosed(); }

  CEditAutoClose m_box{this};
  CMousePositionInfo m_hover;
  CString m_text;
  int m_lastTextStamp = -1;
  bool m_suppressChanges = false;
  bool m_reportAtEnd = false;
  bool m_showDrawn = true;
};
