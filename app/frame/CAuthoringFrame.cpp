/*
 * Builds the authoring window: a toolbox column on the left, with filter, search and item list
 * stacked, and the schematic filling the rest. The window objects live as long as the frame, while
 * their system windows exist only between Open and Close. Open creates the windows before
 * connecting them to the toolbox, and Close disconnects them before destroying them, so the
 * toolbox never keeps a pointer to a destroyed window.
 */
#include "app/frame/CAuthoringFrame.h"

#include <algorithm>

#include "platform/msgbox.h"
#include "platform/window_messages.h"
#include "window/StatusText.h"

namespace {
enum : UINT { kItemsId = 1, kSearchId = 2, kFilterId = 3 };
enum : DWORD { kChildStyle = 0x40000000, kVisibleStyle = 0x10000000 };
}  // namespace

CAuthoringFrame::CAuthoringFrame(std::vector<CString> watchedFolders)
    : m_toolbox(std::move(watchedFolders)),
      m_schematic(std::make_unique<CSchematicWnd>()),
      m_items(std::make_unique<CToolboxItemsWnd>(&m_toolbox)),
      m_search(std::make_unique<CToolboxSearchWnd>(&m_toolbox)),
      m_filter(std::make_unique<CToolboxFilterWnd>(&m_toolbox)) {}

CAuthoringFrame::~CAuthoringFrame() { Close(); }

bool CAuthoringFrame::Open(int x, int y, int width, int height, const char* title) {
  if (IsCreated()) return true;
  if (!CreateEx(EX11WindowKind::TopLevel, 0, x, y, width, height, title)) return false;
  // The chain stops at the first window that fails, and Close then removes those already made.
  const bool made =
      m_schematic->CreateEx(EX11WindowKind::Child, GetWindowId(), kToolboxWidth, 0,
                            std::max(1, width - kToolboxWidth), std::max(1, height)) &&
      m_filter->CreateChild(this, true, kFilterId) &&
      m_search->Create(kChildStyle | kVisibleStyle, Gdiplus::Rect{0, kFilterHeight, kToolboxWidth, kSearchHeight},
                       this, kSearchId) &&
      m_items->CreateChild(this, true, kItemsId);
  if (!made) {
    Close();
    return false;
  }
  SetThreadMainWnd(GetSafeHwnd());
  m_schematic->Show(true);
  // The children need this explicit pass, since a size message that came before the schematic
  // window existed was ignored.
  Layout(width, height);
  // The toolbox must know its windows and the schematic before the filter is applied, so that the
  // first result reaches them.
  m_toolbox.SetWindows(m_items.get(), m_search.get(), m_filter.get());
  m_toolbox.AttachSchematicWnd(&m_schematic->GetToolboxHost());
  m_toolbox.ApplyFilter(true);
  m_filter->Refresh();
  Show(true);
  // The authoring mode's message boxes show over the frame.
  qm::SetMessageBoxOwner(this, true);
  return true;
}

// Runs after a failed Open and from the destructor too, so every step has to work when some or all
// windows are missing.
void CAuthoringFrame::Close() {
  qm::SetMessageBoxOwner(this, false);
  m_toolbox.SetWindows(nullptr, nullptr, nullptr);
  m_toolbox.AttachSchematicWnd(nullptr);
  // The thread's main window is cleared only if it is still this frame. This comes before Destroy,
  // while the handle can still be compared.
  if (GetThreadMainWnd() == GetSafeHwnd() && GetSafeHwnd()) SetThreadMainWnd(nullptr);
  m_items->Destroy();
  m_search->Destroy();
  m_filter->Destroy();
  m_schematic->Destroy();
  Destroy();
}

// Null unbinds. An engine may be bound before Open, in which case there is nothing to redraw yet.
void CAuthoringFrame::BindEngine(CSynth* engine) {
  if (engine)
    m_schematic->BindEngine(engine);
  else
    m_schematic->UnbindEngine();
  if (m_schematic->IsCreated()) m_schematic->RedrawAll(0);
}

void CAuthoringFrame::Layout(int width, int height) {
  if (!m_schematic->IsCreated()) return;
  // In a frame narrower than the toolbox, the column shrinks to the frame's width and the
  // schematic keeps one pixel, as sizes are held at 1 or more.
  const int column = std::min(kToolboxWidth, width);
  m_filter->MoveWindow(0, 0, column, kFilterHeight);
  m_search->MoveWindow(0, kFilterHeight, column, kSearchHeight);
  m_items->MoveWindow(0, kFilterHeight + kSearchHeight, column, std::max(1, height - kFilterHeight - kSearchHeight));
  m_schematic->MoveWindow(column, 0, std::max(1, width - column), std::max(1, height));
}

LRESULT CAuthoringFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      // The low 16 bits are the width and the next 16 the height: 0x02580320 means 800 by 600.
      Layout((int)(lParam & 0xFFFF), (int)((lParam >> 16) & 0xFFFF));
      return 0;
    case WM_NOTIFY:
      if (wParam == kNotifyStatusText && lParam) {
        auto* record = reinterpret_cast<CStatusTextNotify*>(lParam);
        m_statusTitle = record->title;
        m_statusText = record->description;
        // Both texts are copied before this. The sender's flag decides who frees the record, so
        // deleting it without the flag would free memory the sender still owns.
        if (record->ownedByReceiver) delete record;
        return 1;
      }
      break;
    default:
      break;
  }
  return CX11Window::WindowProc(message, wParam, lParam);
}
