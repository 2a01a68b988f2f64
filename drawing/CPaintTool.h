// The value of "Paint Tool" connectors: a pen or one of five kinds of brush, with
// the pen or brush last made for a view. It owns every object it points to; copying
// always clones. Components that keep one store it in the archive; pins make solid
// brushes of colours; scripts hand them over.
#pragma once
#include <memory>
#include <vector>

#include "drawing/DrawingHooks.h"
#include "platform/CString.h"
#include "platform/archive.h"
#include "platform/gdiplus.h"

// A linear gradient that remembers the angle it was made with (the library cannot
// give it back for storing).
class CPtLinearGradientBrush : public Gdiplus::LinearGradientBrush {
 public:
  CPtLinearGradientBrush(const Gdiplus::RectF& rect, Gdiplus::ARGB c1, Gdiplus::ARGB c2, float angle,
                         BOOL scalable = FALSE)
      : LinearGradientBrush(rect, c1, c2, angle, scalable), m_angle(angle) {}
  CPtLinearGradientBrush(GpBrush* native, float angle) : LinearGradientBrush(native), m_angle(angle) {}
  CPtLinearGradientBrush* Clone() const override;
  float m_angle;
};

// A path gradient that remembers the path or the points it was made from.
class CPtPathGradientBrush : public Gdiplus::PathGradientBrush {
 public:
  // Keeps a copy of the path.
  explicit CPtPathGradientBrush(const Gdiplus::GraphicsPath* path);
  CPtPathGradientBrush(const Gdiplus::PointF* points, int count, Gdiplus::WrapMode wrap);
  CPtPathGradientBrush* Clone() const override;
  std::unique_ptr<Gdiplus::GraphicsPath> m_path;  // set when made from a path
  std::vector<Gdiplus::PointF> m_points;          // else the points

 private:
  explicit CPtPathGradientBrush(GpBrush* native) : PathGradientBrush(native) {}
};

class CPaintTool {
 public:
  enum Kind : int {
    None = 0,
    Pen = 1,
    Brush = 2,  // solid brush
    LinearGradient = 3,
    PathGradient = 4,
    Hatch = 5,
    Texture = 6,
  };

  CPaintTool() = default;
  CPaintTool(const CPaintTool& other) { CopyFrom(other); }
  CPaintTool& operator=(const CPaintTool& other) { Assign(other); return *this; }
  ~CPaintTool() { Clear(); }

  void CopyFrom(const CPaintTool& other);
  void Assign(const CPaintTool& other);
  void Clear();

  // Takes ownership: kind 1.
  void SetPen(Gdiplus::Pen* pen);
  // Takes ownership: kind 2 to 6, of the brush's class.
  void SetBrush(Gdiplus::Brush* brush, int kind);
  void SetSolidBrush(DWORD colour) { Clear(); SetBrush(new Gdiplus::SolidBrush(colour), Brush); }

  int GetKind() const { return m_kind; }
  Gdiplus::Pen* GetPen() const { return m_kind == Pen ? m_pen : nullptr; }
  Gdiplus::Brush* GetBrush() const { return m_kind >= Brush && m_kind <= Texture ? m_brush : nullptr; }
  // The colour of a solid brush or a solid pen; opaque black otherwise.
  DWORD GetColour() const;

  // Pen or brush for a view of the origin (pixels) and scale (pixels per grid unit);
  // kept until the next call or Clear.
  Gdiplus::Pen* GetScaledPen(const Gdiplus::PointF& origin, float scale);
  Gdiplus::Brush* GetScaledBrush(const Gdiplus::PointF& origin, float scale);

  void Load(CArchive& ar, int version);
  void Save(CArchive& ar) const;

  using ScriptValue = IScriptPaintValues::Value;
  void SetFromRuby(ScriptValue value);
  ScriptValue ToRuby() const;

 private:
  int m_kind = None;
  Gdiplus::Pen* m_pen = nullptr;
  Gdiplus::Pen* m_viewPen = nullptr;
  Gdiplus::Brush* m_brush = nullptr;
  Gdiplus::Brush* m_viewBrush = nullptr;
  // The wrap mode of a texture record that held no image: kept so that it saves
  // back the same.
  int m_textureWrap = 0;
};

// A new paint tool from its text form: a colour alone gives a solid brush; a colour,
// a width and an optional dash style give a pen ("red,2,dash", "(255,0,0),3").
CPaintTool* ParsePaintTool(const CString& text);
