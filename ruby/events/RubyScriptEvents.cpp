/*
 * Carries out what scripts asked for once the queued events fire, using the values stored in each
 * event. Events for a component look it up through LiveRubyEdit first and do nothing when that
 * gives null. The two view events follow a view input's links to the module panels, change each
 * panel and then redraw it. A scheduled method is not run here but passed on as a request to its
 * component.
 */
#include "ruby/events/RubyScriptEvents.h"

#include "drawing/CFontStore.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/root/CSynth.h"
#include "platform/CX11Window.h"
#include "ruby/CRubyThreadEvent.h"
#include "ruby/component/CInstRubyEdit.h"

namespace {

// What a view input's links lead up to: the module panels that show the view.
constexpr int kRequestFindModuleGuis = 2;

std::vector<CInstModuleGui*> ModuleGuisOf(CConnectorIn* view, int stamp) {
  CRequestList found;
  view->R2L_Request(stamp, kRequestFindModuleGuis, found);
  std::vector<CInstModuleGui*> guis;
  // The request may list other instances as well; only module panels are kept.
  for (CInst* inst : found)
    if (auto* gui = dynamic_cast<CInstModuleGui*>(inst)) guis.push_back(gui);
  return guis;
}

// After a panel changed: its own redraw up its first input, then the whole front panel.
void RedrawPanel(CInstModuleGui* gui, int stamp) {
  if (CConnectorIn* in = gui->GetInput(0)) in->R2L_Redraw(stamp);
  CInstCustom* module = gui->GetParent();
  // A panel without a parent module or engine gets only its own redraw.
  if (CSynth* engine = module ? module->GetEngine() : nullptr) engine->InvalidateViewArea(nullptr, nullptr, false);
}

}  // namespace

void CTimedEventMessageBox::Fire() {
  if (CInstRubyEdit* component = LiveRubyEdit(m_component))
    component->ShowMessageBox(m_id, m_text, m_title, m_style);
}

void CTimedEventShowCursor::Fire() { ShowCursor(m_show ? TRUE : FALSE); }

void CTimedEventCreateDropList::Fire() {
  if (CInstRubyEdit* component = LiveRubyEdit(m_component))
    component->ShowDropList(m_viewInput, m_id, CPointF{m_x, m_y}, m_items, m_checked, m_columnStyle, m_disabled);
}

CTimedEventCreateEdit::CTimedEventCreateEdit() : CTimedEventBase(nullptr, 0.0) {}

CTimedEventCreateEdit::~CTimedEventCreateEdit() { delete m_font; }

void CTimedEventCreateEdit::SetFont(CFontDesc* font) {
  // The event owns its font and frees the old one first, so the argument must not be the font it
  // already holds.
  delete m_font;
  m_font = font;
}

void CTimedEventCreateEdit::Fire() {
  if (CInstRubyEdit* component = LiveRubyEdit(m_component))
    component->ShowEditBox(m_viewInput, m_id, CRectF{m_x, m_y, m_width, m_height}, m_text, m_font, m_textColour,
                           m_backColour, m_multiLine, m_password);
  // Freed whether or not the component was found; the pointer given to ShowEditBox is valid only
  // during that call.
  SetFont(nullptr);
}

void CTimedEventScheduleMethod::Fire() {
  if (!m_target) return;
  auto* request = new CRubyThreadEventRunScheduledMethod(m_target);
  request->m_method = m_method;
  request->m_args = m_args;
  request->m_keptValueKey = m_key;
  // Only a Ruby component takes the request over; for any other target it is deleted here.
  if (auto* component = dynamic_cast<CInstRubyEdit*>(m_target))
    component->PostRequest(request);
  else
    delete request;
}

void CTimedEventSetViewSize::Fire() {
  if (!m_view) return;
  for (CInstModuleGui* gui : ModuleGuisOf(m_view, m_stamp)) {
    CRectF area{m_x, m_y, m_width, m_height};
    // Without m_whole only the size changes: a panel at (10, 20) given 100 by 50 stays at (10,
    // 20).
    if (!m_whole) {
      const CRectF now = gui->GetArea();
      area.x = now.x;
      area.y = now.y;
    }
    gui->SetArea(false, area);
    RedrawPanel(gui, m_stamp);
  }
}

void CTimedEventSetShowInParent::Fire() {
  if (!m_view) return;
  for (CInstModuleGui* gui : ModuleGuisOf(m_view, m_stamp)) {
    gui->m_showInParent = m_flag != 0;
    RedrawPanel(gui, m_stamp);
  }
}

CTimedEventCustom* NewScriptCustomEvent(CInst* owner, const CString& name, std::function<void()> fire) {
  return new CTimedEventCustom(owner, name, std::move(fire), [] {});
}
