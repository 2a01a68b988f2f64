#include "editor/CMultiLineEditor.h"

#include <algorithm>
#include <cmath>

#include "base/Files.h"
#include "base/SystemFolders.h"
#include "drawing/CFontStore.h"
#include "drawing/DrawGuards.h"
#include "platform/CEditCtrl.h"
#include "platform/codepage.h"
#include "platform/window_messages.h"

namespace {

constexpr float kLineHeightPerScale = 0.75f;  // one line at scale 16 (zoom 8): 12 pixels
constexpr float kFontPerLine = 0.8f;
constexpr char kFontFace[] = "Courier New";

}  // namespace

// The child window of an edit in place: a multi-line edit control that reports its
// changes and the loss of its focus to the editor.
class CMultiLineEditor::CEditorWindow : public CEditCtrl {
 public:
  explicit CEditorWindow(CMultiLineEditor* editor) : m_editor(editor) {}
  void PressAt(int x, int y) { WindowProc(WM_LBUTTONDOWN, MK_LBUTTON, PointParam(x, y)); }
  void Forget() { m_editor = nullptr; }

 protected:
  void OnTextChanged() override {
    if (m_editor) m_editor->OnWindowTextChanged(GetWindowText());
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    const LRESULT result = CEditCtrl::WindowProc(message, wParam, lParam);
    if (message == WM_KILLFOCUS && m_editor) m_editor->OnWindowFocusLost();
    return result;
  }

 private:
  CMultiLineEditor* m_editor;
};

CMultiLineEditor::CMultiLineEditor(IMultiLineEditorOwner* owner) : m_owner(owner) {}

CMultiLineEditor::~CMultiLineEditor() {
  if (m_window) m_window->Forget();
}

void CMultiLineEditor::SetState(const CMultiLineStateData& state) {
  m_state = state;
  m_caret = std::min(m_caret, m_state.text.GetLength());
  ScrollToLine(state.firstVisibleLine);
  if (m_window && m_window->IsCreated()) {
    m_loading = true;
    m_window->SetWindowText(m_state.text.str());
    m_loading = false;
    m_stateAtStart = m_state;
  }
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

CString CMultiLineEditor::GetSnippetFolder() const {
  const CString name = m_owner ? m_owner->GetSnippetFolderName() : CString();
  const CString root = GetProductDataFolder();
  if (root.IsEmpty()) return CString();
  return name.IsEmpty() ? root + "\\Snippets" : root + "\\Snippets\\" + name;
}

CString CMultiLineEditor::LoadDefaultCode() const {
  const CString folder = GetSnippetFolder();
  CString text;
  if (folder.IsEmpty() || !ReadTextFile(folder + "\\{default}.txt", text)) return CString();
  return text;
}

// ---- drawing without a window ----

float CMultiLineEditor::GetLineHeight() const {
  const float scale = m_owner ? m_owner->GetEditorScale() : 16.0f;
  return std::max(1.0f, std::round(scale * kLineHeightPerScale));
}

void CMultiLineEditor::InvalidateBackBuffer() {
  m_moreBelow = false;
  m_visibleLines = 0;
}

void CMultiLineEditor::Draw(GpGraphics* g, const Gdiplus::Rect& rect) {
  if (HasWindow() || !g) return;
  const float lineHeight = GetLineHeight();
  m_visibleLines = rect.Height > 0 ? (int)((float)rect.Height / lineHeight) : 0;
  const std::string& text = m_state.text.str();
  // The lines from the first shown, as many as fit.
  size_t at = 0;
  for (int line = 0; line < m_state.firstVisibleLine && at != std::string::npos; ++line) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  Gdiplus::Graphics graphics(g);
  CFontDesc font(kFontFace, lineHeight * kFontPerLine, 0);
  const Gdiplus::ARGB colour = m_owner ? m_owner->GetEditorColour(0, 0) : 0xFF000000u;
  Gdiplus::SolidBrush brush(colour);
  // The text stays inside its rectangle; the caller's clip comes back afterwards.
  CClipGuard clip;
  clip.ClipToRect(&graphics, Gdiplus::RectF{(float)rect.X, (float)rect.Y, (float)rect.Width, (float)rect.Height},
                  Gdiplus::CombineModeIntersect);
  int drawn = 0;
  for (; drawn < m_visibleLines && at != std::string::npos && at <= text.size(); ++drawn) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::u16string shown = qm::Cp1252ToUtf16(line);
    const Gdiplus::RectF box{(float)rect.X, rect.Y + drawn * lineHeight, (float)rect.Width, lineHeight};
    graphics.DrawString(shown.c_str(), (int)shown.size(), font.GetFont(nullptr), box, nullptr, &brush);
    at = end == std::string::npos ? std::string::npos : end + 1;
  }
  m_moreBelow = at != std::string::npos;
}

// ---- the window while editing ----

bool CMultiLineEditor::CreateWindow(const Gdiplus::Rect& rect, CX11Window* parent, int controlId) {
  if (!parent || HasWindow()) return false;
  m_retired.reset();
  m_window = std::make_unique<CEditorWindow>(this);
  if (!m_window->Create(WS_CHILD | ES_MULTILINE | ES_AUTOVSCROLL, rect, parent, (UINT)controlId)) {
    m_window.reset();
    return false;
  }
  const float lineHeight = GetLineHeight();
  m_window->SetEditFont(kFontFace, lineHeight, 0);
  m_visibleLines = (int)((float)rect.Height / lineHeight);
  SetState(m_state);
  return true;
}

void CMultiLineEditor::ShowWindow(bool show) {
  if (HasWindow()) m_window->Show(show);
}

void CMultiLineEditor::DestroyWindow() {
  if (!m_window) return;
  m_window->Forget();
  m_window->Destroy();
  // Kept until the next window: the owner may end the edit from inside the window's
  // own message handling, which must not find its object gone.
  m_retired = std::move(m_window);
}

void CMultiLineEditor::Focus() {
  if (HasWindow()) m_window->SetFocus();
}

void CMultiLineEditor::ClickAt(int x, int y) {
  if (HasWindow()) m_window->PressAt(x, y);
}

bool CMultiLineEditor::HasWindow() const { return m_window && m_window->IsCreated(); }

void CMultiLineEditor::OnWindowTextChanged(const std::string& text) {
  m_state.text = CString(text.c_str());
  m_caret = std::min(m_caret, m_state.text.GetLength());
  if (!m_loading && m_owner) m_owner->OnTextChanged();
}

void CMultiLineEditor::OnWindowFocusLost() {
  if (!m_owner) return;
  const CMultiLineStateData before = m_stateAtStart, after = m_state;
  m_owner->OnEditEnd(before, after);
}
