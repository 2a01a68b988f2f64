/*
 * Holds one drawing value as a kind number plus the library pen or brush that goes with it. The
 * value arrives from an archive, a script object or a text form, and each route ends in SetPen or
 * SetBrush, which clear the old content first. Drawing asks for a view copy, made from the stored
 * original, so repeated zooming adds up no rounding. Load and Save must agree field by field,
 * since a record carries no length to resynchronise on. The gradient subclasses exist for Save:
 * they keep construction data that a plain library brush would lose.
 */
#include "drawing/CPaintTool.h"

#include <atomic>
#include <charconv>
#include <cctype>
#include <cstring>

#include "base/StoredValues.h"
#include "drawing/GraphicsKeywords.h"
#include "drawing/PictureRecords.h"

using namespace Gdiplus;

namespace {

// The hatch styles run from 0 (horizontal) to 52 (solid diamond).
constexpr int kLastHatchStyle = 52;

// Not owned: installing another object deletes nothing. Each user loads the pointer once into a
// local, so its null test and its calls see the same object.
std::atomic<const IScriptPaintValues*> g_scriptValues{nullptr};

// Scales a brush's transform to a view: the scale, then minus the origin, both after
// what the brush already has.
void ScaleToView(Gdiplus::Brush* brush, const PointF& origin, float scale) {
  // Append order puts the shift in view pixels. With scale 4 and origin.X 15, brush x 10 lands at
  // 10 * 4 - 15 = 25; were the shift applied first, it would be scaled too: (10 - 15) * 4 = -20.
  // The casts are needed because the base brush class has no transform methods.
  if (!brush) return;
  switch (brush->GetType()) {
    case BrushTypeLinearGradient: {
      auto* b = static_cast<LinearGradientBrush*>(brush);
      b->ScaleTransform(scale, scale, MatrixOrderAppend);
      b->TranslateTransform(-origin.X, -origin.Y, MatrixOrderAppend);
      break;
    }
    case BrushTypePathGradient: {
      auto* b = static_cast<PathGradientBrush*>(brush);
      b->ScaleTransform(scale, scale, MatrixOrderAppend);
      b->TranslateTransform(-origin.X, -origin.Y, MatrixOrderAppend);
      break;
    }
    case BrushTypeTextureFill: {
      auto* b = static_cast<TextureBrush*>(brush);
      b->ScaleTransform(scale, scale, MatrixOrderAppend);
      b->TranslateTransform(-origin.X, -origin.Y, MatrixOrderAppend);
      break;
    }
    // Solid and hatch brushes have no transform to change.
    default:
      break;
  }
}

ARGB PenColour(const Gdiplus::Pen* pen) {
  // The preset is the answer for a null pen and for one filled by a gradient, hatch or texture,
  // which has no single colour to ask for.
  ARGB c = 0xFF000000u;
  if (pen && pen->GetPenType() == PenTypeSolidColor) pen->GetColor(&c);
  return c;
}

// Indexed by kind minus Brush: "HatchBrush" is entry 3, and 3 + 2 gives Hatch (5). A change to the
// order of Kind must be made here as well.
const char* const kBrushClasses[] = {"Brush", "LinearGradientBrush", "PathGradientBrush", "HatchBrush",
                                     "TextureBrush"};

}  // namespace

void InstallScriptPaintValues(const IScriptPaintValues* values) { g_scriptValues.store(values); }
const IScriptPaintValues* GetScriptPaintValues() { return g_scriptValues.load(); }

// --- brush classes ---

CPtLinearGradientBrush* CPtLinearGradientBrush::Clone() const {
  // Wraps the copied native brush in this same class, so that the angle and the dynamic type
  // survive CPaintTool's cloning; Save finds the angle by a dynamic_cast. If the native copy
  // fails, the status is set on the source and the returned object holds a null native brush.
  GpBrush* copy = nullptr;
  Status s = m_native ? FlatCall(&FlatApi::GdipCloneBrush, m_native, &copy) : InvalidParameter;
  if (s != Ok) SetStatus(s);
  return new CPtLinearGradientBrush(copy, m_angle);
}

CPtPathGradientBrush::CPtPathGradientBrush(const GraphicsPath* path)
    : PathGradientBrush(path), m_path(path ? path->Clone() : nullptr) {}

// A count of zero or less keeps no points instead of forming a backward range.
CPtPathGradientBrush::CPtPathGradientBrush(const PointF* points, int count, WrapMode wrap)
    : PathGradientBrush(points, count, wrap), m_points(points, points + (count > 0 ? count : 0)) {}

CPtPathGradientBrush* CPtPathGradientBrush::Clone() const {
  GpBrush* copy = nullptr;
  Status s = m_native ? FlatCall(&FlatApi::GdipCloneBrush, m_native, &copy) : InvalidParameter;
  if (s != Ok) SetStatus(s);
  // This constructor takes just the native brush, so the path or points are copied by hand below.
  // Without them Save would write a record that reads back empty.
  auto* out = new CPtPathGradientBrush(copy);
  if (m_path) out->m_path.reset(m_path->Clone());
  out->m_points = m_points;
  return out;
}

// --- the value ---

void CPaintTool::Clear() {
  // View copies go together with their originals, so pointers handed out by GetScaledPen and
  // GetScaledBrush end here. Resetting the pointers makes a second call harmless, as when a setter
  // runs on an empty value.
  delete m_pen;
  delete m_viewPen;
  delete m_brush;
  delete m_viewBrush;
  m_pen = m_viewPen = nullptr;
  m_brush = m_viewBrush = nullptr;
  m_kind = None;
  m_textureWrap = 0;
}

void CPaintTool::CopyFrom(const CPaintTool& other) {
  // Expects an empty target, as in the copy constructor and after the Clear in Assign: the
  // pointers are overwritten without a delete. View copies are left out, since they are rebuilt on
  // request. The kind is copied even when there is no object behind it.
  m_kind = other.m_kind;
  m_textureWrap = other.m_textureWrap;
  if (m_kind == Pen && other.m_pen) m_pen = other.m_pen->Clone();
  if (m_kind >= Brush && m_kind <= Texture && other.m_brush) m_brush = other.m_brush->Clone();
}

void CPaintTool::Assign(const CPaintTool& other) {
  // Without this test, Clear would delete the very object that CopyFrom is about to clone.
  if (&other == this) return;
  Clear();
  CopyFrom(other);
}

void CPaintTool::SetPen(Gdiplus::Pen* pen) {
  // Clear deletes the present pen first, so the argument must not be the pen this value already
  // holds.
  Clear();
  m_pen = pen;
  m_kind = Pen;
}

void CPaintTool::SetBrush(Gdiplus::Brush* brush, int kind) {
  // The same rule as for SetPen: do not pass the brush already held. A null brush is accepted and
  // leaves a kind with nothing to draw. Clear also zeroes m_textureWrap, so a caller that needs it
  // sets it afterwards.
  Clear();
  m_brush = brush;
  m_kind = kind;
}

DWORD CPaintTool::GetColour() const {
  ARGB c = 0xFF000000u;
  if (m_kind == Pen) return PenColour(m_pen);
  // The brush's own type is tested rather than m_kind, which makes the cast valid whatever kind
  // number came with the brush.
  if (m_brush && m_brush->GetType() == BrushTypeSolidColor) static_cast<SolidBrush*>(m_brush)->GetColor(&c);
  return c;
}

Gdiplus::Brush* CPaintTool::GetScaledBrush(const PointF& origin, float scale) {
  // The result stays owned by this value, so callers must not delete it. An empty or unknown kind
  // gives null.
  delete m_viewBrush;
  m_viewBrush = nullptr;
  switch (m_kind) {
    case Pen:
      // A pen used where a fill is wanted fills with its colour.
      m_viewBrush = new SolidBrush(PenColour(m_pen));
      break;
    case Brush:
    case Hatch:
      if (m_brush) m_viewBrush = m_brush->Clone();
      break;
    case LinearGradient:
    case PathGradient:
      if (m_brush) {
        m_viewBrush = m_brush->Clone();
        ScaleToView(m_viewBrush, origin, scale);
      }
      break;
    case Texture:
      // One texture pixel is one eighth of a grid unit, as for bitmaps.
      if (m_brush) {
        m_viewBrush = m_brush->Clone();
        // At 16 pixels per grid unit the factor is 16 * 0.125 = 2, so one texture pixel covers two
        // view pixels.
        ScaleToView(m_viewBrush, origin, scale * 0.125f);
      }
      break;
    default:
      break;
  }
  return m_viewBrush;
}

Gdiplus::Pen* CPaintTool::GetScaledPen(const PointF& origin, float scale) {
  delete m_viewPen;
  m_viewPen = nullptr;
  if (m_kind != Pen || !m_pen) return nullptr;
  m_viewPen = m_pen->Clone();
  if (!m_viewPen) return nullptr;
  // The width is taken from the stored pen, in grid units: 0.5 at scale 16 becomes 8 pixels. The
  // clone brings the dash style along.
  m_viewPen->SetWidth(m_pen->GetWidth() * scale);
  const PenType type = m_pen->GetPenType();
  if (type == PenTypeTextureFill || type == PenTypePathGradient || type == PenTypeLinearGradient) {
    // A texture pen takes the full scale, not the eighth of texture brushes.
    std::unique_ptr<Gdiplus::Brush> fill(m_pen->GetBrush());
    // GetBrush returns a new object that the caller must delete, hence the unique_ptr; the stored
    // pen's fill keeps its own transform.
    if (fill) {
      ScaleToView(fill.get(), origin, scale);
      m_viewPen->SetBrush(fill.get());
    }
  }
  return m_viewPen;
}

void CPaintTool::Load(CArchive& ar, int version) {
  if (!ar.IsLoading()) ar.ThrowException(CArchiveException::writeOnly);
  // Records before version 167 have no kind field and start directly with the pen's width. The
  // kind is read ahead of Clear, so an exception at this point leaves the old value intact.
  const int kind = version >= 167 ? ReadInt32(ar) : (int)Pen;
  Clear();
  switch (kind) {
    case Pen: {
      float width = 0;
      int colour = 0, dash = 0;
      ar >> width >> colour >> dash;
      auto* pen = new Gdiplus::Pen((ARGB)colour, width, UnitWorld);
      // The custom style needs a dash pattern, which the record does not hold.
      pen->SetDashStyle((DashStyle)qm::StoredCode(dash, DashStyleSolid, DashStyleDashDotDot, DashStyleSolid));
      SetPen(pen);
      return;
    }
    case Brush: {
      const int colour = ReadInt32(ar);
      SetBrush(new SolidBrush((ARGB)colour), Brush);
      return;
    }
    case LinearGradient: {
      int c1 = 0, c2 = 0, wrap = 0;
      float angle = 0;
      ar >> c1 >> c2;
      const RectF rect = ReadRectF(ar);
      ar >> angle >> wrap;
      auto* brush = new CPtLinearGradientBrush(rect, (ARGB)c1, (ARGB)c2, angle);
      brush->SetWrapMode((WrapMode)qm::StoredCode(wrap, WrapModeTile, WrapModeClamp, WrapModeTile));
      SetBrush(brush, LinearGradient);
      return;
    }
    case PathGradient: {
      BYTE hasPath = 0;
      ar >> hasPath;
      // Held here until SetBrush takes it, so an exception from one of the reads below frees the
      // half-built brush.
      std::unique_ptr<CPtPathGradientBrush> brush;
      if (hasPath) {
        std::unique_ptr<GraphicsPath> path(ReadGraphicsPath(ar));
        brush = std::make_unique<CPtPathGradientBrush>(path.get());
      } else {
        const int count = ReadInt32(ar);
        if (count < 1) return;  // the record ends here; the paint tool stays empty
        // Checked before the vector is sized; 8 is the bytes of one point, two floats.
        CheckStoredCount(ar, count, 8);
        std::vector<PointF> points((size_t)count);
        for (PointF& p : points) p = ReadPointF(ar);
        // The record has no wrap mode, so a gradient made from points comes back clamped.
        brush = std::make_unique<CPtPathGradientBrush>(points.data(), count, WrapModeClamp);
      }
      const int colourCount = ReadInt32(ar);
      CheckStoredCount(ar, colourCount, 4);
      std::vector<ARGB> colours((size_t)colourCount);
      for (ARGB& c : colours) ar >> c;
      // Fewer points than colours: the colours are read and dropped.
      if (colourCount > 0 && brush->GetPointCount() >= colourCount) {
        // The library takes the count by pointer and may write to it, so it gets a copy.
        int n = colourCount;
        brush->SetSurroundColors(colours.data(), &n);
      }
      int centre = 0;
      float sx = 0, sy = 0;
      ar >> centre >> sx >> sy;
      const PointF centrePoint = ReadPointF(ar);
      brush->SetCenterColor((ARGB)centre);
      brush->SetFocusScales(sx, sy);
      brush->SetCenterPoint(centrePoint);
      SetBrush(brush.release(), PathGradient);
      return;
    }
    case Hatch: {
      int fore = 0, back = 0, style = 0;
      ar >> fore >> back >> style;
      SetBrush(new HatchBrush(qm::StoredCode(style, 0, kLastHatchStyle, 0), (ARGB)fore, (ARGB)back), Hatch);
      return;
    }
    case Texture: {
      std::unique_ptr<Image> image(ReadImage(ar));
      const int wrap = qm::StoredCode(ReadInt32(ar), WrapModeTile, WrapModeClamp, WrapModeTile);
      // A record without an image keeps its kind and wrap mode and draws nothing.
      SetBrush(image ? new TextureBrush(image.get(), (WrapMode)wrap) : nullptr, Texture);
      // Must follow SetBrush, whose Clear resets the field to 0.
      m_textureWrap = wrap;
      return;
    }
    default:
      m_kind = kind;  // kept as it was stored, with nothing to draw
      return;
  }
}

void CPaintTool::Save(CArchive& ar) const {
  if (!ar.IsStoring()) ar.ThrowException(CArchiveException::readOnly);
  // Writes the layout that Load expects from version 167 on, where the kind comes first.
  WriteInt32(ar, m_kind);
  switch (m_kind) {
    case Pen: {
      WriteFloat(ar, m_pen ? m_pen->GetWidth() : 1.0f);
      WriteInt32(ar, (int)PenColour(m_pen));
      WriteInt32(ar, m_pen ? (int)m_pen->GetDashStyle() : 0);
      return;
    }
    case Brush:
      WriteInt32(ar, (int)GetColour());
      return;
    case LinearGradient: {
      auto* b = dynamic_cast<const LinearGradientBrush*>(m_brush);
      ARGB colours[2] = {0xFF000000u, 0xFF000000u};
      RectF rect;
      if (b && b->GetLinearColors(colours) != Ok) colours[0] = colours[1] = 0xFF000000u;
      if (b) b->GetRectangle(&rect);
      // A gradient that is not of the remembering class, such as a plain library one, has no known
      // angle and is stored with 0.
      auto* kept = dynamic_cast<const CPtLinearGradientBrush*>(m_brush);
      WriteInt32(ar, (int)colours[0]);
      WriteInt32(ar, (int)colours[1]);
      WriteRectF(ar, rect);
      WriteFloat(ar, kept ? kept->m_angle : 0.0f);
      WriteInt32(ar, b ? (int)b->GetWrapMode() : 0);
      return;
    }
    case PathGradient: {
      auto* b = dynamic_cast<const CPtPathGradientBrush*>(m_brush);
      const bool hasPath = b && b->m_path;
      WriteByte(ar, hasPath ? 1 : 0);
      if (hasPath) {
        WriteGraphicsPath(ar, b->m_path.get());
      } else {
        // A gradient of another class than CPtPathGradientBrush also ends up here with 0 points,
        // because its source shape is unknown.
        const int count = b ? (int)b->m_points.size() : 0;
        WriteInt32(ar, count);
        if (count < 1) return;  // read back as an empty paint tool
        for (const PointF& p : b->m_points) WritePointF(ar, p);
      }
      int n = b ? b->GetSurroundColorCount() : 0;
      std::vector<ARGB> colours((size_t)std::max(n, 0));
      // n goes in as the room in the buffer and comes back as the number filled. On failure a
      // count of 0 is written, and Load then leaves the surround colours alone.
      if (n > 0 && b->GetSurroundColors(colours.data(), &n) != Ok) n = 0;
      WriteInt32(ar, std::max(n, 0));
      for (int i = 0; i < n; ++i) WriteInt32(ar, (int)colours[(size_t)i]);
      ARGB centre = 0xFF000000u;
      float sx = 0, sy = 0;
      PointF centrePoint;
      if (b) {
        b->GetCenterColor(&centre);
        b->GetFocusScales(&sx, &sy);
        b->GetCenterPoint(&centrePoint);
      }
      WriteInt32(ar, (int)centre);
      WriteFloat(ar, sx);
      WriteFloat(ar, sy);
      WritePointF(ar, centrePoint);
      return;
    }
    case Hatch: {
      auto* b = dynamic_cast<const HatchBrush*>(m_brush);
      ARGB fore = 0xFF000000u, back = 0xFF000000u;
      if (b) {
        b->GetForegroundColor(&fore);
        b->GetBackgroundColor(&back);
      }
      WriteInt32(ar, (int)fore);
      WriteInt32(ar, (int)back);
      WriteInt32(ar, b ? b->GetHatchStyle() : 0);
      return;
    }
    case Texture: {
      auto* b = dynamic_cast<const TextureBrush*>(m_brush);
      // GetImage hands over a new image object, which is deleted here after writing.
      std::unique_ptr<Image> image(b ? b->GetImage() : nullptr);
      WriteImage(ar, image.get(), "image/png");
      WriteInt32(ar, b ? (int)b->GetWrapMode() : m_textureWrap);
      return;
    }
    default:
      return;
  }
}

void CPaintTool::SetFromRuby(ScriptValue value) {
  // Cleared before the tests, so nil, a wrapper without a native object or a missing script
  // interface leaves the value empty.
  Clear();
  const IScriptPaintValues* script = GetScriptPaintValues();
  if (!script || script->IsNil(value)) return;
  const char* name = script->ClassName(value);
  if (name && std::strcmp(name, "Pen") == 0) {
    const Gdiplus::Pen* pen = script->WrappedPen(value);
    if (pen) SetPen(pen->Clone());
    return;
  }
  for (int i = 0; i < 5; ++i) {
    if (name && std::strcmp(name, kBrushClasses[i]) == 0) {
      const Gdiplus::Brush* brush = script->WrappedBrush(value);
      // The clone separates this value from the script's object, so later changes to one do not
      // show in the other. Index 4, "TextureBrush", becomes kind 2 + 4 = 6.
      if (brush) SetBrush(brush->Clone(), Brush + i);
      return;
    }
  }
  // A value of some other class, or one without a class name, is taken as a colour.
  SetSolidBrush(script->ToColour(value));
}

CPaintTool::ScriptValue CPaintTool::ToRuby() const {
  const IScriptPaintValues* script = GetScriptPaintValues();
  // Nil itself comes from the script interface, so without one a plain 0 has to do.
  if (!script) return 0;
  if (m_kind == Pen && m_pen) return script->WrapPen("Pen", m_pen->Clone());
  if (m_kind >= Brush && m_kind <= Texture && m_brush)
    return script->WrapBrush(kBrushClasses[m_kind - Brush], m_brush->Clone());
  return script->Nil();
}

CPaintTool* ParsePaintTool(const CString& text) {
  // The caller owns the result. Lower case lets colour and dash names be written in either case.
  CString t = text;
  t.Trim();
  t.MakeLower();
  DWORD colour = 0xFF000000u;
  std::vector<CString> pieces;
  // Yields at least one piece, even for an empty text, so pieces[0] exists after a call.
  auto split = [&](const CString& s) {
    pieces.clear();
    int start = 0;
    while (true) {
      const int comma = s.Find(',', start);
      CString piece = comma < 0 ? s.Mid(start) : s.Mid(start, comma - start);
      piece.Trim();
      pieces.push_back(piece);
      if (comma < 0) break;
      start = comma + 1;
    }
  };
  if (!t.IsEmpty() && t[0] == '(') {
    CString head, tail;
    const int close = t.Find(')');
    head = close < 0 ? t : t.Left(close);
    tail = close < 0 ? CString() : t.Mid(close + 1);
    colour = ParseColorName(head);
    // For "(255,0,0),3" the tail is ",3", which splits into an empty piece and "3". The width is
    // therefore at index 1, just as in "red,2". "(255,0,0)" alone leaves one empty piece and
    // becomes a solid brush.
    split(tail);
  } else if (t.str().rfind("0x", 0) == 0 || t.str().rfind("#", 0) == 0 || (!t.IsEmpty() && std::isalpha((unsigned char)t[0]))) {
    split(t);
    colour = ParseColorName(pieces[0]);
  } else {
    // Nothing is split here: commas in a text that starts with a digit belong to the colour, so
    // the result is a solid brush.
    colour = ParseColorName(t);
  }
  auto* tool = new CPaintTool();
  if (pieces.size() < 2) {
    tool->SetSolidBrush(colour);
    return tool;
  }
  float width = 0;
  const std::string& w = pieces[1].str();
  // Uses the decimal point in whatever locale, and stops at the first character that does not fit:
  // "2.5x" gives 2.5. Text without a leading number leaves the width at 0.
  std::from_chars(w.data(), w.data() + w.size(), width);
  int dash = 0;
  if (pieces.size() > 2 && !pieces[2].IsEmpty()) dash = ParseDashStyle(pieces[2]);
  auto* pen = new Gdiplus::Pen(colour, width, UnitWorld);
  pen->SetDashStyle((DashStyle)dash);
  tool->SetPen(pen);
  return tool;
}
