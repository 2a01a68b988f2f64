/*
 * Runs a modal colour picker that paints its own face and hosts four edit controls as child
 * windows. The colour is held twice: m_colour is the exact value handed back on OK, while m_hsv
 * says where the marks stand. Pointer input goes through Drag or Press and typed input through
 * FieldChanged; when it picks a colour, SetColour stores it, rewrites the other entries and asks
 * for a repaint. End only sets flags in the CColourDialog, and the loop in DoModal polls them, so
 * the windows are taken down after the loop and not inside a message handler.
 */
#include "platform/CColourDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "platform/CEditCtrl.h"
#include "platform/CX11Window.h"
#include "platform/detail/CX11Connection.h"
#include "platform/detail/CWidgetFont.h"
#include "platform/keyboard.h"
#include "platform/modal_loop.h"
#include "platform/window_messages.h"

using Gdiplus::ARGB;

namespace {

// Set only while DoModal's loop runs, and it does not own the dialog. It is atomic because Showing
// may be called from another thread.
std::atomic<CColourDialog*> g_showing{nullptr};

// The dialog's face, in client pixels.
constexpr int kWidth = 370, kHeight = 262;
constexpr Gdiplus::Rect kField{10, 10, 200, 150};   // hue across, saturation down
constexpr Gdiplus::Rect kStrip{220, 10, 16, 150};   // value down
constexpr Gdiplus::Rect kPreview{250, 10, 110, 36};
constexpr int kSwatchTop = 172, kSwatchSize = 20, kSwatchStep = 24, kSwatchesPerRow = 8;
constexpr Gdiplus::Rect kOkButton{200, 226, 76, 26}, kCancelButton{284, 226, 76, 26};
constexpr int kLabelX = 250, kFieldX = 300, kFieldTop = 56, kFieldStep = 27, kFieldW = 60, kFieldH = 21;
constexpr ARGB kFace = 0xFFF0F0F0u, kFrame = 0xFF707070u, kText = 0xFF000000u, kButton = 0xFFE1E1E1u;
// The ids start at 1 so that 0 can stand for the dialog window itself in FieldKey. An id minus
// kRedField is the index into m_fields, so the order here must match the order of kFieldNames.
enum : UINT { kRedField = 1, kGreenField, kBlueField, kHexField };
const char* const kFieldNames[] = {"Red:", "Green:", "Blue:", "Hex:"};

// The basic colours, as COLORREFs.
constexpr uint32_t kBasicColours[] = {
    0x8080FF, 0x80FFFF, 0x80FF80, 0x80FF00, 0xFFFF80, 0xFF8000, 0xC080FF, 0xFF80FF,
    0x0000FF, 0x00FFFF, 0x00FF80, 0x40FF00, 0xFFFF00, 0xC08000, 0xC08080, 0xFF00FF,
};

Gdiplus::RectF Box(float x, float y, float w, float h) { return Gdiplus::RectF{x, y, w, h}; }

// The right and bottom edges are outside: kField takes x from 10 to 209, and 210 misses it.
bool Inside(const Gdiplus::Rect& r, int x, int y) { return x >= r.X && y >= r.Y && x < r.X + r.Width && y < r.Y + r.Height; }

// Red and blue change places between the two layouts, and alpha becomes opaque: COLORREF 0x8080FF
// gives 0xFFFF8080.
ARGB ArgbOf(uint32_t colourRef) {
  return 0xFF000000u | (colourRef & 0xFF) << 16 | (colourRef & 0xFF00) | (colourRef >> 16 & 0xFF);
}
// Each part must already lie in 0 to 255, since a larger one would spill into its neighbour's
// bits.
uint32_t ColourRefOf(int r, int g, int b) { return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16; }

struct Hsv {
  float h = 0, s = 0, v = 0;  // degrees 0-360, 0-1, 0-1
};

// The hue circle is cut into six sectors of 60 degrees. In each, one channel is at full value, one
// at the floor p, and one moves between them as q (falling) or t (rising). Hue 120 at full
// saturation and value gives sector 2 with f = 0, so r = 0, g = 255, b = 0.
uint32_t FromHsv(const Hsv& c) {
  // The remainder turns 360 back into 0, which keeps the sector within 0 to 5; a negative hue
  // counts as 0.
  const float h = std::fmod(std::max(0.0f, c.h), 360.0f) / 60.0f;
  const int sector = (int)h;
  const float f = h - (float)sector, v = c.v * 255.0f;
  const float p = v * (1 - c.s), q = v * (1 - c.s * f), t = v * (1 - c.s * (1 - f));
  float r = v, g = t, b = p;
  switch (sector) {
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    case 5: r = v, g = p, b = q; break;
    default: break;
  }
  auto byte = [](float x) { return (int)std::lround(std::clamp(x, 0.0f, 255.0f)); };
  return ColourRefOf(byte(r), byte(g), byte(b));
}

// Hue is undefined for greys, so the caller passes the hue to keep. The strongest channel picks
// the third of the circle, and the difference of the other two gives the offset within it.
Hsv ToHsv(uint32_t colourRef, float keepHue) {
  const float r = (float)(colourRef & 0xFF), g = (float)(colourRef >> 8 & 0xFF), b = (float)(colourRef >> 16 & 0xFF);
  const float top = std::max({r, g, b}), bottom = std::min({r, g, b}), range = top - bottom;
  Hsv c;
  c.v = top / 255.0f;
  // Black would divide by zero here, so its saturation is 0.
  c.s = top > 0 ? range / top : 0;
  if (range <= 0) {
    c.h = keepHue;  // grey has no hue: the field's mark stays where it was
  } else if (top == r) {
    // Adding 6 before the remainder keeps the hue positive when blue exceeds green: red 255, green
    // 0, blue 128 gives about -0.5 + 6 = 5.5, a hue near 330.
    c.h = 60 * std::fmod((g - b) / range + 6, 6.0f);
  } else if (top == g) {
    c.h = 60 * ((b - r) / range + 2);
  } else {
    c.h = 60 * ((r - g) / range + 4);
  }
  return c;
}

// A number typed into a field: 0 to 255, or none.
bool ParseByte(const std::string& text, int& value) {
  // Three digits at most also bound v to 999, so the sum below cannot overflow. On failure value
  // is left as it was.
  if (text.empty() || text.size() > 3) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > 255) return false;
  value = v;
  return true;
}

// Six hexadecimal digits RRGGBB (a leading '#' allowed), as a COLORREF.
bool ParseHex(std::string text, uint32_t& colourRef) {
  // The text is passed by value, so dropping the '#' does not touch the caller's string.
  if (!text.empty() && text[0] == '#') text.erase(0, 1);
  if (text.size() != 6) return false;
  uint32_t rgb = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    rgb = rgb << 4 | (uint32_t)digit;
  }
  // The digits arrive with red first and leave with red in the low byte: "FF8000" is gathered as
  // 0xFF8000 and becomes 0x0080FF.
  colourRef = ColourRefOf((int)(rgb >> 16), (int)(rgb >> 8 & 0xFF), (int)(rgb & 0xFF));
  return true;
}

}  // namespace

// One entry of the dialog: tells the dialog of every change and passes Return,
// Escape and Tab on to it.
class CColourField : public CEditCtrl {
 public:
  // Runs for changes made by code as well as by typing, because SetWindowText also ends in
  // OnTextChanged. The receiver has to tell the two apart.
  std::function<void()> onChange;
  std::function<bool(int key)> onKey;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The dialog is asked before the edit control, so a key it takes neither moves the caret nor
    // gets turned into a character by the base class.
    if (message == WM_KEYDOWN && onKey && onKey((int)wParam)) return 0;
    // The character of a key the dialog took must not reach the text either.
    if (message == WM_CHAR && (wParam == '\r' || wParam == 27 || wParam == '\t')) return 0;
    return CEditCtrl::WindowProc(message, wParam, lParam);
  }
  void OnTextChanged() override {
    if (onChange) onChange();
  }
};

// The window behind one DoModal call. It works on its own copy of the colour and writes into the
// CColourDialog only through End and, for the window ids, Open.
class CColourDialogWindow : public CX11Window {
 public:
  explicit CColourDialogWindow(CColourDialog* dialog)
      : m_dialog(dialog), m_colour(dialog->m_colour), m_hsv(ToHsv(dialog->m_colour, 0)) {}

  // The entries are children, so the top-level window has to exist first. A false return can leave
  // some windows created; the caller must then call Close.
  bool Open(CX11Window* owner) {
    if (!qm::CreateModalWindow(*this, owner, 40, 40, kWidth, kHeight, "Color")) return false;
    SetFrameStyle(CFrameStyle{});
    EnableCloseMessage();
    m_font = std::make_unique<qm::detail::CWidgetFont>("Arial", 13.0f, 0);
    for (UINT id = kRedField; id <= kHexField; ++id) {
      auto& field = m_fields[id - kRedField];
      field = std::make_unique<CColourField>();
      // Entries stack downwards by kFieldStep: Blue, the third, has its top at 56 + 2 * 27 = 110.
      const Gdiplus::Rect rect{kFieldX, kFieldTop + (int)(id - kRedField) * kFieldStep, kFieldW, kFieldH};
      if (!field->Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, rect, this, id)) return false;
      field->SetEditFont("Arial", 13.0f, 0);
      // Seven characters leave room for a '#' before the six digits.
      field->SetLimitText(id == kHexField ? 7 : 3);
      // The callbacks are attached after the entry is set up. A reported change leads to
      // ShowColour, which touches all four entries, so none may be reported before the loop has
      // made the last one.
      field->onChange = [this, id] { FieldChanged(id); };
      field->onKey = [this, id](int key) { return FieldKey(id, key); };
    }
    ShowColour(nullptr);
    m_dialog->m_windowId = GetWindowId();
    m_dialog->m_hexId = m_fields[kHexField - kRedField]->GetWindowId();
    return true;
  }
  // Selecting the whole text lets the first typed digit replace the old value instead of running
  // into the length limit.
  void FocusHex() {
    CColourField* hex = m_fields[kHexField - kRedField].get();
    hex->SetFocus();
    hex->SetSel(0, -1);
  }
  // Children go before their parent. The checks let this run after a half-finished Open and when a
  // window is already gone.
  void Close() {
    for (auto& field : m_fields)
      if (field && field->IsCreated()) field->Destroy();
    if (IsCreated()) Destroy();
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    const int x = PointParamX(lParam), y = PointParamY(lParam);
    switch (message) {
      case WM_PAINT: {
        CPaintDC dc(this);
        if (Gdiplus::Graphics* g = dc.GetGraphics()) Paint(*g);
        return 0;
      }
      case WM_LBUTTONDOWN:
        // The part hit by the press is fixed for the whole drag, so sliding from the field across
        // the strip keeps changing hue and saturation only.
        m_dragging = Inside(kField, x, y) ? 1 : Inside(kStrip, x, y) ? 2 : 0;
        if (m_dragging) {
          // With the capture, moves and the release still arrive when the pointer leaves the
          // window; Drag clamps such positions to the edges.
          SetCapture();
          Drag(x, y);
        } else {
          Press(x, y);
        }
        return 0;
      case WM_MOUSEMOVE:
        if (m_dragging) Drag(x, y);
        return 0;
      case WM_LBUTTONUP:
        if (m_dragging) ReleaseCapture();
        m_dragging = 0;
        return 0;
      case WM_KEYDOWN:
        // Id 0 means that the dialog itself has the focus, so Return, Escape and Tab work there
        // too.
        FieldKey(0, (int)wParam);
        return 0;
      case WM_CLOSE:
        End(false);
        return 0;
      case WM_DESTROY:
        // A window destroyed while the loop runs ends it as Cancel. After a normal end m_ended is
        // already set, so the destruction in Close does not overwrite an OK.
        if (!m_dialog->m_ended) End(false);
        return 0;
      default:
        return CX11Window::WindowProc(message, wParam, lParam);
    }
  }

 private:
  // The colour is copied back only on OK, so after Cancel GetColour still returns the value it had
  // before.
  void End(bool ok) {
    if (ok) m_dialog->m_colour = m_colour;
    m_dialog->m_ok = ok;
    m_dialog->m_ended = true;
  }

  // ---- the pointer ----
  void Drag(int x, int y) {
    if (m_dragging == 1) {
      // The last column stands for 359 degrees, not 360, which FromHsv would fold back to 0. For x
      // = 110 this is 100 / 199 * 359, about 180 degrees.
      m_hsv.h = std::clamp((float)(x - kField.X) / (float)(kField.Width - 1), 0.0f, 1.0f) * 359.0f;
      m_hsv.s = 1 - std::clamp((float)(y - kField.Y) / (float)(kField.Height - 1), 0.0f, 1.0f);
      // A colour picked in the field is seen at once, also from black.
      if (m_hsv.v <= 0) m_hsv.v = 1;
    } else {
      m_hsv.v = 1 - std::clamp((float)(y - kStrip.Y) / (float)(kStrip.Height - 1), 0.0f, 1.0f);
    }
    // m_hsv is the source here and must not be computed back from the rounded bytes: dragging the
    // strip down to black would otherwise reset the saturation to 0 and the ring would jump.
    SetColour(FromHsv(m_hsv), nullptr, false);
  }
  void Press(int x, int y) {
    // The swatches are tested with the same SwatchRect that Paint uses, so the hit areas follow
    // the drawing; a press in the gaps between them does nothing.
    for (int i = 0; i < (int)std::size(kBasicColours); ++i)
      if (Inside(SwatchRect(i), x, y)) SetColour(kBasicColours[i], nullptr, true);
    if (Inside(kOkButton, x, y)) End(true);
    if (Inside(kCancelButton, x, y)) End(false);
  }
  // Swatches fill rows of eight: index 9 is column 1 of row 1, at x = 34, y = 196.
  static Gdiplus::Rect SwatchRect(int i) {
    return Gdiplus::Rect{10 + (i % kSwatchesPerRow) * kSwatchStep, kSwatchTop + (i / kSwatchesPerRow) * kSwatchStep,
                         kSwatchSize, kSwatchSize};
  }

  // ---- the entries ----
  bool FieldKey(UINT id, int key) {
    // Return accepts m_colour as it stands, so a half-typed entry counts with the last value that
    // could be read. A true result tells the entry to drop the key.
    if (key == VK_RETURN) {
      End(true);
      return true;
    }
    if (key == VK_ESCAPE) {
      End(false);
      return true;
    }
    if (key == VK_TAB) {
      // Tab runs in a ring: from Hex on to Red, and with Shift from Red back to Hex. From the
      // dialog itself it goes to Red in either direction.
      const UINT next = id == 0 ? kRedField : (IsKeyDown(VK_SHIFT) ? (id == kRedField ? kHexField : id - 1)
                                                                 : (id == kHexField ? kRedField : id + 1));
      m_fields[next - kRedField]->SetFocus();
      m_fields[next - kRedField]->SetSel(0, -1);
      return true;
    }
    return false;
  }
  void FieldChanged(UINT id) {
    // ShowColour's own writes come back here through onChange; without this test they would call
    // SetColour again and recurse.
    if (m_showing) return;
    CColourField* changed = m_fields[id - kRedField].get();
    if (id == kHexField) {
      uint32_t colour = 0;
      // Text that is not yet a full colour is ignored, so the dialog keeps the last good one while
      // the user types.
      if (ParseHex(changed->GetWindowText(), colour)) SetColour(colour, changed, true);
      return;
    }
    // The other two channels come from m_colour and not from their entries, which may be empty or
    // half typed.
    int rgb[3] = {(int)(m_colour & 0xFF), (int)(m_colour >> 8 & 0xFF), (int)(m_colour >> 16 & 0xFF)};
    if (ParseByte(changed->GetWindowText(), rgb[id - kRedField])) SetColour(ColourRefOf(rgb[0], rgb[1], rgb[2]), changed, true);
  }
  // The colour shown; every entry but the one typed into follows it.
  void SetColour(uint32_t colour, CColourField* typedInto, bool takeHsv) {
    m_colour = colour;
    // The current hue is handed in so that typing or picking a grey leaves the ring in its column.
    if (takeHsv) m_hsv = ToHsv(colour, m_hsv.h);
    ShowColour(typedInto);
  }
  // The entry being typed into is skipped because SetWindowText would put its caret at 0 and empty
  // its undo history. With nullptr all four are written.
  void ShowColour(CColourField* typedInto) {
    m_showing = true;
    const int parts[3] = {(int)(m_colour & 0xFF), (int)(m_colour >> 8 & 0xFF), (int)(m_colour >> 16 & 0xFF)};
    char text[8];
    for (int i = 0; i < 3; ++i) {
      if (m_fields[i].get() == typedInto) continue;
      std::snprintf(text, sizeof text, "%d", parts[i]);
      m_fields[i]->SetWindowText(text);
    }
    if (m_fields[3].get() != typedInto) {
      std::snprintf(text, sizeof text, "%02X%02X%02X", parts[0], parts[1], parts[2]);
      m_fields[3]->SetWindowText(text);
    }
    m_showing = false;
    Invalidate();
  }

  // ---- the face ----
  void Paint(Gdiplus::Graphics& g) {
    Gdiplus::SolidBrush face(kFace);
    g.FillRectangle(&face, 0, 0, kWidth, kHeight);
    g.DrawImage(FieldPicture(), kField.X, kField.Y);
    Gdiplus::Pen frame(kFrame, 1.0f);
    // The value strip: the hue and saturation from black to full.
    for (int row = 0; row < kStrip.Height; ++row) {
      Hsv c = m_hsv;
      // Row 0 is full value and the last row, 149, is black, the same direction as in Drag.
      c.v = 1 - (float)row / (float)(kStrip.Height - 1);
      Gdiplus::SolidBrush line(ArgbOf(FromHsv(c)));
      g.FillRectangle(&line, kStrip.X, kStrip.Y + row, kStrip.Width, 1);
    }
    // The frame lies one pixel outside the picture: the outline runs from 9 to 210 around columns
    // 10 to 209 and covers none of them.
    g.DrawRectangle(&frame, Box(kField.X - 1, kField.Y - 1, kField.Width + 1, kField.Height + 1));
    g.DrawRectangle(&frame, Box(kStrip.X - 1, kStrip.Y - 1, kStrip.Width + 1, kStrip.Height + 1));
    // The marks: a ring in the field, an arrow beside the strip.
    const float mx = (float)kField.X + m_hsv.h / 359.0f * (float)(kField.Width - 1);
    // The ring's place is the inverse of Drag's formula, so the two must be changed together; the
    // same holds for the arrow beside the strip.
    const float my = (float)kField.Y + (1 - m_hsv.s) * (float)(kField.Height - 1);
    Gdiplus::Pen ring(kText, 1.0f);
    g.DrawEllipse(&ring, Box(mx - 4, my - 4, 8, 8));
    const float vy = (float)kStrip.Y + (1 - m_hsv.v) * (float)(kStrip.Height - 1);
    const Gdiplus::PointF arrow[] = {{(float)(kStrip.X + kStrip.Width + 1), vy},
                                     {(float)(kStrip.X + kStrip.Width + 7), vy - 4},
                                     {(float)(kStrip.X + kStrip.Width + 7), vy + 4}};
    Gdiplus::SolidBrush dark(kText);
    g.FillPolygon(&dark, arrow, 3);
    Gdiplus::SolidBrush preview(ArgbOf(m_colour));
    g.FillRectangle(&preview, kPreview.X, kPreview.Y, kPreview.Width, kPreview.Height);
    g.DrawRectangle(&frame, Box(kPreview.X, kPreview.Y, kPreview.Width - 1, kPreview.Height - 1));
    for (int i = 0; i < (int)std::size(kBasicColours); ++i) {
      const Gdiplus::Rect r = SwatchRect(i);
      Gdiplus::SolidBrush swatch(ArgbOf(kBasicColours[i]));
      g.FillRectangle(&swatch, r.X, r.Y, r.Width, r.Height);
      g.DrawRectangle(&frame, Box(r.X, r.Y, r.Width - 1, r.Height - 1));
    }
    // DrawButton uses m_font without testing it, so its calls have to stay inside this check.
    if (m_font && m_font->IsUsable()) {
      for (int i = 0; i < 4; ++i)
        m_font->Draw(&g, kFieldNames[i], (float)kLabelX, (float)(kFieldTop + i * kFieldStep + 3), kText);
      DrawButton(g, kOkButton, "OK");
      DrawButton(g, kCancelButton, "Cancel");
    }
  }
  void DrawButton(Gdiplus::Graphics& g, const Gdiplus::Rect& r, const char* text) {
    Gdiplus::SolidBrush body(kButton);
    g.FillRectangle(&body, r.X, r.Y, r.Width, r.Height);
    Gdiplus::Pen frame(kFrame, 1.0f);
    g.DrawRectangle(&frame, Box(r.X, r.Y, r.Width - 1, r.Height - 1));
    const float w = m_font->Width(std::string(text));
    // The text is centred by its measured width and an assumed height of 15: a 20 pixel wide text
    // starts 28 pixels into the 76 pixel button.
    m_font->Draw(&g, text, (float)r.X + ((float)r.Width - w) / 2, (float)r.Y + ((float)r.Height - 15) / 2, kText);
  }
  // The field at full value, made once.
  Gdiplus::Bitmap* FieldPicture() {
    // The picture depends only on constants, never on the chosen colour, so it can be kept for the
    // life of the window.
    if (m_field) return m_field.get();
    m_field = std::make_unique<Gdiplus::Bitmap>(kField.Width, kField.Height, Gdiplus::PixelFormat32bppARGB);
    for (int y = 0; y < kField.Height; ++y)
      for (int x = 0; x < kField.Width; ++x) {
        // Uses the same scale as Drag, so the pixel under the pointer shows the hue and saturation
        // that a press there picks.
        const Hsv c{(float)x / (float)(kField.Width - 1) * 359.0f, 1 - (float)y / (float)(kField.Height - 1), 1};
        m_field->SetPixel(x, y, ArgbOf(FromHsv(c)));
      }
    return m_field.get();
  }

  // Not owned: the dialog owns this window through m_window and outlives it.
  CColourDialog* m_dialog;
  uint32_t m_colour;  // what the dialog shows now
  // Kept beside m_colour because a grey or black COLORREF cannot carry the hue and saturation the
  // marks stand at.
  Hsv m_hsv;
  int m_dragging = 0;  // 1 the field, 2 the strip
  // True while ShowColour writes the entries; FieldChanged then ignores their reports.
  bool m_showing = false;
  std::unique_ptr<CColourField> m_fields[4];
  std::unique_ptr<qm::detail::CWidgetFont> m_font;
  std::unique_ptr<Gdiplus::Bitmap> m_field;
};

// Only the three colour bytes are kept, so GetColour has an empty top byte.
CColourDialog::CColourDialog(uint32_t initial) : m_colour(initial & 0xFFFFFF) {}

// Defined here, where CColourDialogWindow is a complete type, which the unique_ptr needs in order
// to delete it.
CColourDialog::~CColourDialog() = default;

CColourDialog* CColourDialog::Showing() { return g_showing.load(); }
qm::x11::Window CColourDialog::GetWindowId() const { return m_windowId.load(); }
qm::x11::Window CColourDialog::GetHexFieldId() const { return m_hexId.load(); }

// The window is built anew on each call, so a dialog can be run again and then starts from the
// colour last accepted. When Open fails, Close removes whatever was created before false is
// returned.
bool CColourDialog::DoModal(CX11Window* owner) {
  m_ended = false;
  m_ok = false;
  m_window = std::make_unique<CColourDialogWindow>(this);
  if (!m_window->Open(owner)) {
    m_window->Close();
    m_window.reset();
    return false;
  }
  // Held in an optional so that it can be ended by hand before the window is closed, not only at
  // the end of the function.
  std::optional<qm::CDisabledOwner> disabled(owner);
  m_window->Show(true);
  m_window->Invalidate();
  m_window->FocusHex();
  // Published last, after the window is shown and the hexadecimal entry has been given the focus,
  // so a thread that polls Showing finds the ids already set.
  g_showing.store(this);
  // The window's own loop: the thread's events, messages and timers until OK or
  // Cancel ends it.
  qm::CModalLoop(m_window.get()).RunUntil([&] { return m_ended; });
  // The pointer and ids are withdrawn before the windows are destroyed, so a later query from
  // another thread gets null or 0.
  g_showing.store(nullptr);
  m_windowId = 0;
  m_hexId = 0;
  disabled.reset();
  m_window->Close();
  m_window.reset();
  return m_ok;
}
