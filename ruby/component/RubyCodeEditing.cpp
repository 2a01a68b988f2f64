/*
 * Keeps one code state in step with two views of it, the in-place editor and the body's code view.
 * Each change to the state is written under the shared lock, and the lock is released before the
 * state is handed to a view. Those hand-overs read the state unlocked, which holds only while a
 * single thread changes it. Most changes also clear a ready flag, so colouring waits until the
 * code view is next drawn.
 */
#include "ruby/component/RubyCodeEditing.h"

#include <algorithm>

namespace {
constexpr int kEditorControlId = 3;
}  // namespace

CRubyCodeEditing::CRubyCodeEditing(IMultiLineEditorOwner* owner, std::mutex& stateLock)
    : m_lock(stateLock), m_editor(owner), m_codeView(owner) {}

// ---- the code state ----

CString CRubyCodeEditing::GetText() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_state.text;
}

CMultiLineStateData CRubyCodeEditing::GetState() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_state;
}

std::map<int, int> CRubyCodeEditing::GetMarkers() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_state.lineFlags;
}

bool CRubyCodeEditing::TakeDefaultCode() {
  // Once a text has been set, loaded or taken from the editor the flag is down, so even an empty
  // text is not replaced by the default.
  if (!m_needsDefaultCode) return false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_state.text = m_editor.LoadDefaultCode();
  }
  m_codeView.SetState(m_state);
  m_needsDefaultCode = false;
  return true;
}

void CRubyCodeEditing::SetText(const CString& text) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_state.text = text;
  }
  m_needsDefaultCode = false;
  ShowInViews();
}

void CRubyCodeEditing::LoadText(const CString& text, const std::map<int, int>* markers) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_state.text = text;
    // With null markers the previous ones stay, as LoadData needs for records that carry none.
    if (markers) m_state.lineFlags = *markers;
  }
  m_needsDefaultCode = false;
}

void CRubyCodeEditing::TakeState(const CMultiLineStateData& state) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_state.text = state.text;
    // A caller may pass State() itself; the marker map is then not copied onto itself.
    if (&state != &m_state) m_state.lineFlags = state.lineFlags;
    m_state.firstVisibleLine = state.firstVisibleLine;
  }
  m_needsDefaultCode = false;
  ShowInViews();
}

void CRubyCodeEditing::TakeEditorState() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_editor.GetState(m_state);
  }
  m_needsDefaultCode = false;
}

void CRubyCodeEditing::ShowInViews() {
  m_codeView.SetState(m_state);
  m_editor.SetState(m_state);
  m_codeViewReady = false;
}

void CRubyCodeEditing::ShowInCodeView() {
  m_codeView.SetState(m_state);
  m_codeViewReady = false;
}

// ---- the in-place editor ----

bool CRubyCodeEditing::OpenEditor(const Gdiplus::Rect& rect, CX11Window* parent) {
  if (!m_editor.CreateWindow(rect, parent, kEditorControlId)) return false;
  m_editor.ShowWindow(true);
  // The state goes in only once the window exists, and Refresh follows so that it colours this
  // text.
  m_editor.SetState(m_state);
  m_editor.Refresh();
  m_editor.Focus();
  return true;
}

void CRubyCodeEditing::ClickInEditor(int x, int y) {
  if (m_editor.HasWindow()) m_editor.ClickAt(x, y);
}

void CRubyCodeEditing::EndEdit(const CMultiLineStateData& after) {
  m_codeView.SetState(after);
  m_codeViewReady = false;
  m_editor.ShowWindow(false);
}

void CRubyCodeEditing::CloseEditor() {
  m_editor.ShowWindow(false);
  m_editor.DestroyWindow();
}

// ---- showing a line ----

bool CRubyCodeEditing::ShowLine(int line) {
  if (m_editor.HasWindow()) {
    // The body's code view follows the editor, so that closing the editor leaves the
    // same lines in view.
    m_editor.ScrollToLine(std::min(line, m_editor.GetLineCount() - 1));
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_editor.GetState(m_state);
    }
    m_codeView.SetState(m_state);
    m_codeViewReady = false;
    return true;
  }
  m_codeView.SetState(m_state);
  m_codeView.ScrollToLine(std::min(line, m_codeView.GetLineCount() - 1));
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_codeView.GetState(m_state);
  }
  m_codeViewReady = false;
  return false;
}

// ---- the code view in the body ----

void CRubyCodeEditing::DrawCodeView(GpGraphics* g, const Gdiplus::Rect& rect) {
  // Several state changes between two draws cost a single recolouring.
  if (!m_codeViewReady) {
    // The code view takes the code anew and the script colours it.
    m_codeView.Refresh();
    m_codeViewReady = true;
  }
  m_codeView.Draw(g, rect);
}

// The fraction is dropped, so 100 pixels at a line height of 16 give 6; a negative height gives 0.
int CRubyCodeEditing::LinesIn(float pixels) const { return std::max(0, (int)(pixels / m_codeView.GetLineHeight())); }

bool CRubyCodeEditing::ScrollCodeView(int lines, int shown) {
  const int first = m_codeView.GetFirstVisibleLine();
  const int last = std::max(0, m_codeView.GetLineCount() - shown);
  const int line = std::clamp(first - lines, 0, last);
  if (line == first) return false;
  m_codeView.ScrollToLine(line);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_state.firstVisibleLine = m_codeView.GetFirstVisibleLine();
  }
  m_codeView.InvalidateBackBuffer();
  return true;
}
