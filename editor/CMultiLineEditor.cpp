#include "editor/CMultiLineEditor.h"

#include <algorithm>

void CMultiLineEditor::SetState(const CMultiLineStateData& state) {
  m_state = state;
  m_caret = std::min(m_caret, m_state.text.GetLength());
}

int CMultiLineEditor::GetLineCount() const {
  const std::string& text = m_state.text.str();
  return 1 + (int)std::count(text.begin(), text.end(), '\n');
}

void CMultiLineEditor::ScrollToLine(int line) {
  m_state.firstVisibleLine = std::clamp(line, 0, GetLineCount() - 1);
}

void CMultiLineEditor::InsertText(const CString& text) {
  std::string code = m_state.text.str();
  code.insert((size_t)m_caret, text.str());
  m_caret += text.GetLength();
  m_state.text = CString(code.c_str());
}

CString CMultiLineEditor::LoadDefaultCode() const { return CString(); }
