/*
 * Calls RefreshEditor on its component when the event fires, and does nothing for a null
 * component.
 */
#include "ruby/events/CTimedEventRefreshRubyEditor.h"

#include "ruby/component/CInstRubyEdit.h"

CTimedEventRefreshRubyEditor::CTimedEventRefreshRubyEditor(CInstRubyEdit* component, double dueTime)
    : CTimedEventBase(component, dueTime), m_component(component) {}

void CTimedEventRefreshRubyEditor::Fire() {
  if (m_component) m_component->RefreshEditor();
}
