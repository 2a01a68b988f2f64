/*
 * Keeps a text, draws it into an area while idle and lets the user change it in an edit box opened
 * over that area. A click or a trigger leads to OpenBox, which collects the look from the inputs;
 * the box then reports back through OnEditTextChanged and OnEditEnd. m_suppressChanges and
 * m_reportAtEnd decide when the text goes out, and m_showDrawn tells L2R_Draw when the idle text
 * may appear again. m_text holds the current text throughout, also while the box is open.
 */
#include "components/gui/controls/CInstGuiEdit.h"

#include <cmath>

#include "components/gui/ViewInputs.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/gui/CSchematicControlArea.h"
#include "engine/gui/ISchematicControlParent.h"
#include "engine/modules/CInstCustom.h"
#include "engine/root/CSynth.h"
#include "platform/codepage.h"

QM_GUI_FACTORY(CInstGuiEdit)

using namespace qm::gui;

namespace {
constexpr char16_t kMaskCharacter = 0x25CF;  // black circle
constexpr int kTextBeamCursor = 1;
// The values of the GDI+ string format flags NoWrap and DisplayFormatControl.
constexpr int kNoWrap = 0x1000, kDisplayFormatControl = 0x0020;

}  // namespace

CInstGuiEdit::CInstGuiEdit(uint16_t typeId, CInstCustom* parent, const float* position)
    : CInstViewBase(typeId, parent, position) {}

// m_box is destroyed after this body has run; with its owner cleared it cannot call back into an
// object that is being torn down.
CInstGuiEdit::~CInstGuiEdit() { m_box.SetOwner(nullptr); }

void CInstGuiEdit::LoadData(CArchive& ar, int version) {
  CInst::LoadData(ar, version);
  ReadArchiveString(ar, m_text);
}

void CInstGuiEdit::SaveData(CArchive& ar) {
  CInst::SaveData(ar);
  WriteArchiveString(ar, m_text);
}

bool CInstGuiEdit::R2L_GetBoolean(int, int out) { return out == OUT_OPEN && IsOpen(); }

CString CInstGuiEdit::R2L_GetString(int, int out) { return out == OUT_TEXT ? m_text : CString(); }

CMousePositionInfo* CInstGuiEdit::L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) {
  // What the base class finds takes precedence over this field's own cursor.
  if (CMousePositionInfo* below = CInstViewBase::L2R_GetMousePositionInfo(stamp, point, in)) return below;
  const CRectF* area = AreaIn(this, IN_AREA, stamp);
  if (!area || !InControlArea(*area, point)) return nullptr;
  m_hover.m_cursor = kTextBeamCursor;
  return &m_hover;
}

void CInstGuiEdit::L2R_TriggerId(int stamp, int in) {
  if (in == IN_TEXT) {
    // The same wave reaching the pin again (through two links, say) is taken once.
    if (stamp == m_lastTextStamp) return;
    m_lastTextStamp = stamp;
    // Only stores the text; no output is triggered, so a link back to this input starts no loop
    // from here.
    m_text = StringIn(this, IN_TEXT, stamp);
  } else if (in == IN_OPEN) {
    OpenBox(stamp);
  }
}

void CInstGuiEdit::L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) {
  if (event.kind == CGuiMouseEvent::LeftDown && GetEngine() && !IsMouseHeld(GetEngine())) {
    const CRectF* area = AreaIn(this, IN_AREA, stamp);
    if (area && InControlArea(*area, CPointF{event.x, event.y})) {
      // The click counts as taken even when OpenBox refuses, for example because the box already
      // exists.
      event.taken = 1;
      OpenBox(stamp);
      return;
    }
  }
  CInstViewBase::L2R_Mouse(stamp, event, in);
}

CControlText CInstGuiEdit::PlanIdleText(int stamp, const CPointF& origin, float s) {
  CControlText plan;
  const CRectF* area = AreaIn(this, IN_AREA, stamp);
  if (!area) return plan;
  plan.rect = ControlTextRect(*area, origin, s);
  CConnectorIn* fontIn = GetInput(IN_FONT);
  // At scale 1: the size is grown by the view's scale below, once.
  const CFontDesc* given = fontIn ? fontIn->R2L_GetFont(stamp, 1.0f) : nullptr;
  // A given font of size 12 at scale 2 becomes 24. Without a usable size, the area's height of
  // text is worked out by ControlFontSize, which gets the scale itself.
  const float size = given && given->GetSize() > 0 ? given->GetSize() * s : ControlFontSize(*area, s);
  plan.font = ControlFont(given, size);
  const bool password = BoolIn(this, IN_PASSWORD, stamp);
  if (password) {
    plan.formatFlags = kNoWrap | kDisplayFormatControl;
    // The text is in code page 1252, one byte per character, so the byte count gives one circle
    // for each character. A password is never wrapped, whatever the multi-line input says.
    plan.text.assign(m_text.str().size(), kMaskCharacter);
  } else {
    plan.formatFlags = BoolIn(this, IN_MULTI, stamp) ? 0 : kNoWrap;
    plan.text = qm::Cp1252ToUtf16(m_text.str());
  }
  plan.colour = ColourOr(this, IN_TEXT_COLOUR, stamp, 0xFF000000u);
  return plan;
}

void CInstGuiEdit::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                            DWORD flags, int in) {
  // While the box is open neither the field nor what is linked below it is drawn.
  if (m_box.IsCreated() && !m_showDrawn) return;
  // Without an area nothing is drawn at all, the base class's part included.
  if (!AreaIn(this, IN_AREA, stamp)) return;
  const CControlText plan = PlanIdleText(stamp, origin, scale);
  DrawControlText(g, plan, GetEngine() ? &GetEngine()->GetFontStore() : nullptr);
  CInstViewBase::L2R_Draw(stamp, g, origin, scale, update, flags, in);
}

bool CInstGuiEdit::OpenBox(int stamp) {
  CSynth* engine = GetEngine();
  const CRectF* area = engine ? AreaIn(this, IN_AREA, stamp) : nullptr;
  // One box at a time: as long as the window exists, a further click or trigger is refused.
  if (!area || m_box.IsCreated()) return false;
  CSchematicControlArea* wndArea = nullptr;
  CX11Window* window = ControlWindowFor(this, stamp, *area, &wndArea);
  if (!window) return false;
  CEditBoxLook look;
  look.multiLine = BoolIn(this, IN_MULTI, stamp);
  look.password = BoolIn(this, IN_PASSWORD, stamp);
  CConnectorIn* fontIn = GetInput(IN_FONT);
  look.font = IsLinked(this, IN_FONT) && fontIn ? fontIn->R2L_GetFont(stamp, 1.0f) : nullptr;
  look.textColour = ColourOr(this, IN_TEXT_COLOUR, stamp, 0xFF000000u);
  look.backColour = ColourOr(this, IN_BACK_COLOUR, stamp, 0xFFFFFFFFu);
  // Changes reported while the box is being set up update m_text but are not sent out as edits.
  // The failure path has to lift this again.
  m_suppressChanges = true;
  if (!OpenEditBox(m_box, window, *wndArea, engine, look, m_text)) {
    m_suppressChanges = false;
    return false;
  }
  // When reporting at the end, both flags stay true until OnEditEnd; otherwise both become false
  // and each change goes out at once.
  m_reportAtEnd = m_suppressChanges = BoolIn(this, IN_AT_END, stamp);
  m_showDrawn = false;
  GetOutput(OUT_OPEN)->L2R_TriggerId(NextStamp());
  return true;
}

void CInstGuiEdit::OnEditTextChanged(const std::string& text) {
  // Stored even while reports are suppressed, so OnEditEnd can send m_text and ignore its
  // arguments.
  m_text = CString(text.c_str());
  if (!m_suppressChanges) GetOutput(OUT_TEXT)->L2R_TriggerId(NextStamp());
}

void CInstGuiEdit::OnEditEnd(const std::string&, const std::string&, bool, bool) {
  if (m_reportAtEnd) {
    m_suppressChanges = false;
    GetOutput(OUT_TEXT)->L2R_TriggerId(NextStamp());
  }
  // Set before the redraw is requested, because L2R_Draw would otherwise skip the field if the
  // box's window still exists at that point.
  m_showDrawn = true;
  GetOutput(OUT_OPEN)->L2R_TriggerId(NextStamp());
  if (CSynth* engine = GetEngine()) engine->InvalidateInst(nullptr, nullptr, 1);
}
