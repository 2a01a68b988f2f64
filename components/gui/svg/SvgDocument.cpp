/*
 * Turns SVG text into a flat list of shapes whose outlines are all cubic Béziers, in pixels of the
 * drawing's own size. ParseSvg parses the XML and hands the root to a Reader, which settles the
 * viewport, collects the gradients and then walks the elements, passing the inherited state down
 * by value. Each drawable element becomes paths through a PathBuilder, with transforms, opacities
 * and stroke widths already worked in. The viewBox is applied to the points last, once the whole
 * list exists. The number and length readers at the top serve attributes, transforms and path data
 * alike, and tell a failure from a value so that callers can keep their defaults.
 */
#include "components/gui/svg/SvgDocument.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "drawing/GraphicsKeywords.h"
#include "platform/CString.h"
#include "platform/tinyxml2_flat.h"

namespace {

using qm::CXmlElement;

constexpr float kKappa = 0.5522847493f;  // a quarter circle as one cubic Bézier
constexpr int kMaxDepth = 256;           // nested groups beyond this are not drawn
constexpr double kPi = 3.14159265358979323846;

// ---- numbers and lengths ----

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Commas and white space count alike and in any number, so "1,2", "1 2" and "1 , 2" read the same.
void SkipSeparators(const char*& p) {
  while (*p && (IsSpace(*p) || *p == ',')) ++p;
}

// A number as SVG writes it ("-1.5e3", ".5", "1."); p moves past it. Reads up to the
// text's terminating zero and never past it.
bool ReadNumber(const char*& p, double& out) {
  SkipSeparators(p);
  const char* s = p;
  double sign = 1;
  if (*s == '+' || *s == '-') sign = *s++ == '-' ? -1 : 1;
  double value = 0;
  bool digits = false;
  while (IsDigit(*s)) value = value * 10 + (*s++ - '0'), digits = true;
  if (*s == '.') {
    ++s;
    double scale = 0.1;
    while (IsDigit(*s)) value += (*s++ - '0') * scale, scale *= 0.1, digits = true;
  }
  // On failure out keeps its value and p has passed the separators alone, so a caller can keep a
  // default or try the same character as something else. A number ends where it can no longer go
  // on: "10-5" reads as 10 and then -5, "1.5.5" as 1.5 and then .5.
  if (!digits) return false;
  // An exponent only when digits follow: "1em" is a number and a unit.
  if ((*s == 'e' || *s == 'E') && (IsDigit(s[1]) || ((s[1] == '+' || s[1] == '-') && IsDigit(s[2])))) {
    ++s;
    int expSign = 1;
    if (*s == '+' || *s == '-') expSign = *s++ == '-' ? -1 : 1;
    // The cap keeps a long run of digits from overflowing the int. It loses nothing, since 10 to
    // the power 400 is already beyond a double.
    int exponent = 0;
    while (IsDigit(*s)) exponent = std::min(exponent * 10 + (*s++ - '0'), 400);
    value *= std::pow(10.0, expSign * exponent);
  }
  out = sign * value;
  p = s;
  return true;
}

enum class Axis { X, Y, Other };

struct Viewport {
  float w = 0, h = 0;
  float Reference(Axis axis) const {
    if (axis == Axis::X) return w;
    if (axis == Axis::Y) return h;
    // Lengths that belong to neither axis, such as a radius or a stroke width, refer to the
    // diagonal divided by the root of two: a 300 × 400 view gives 500 / 1.414 = 353.6, and a
    // square view gives its side.
    return std::sqrt(w * w + h * h) / std::sqrt(2.0f);
  }
};

// A length in pixels at 96 dots per inch; text without a number gives the fallback.
float ReadLength(const char* text, float fallback, const Viewport& view, Axis axis) {
  if (!text) return fallback;
  const char* p = text;
  double v = 0;
  if (!ReadNumber(p, v)) return fallback;
  while (IsSpace(*p)) ++p;
  double k = 1;
  // The unit is matched by its first letters, in lower case; "px", no unit or an unknown one
  // leaves k at 1. So "72pt" gives 96 pixels, and "50%" along the X axis of a view 200 wide gives
  // 100. The font units use fixed sizes, as no font size is tracked here.
  if (std::strncmp(p, "pt", 2) == 0) k = 96.0 / 72.0;
  else if (std::strncmp(p, "pc", 2) == 0) k = 16;
  else if (std::strncmp(p, "mm", 2) == 0) k = 96.0 / 25.4;
  else if (std::strncmp(p, "cm", 2) == 0) k = 96.0 / 2.54;
  else if (std::strncmp(p, "in", 2) == 0) k = 96;
  else if (std::strncmp(p, "em", 2) == 0) k = 16;
  else if (std::strncmp(p, "ex", 2) == 0) k = 8;
  else if (*p == '%') k = view.Reference(axis) / 100.0;
  const double px = v * k;
  // An overflowing number such as "1e400" becomes infinite and takes the fallback, so that it does
  // not spread into the points.
  return std::isfinite(px) ? (float)px : fallback;
}

// ---- transforms ----

struct Matrix {
  // x' = a x + c y + e, y' = b x + d y + f
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  // This transform applied after `inner`.
  Matrix Then(const Matrix& inner) const {
    // The order matters: parent.Then(child) takes a point from the child's coordinates through the
    // parent's. The translation of inner passes through this matrix's linear part before e and f
    // are added.
    return Matrix{a * inner.a + c * inner.b, b * inner.a + d * inner.b, a * inner.c + c * inner.d,
                  b * inner.c + d * inner.d, a * inner.e + c * inner.f + e, b * inner.e + d * inner.f + f};
  }
  CPointF Apply(const CPointF& p) const {
    return CPointF{(float)(a * p.x + c * p.y + e), (float)(b * p.x + d * p.y + f)};
  }
  // The mean length of the two rows stands for the scale where one number is needed, as for stroke
  // widths. A scale of 2 by 4 gives 3, and a pure rotation gives 1.
  float AverageScale() const {
    return (float)((std::sqrt(a * a + c * c) + std::sqrt(b * b + d * d)) * 0.5);
  }
};

// Up to max numbers inside the parentheses that follow p.
int ReadArguments(const char*& p, double* out, int max) {
  while (IsSpace(*p)) ++p;
  // Without a parenthesis p stays at this character and the count is 0. With one, p ends behind
  // the closing parenthesis even if there are more numbers than max, so the next transform starts
  // cleanly.
  if (*p != '(') return 0;
  ++p;
  int n = 0;
  double v = 0;
  while (n < max && ReadNumber(p, v)) out[n++] = v;
  while (*p && *p != ')') ++p;
  if (*p == ')') ++p;
  return n;
}

// Functions are combined from left to right, so the rightmost one acts on a point first:
// "translate(10,0) scale(2)" takes x = 3 to 6 and then to 16. A null text gives the identity.
Matrix ReadTransform(const char* text) {
  Matrix m;
  if (!text) return m;
  const char* p = text;
  while (*p) {
    while (*p && (IsSpace(*p) || *p == ',')) ++p;
    if (!*p) break;
    double v[6] = {0, 0, 0, 0, 0, 0};
    Matrix t;
    // Moves p past the word on a match and leaves it alone otherwise, so the tests below can be
    // tried one after another.
    auto starts = [&p](const char* word) {
      const size_t n = std::strlen(word);
      if (std::strncmp(p, word, n) != 0) return false;
      p += n;
      return true;
    };
    if (starts("matrix")) {
      // Fewer than six numbers leave t as the identity, but the text is still consumed.
      if (ReadArguments(p, v, 6) == 6) t = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (starts("translate")) {
      const int n = ReadArguments(p, v, 2);
      t.e = v[0];
      t.f = n > 1 ? v[1] : 0;
    } else if (starts("scale")) {
      const int n = ReadArguments(p, v, 2);
      t.a = v[0];
      // A single factor scales both axes.
      t.d = n > 1 ? v[1] : v[0];
    } else if (starts("rotate")) {
      const int n = ReadArguments(p, v, 3);
      const double r = v[0] * kPi / 180.0, cs = std::cos(r), sn = std::sin(r);
      Matrix rot{cs, sn, -sn, cs, 0, 0};
      // With a centre, the point is moved so that the centre lies at the origin, turned and moved
      // back: "rotate(90,10,10)" takes (20,10) to (10,0), then (0,10), then (10,20). Without all
      // three numbers the turn is about the origin.
      if (n == 3) rot = Matrix{1, 0, 0, 1, v[1], v[2]}.Then(rot).Then(Matrix{1, 0, 0, 1, -v[1], -v[2]});
      t = rot;
    } else if (starts("skewX")) {
      ReadArguments(p, v, 1);
      t.c = std::tan(v[0] * kPi / 180.0);
    } else if (starts("skewY")) {
      ReadArguments(p, v, 1);
      t.b = std::tan(v[0] * kPi / 180.0);
    } else {
      break;  // not a transform: the rest is ignored
    }
    m = m.Then(t);
  }
  return m;
}

// ---- colours and paints ----

struct Paint {
  enum Kind { None, Colour } kind = None;
  DWORD rgb = 0;  // ARGB: opaque, or a gradient stop's own opacity
};

std::string Lower(const char* s) {
  std::string out;
  // The cast keeps bytes above 127 from reaching tolower as negative values, which it does not
  // accept.
  for (; *s; ++s) out.push_back((char)std::tolower((unsigned char)*s));
  return out;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An opaque colour of a "#rgb", "#rrggbb", "rgb(...)" or a name; false for text that
// is none of them.
bool ReadColour(const std::string& text, DWORD& rgb) {
  // rgb is written on success alone; CollectGradients relies on that to keep its black default.
  const std::string s = Trim(text);
  if (s.size() > 1 && s[0] == '#') {
    std::vector<int> h;
    for (size_t i = 1; i < s.size(); ++i) h.push_back(HexDigit(s[i]));
    // One character that is no hex digit rejects the whole colour.
    if (std::find(h.begin(), h.end(), -1) != h.end()) return false;
    if (h.size() == 3) {
      // Each short digit stands for itself doubled, which is a factor of 17: "#f80" gives 255, 136
      // and 0.
      rgb = 0xFF000000u | (DWORD)(h[0] * 17) << 16 | (DWORD)(h[1] * 17) << 8 | (DWORD)(h[2] * 17);
      return true;
    }
    if (h.size() == 6) {
      rgb = 0xFF000000u | (DWORD)(h[0] << 4 | h[1]) << 16 | (DWORD)(h[2] << 4 | h[3]) << 8 | (DWORD)(h[4] << 4 | h[5]);
      return true;
    }
    return false;
  }
  const std::string lower = Lower(s.c_str());
  if (lower.compare(0, 4, "rgb(") == 0) {
    // The prefix was compared in lower case, but lowering keeps the length, so offset 4 fits s as
    // well.
    const char* p = s.c_str() + 4;
    DWORD c[3] = {0, 0, 0};
    for (DWORD& channel : c) {
      double v = 0;
      if (!ReadNumber(p, v)) return false;
      while (IsSpace(*p)) ++p;
      // Percentages are taken of 255, so "50%" gives 127.5 and rounds to 128; values outside the
      // range are clamped rather than refused.
      if (*p == '%') ++p, v = v * 255.0 / 100.0;
      channel = (DWORD)std::lround(std::clamp(v, 0.0, 255.0));
    }
    rgb = 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2];
    return true;
  }
  // No "color" property is followed here, so the keyword gives opaque black.
  if (lower == "currentcolor") {
    rgb = 0xFF000000u;
    return true;
  }
  DWORD named = 0;
  if (FindNamedColour(CString(lower.c_str()), named)) {
    rgb = named | 0xFF000000u;
    return true;
  }
  return false;
}

using Gradients = std::map<std::string, DWORD>;

// Text that names no known colour or gradient gives a paint of kind None, the same as "none"; the
// inherited paint does not come back. The text must not be null.
Paint ReadPaint(const char* text, const Gradients& gradients) {
  Paint paint;
  const std::string s = Trim(text);
  if (s == "none" || s.empty()) return paint;
  if (s.compare(0, 5, "url(#") == 0) {
    const size_t end = s.find(')');
    // For "url(#a)" the parenthesis is at 6, so one character from position 5 is the id. Without a
    // closing parenthesis the rest of the text is taken.
    const std::string id = s.substr(5, end == std::string::npos ? std::string::npos : end - 5);
    auto it = gradients.find(Trim(id));
    if (it == gradients.end()) return paint;
    paint.kind = Paint::Colour;
    paint.rgb = it->second;
    return paint;
  }
  DWORD rgb = 0;
  if (ReadColour(s, rgb)) {
    paint.kind = Paint::Colour;
    paint.rgb = rgb;
  }
  return paint;
}

// Text without a number counts as fully opaque. "50%" and "0.5" give the same, and the result lies
// between 0 and 1.
float ReadOpacity(const char* text) {
  const char* p = text;
  double v = 1;
  if (!ReadNumber(p, v)) return 1;
  while (IsSpace(*p)) ++p;
  if (*p == '%') v /= 100;
  return (float)std::clamp(v, 0.0, 1.0);
}

// ---- the state of an element and its ancestors ----

struct Attributes {
  Matrix transform;
  Paint fill{Paint::Colour, 0xFF000000u};
  Paint stroke;
  float fillOpacity = 1, strokeOpacity = 1, opacity = 1;
  float strokeWidth = 1;
  bool visible = true;   // visibility: inherited, a child may show itself again
  bool displayed = true;  // display: none hides the element and everything in it
};

// Calls fn(name, value) for every "name: value" of a style text.
template <class Fn>
void ForEachStyle(const char* style, Fn fn) {
  if (!style) return;
  std::string s(style);
  size_t at = 0;
  while (at < s.size()) {
    size_t end = s.find(';', at);
    if (end == std::string::npos) end = s.size();
    const std::string item = s.substr(at, end - at);
    // The first colon divides the item, so a value may contain others. Items without a colon are
    // skipped, and the last item needs no semicolon.
    const size_t colon = item.find(':');
    if (colon != std::string::npos) fn(Trim(item.substr(0, colon)), Trim(item.substr(colon + 1)));
    at = end + 1;
  }
}

// Serves one document: Read fills the gradients and the viewport before Walk uses them, and moves
// the finished image out at the end.
class Reader {
 public:
  std::unique_ptr<CSvgImage> Read(const CXmlElement& root);

 private:
  void CollectGradients(const CXmlElement& element, int depth);
  void Walk(const CXmlElement& element, Attributes attrs, int depth);
  void Apply(const std::string& name, const char* value, Attributes& attrs);
  void AddShape(const CXmlElement& element, const Attributes& attrs, const std::string& name);

  Gradients m_gradients;
  // The size that percentages refer to: that of the viewBox, or the drawing's own without one.
  Viewport m_view;
  std::unique_ptr<CSvgImage> m_image;
};

// ---- paths ----

class PathBuilder {
 public:
  // The path so far is stored first, so each move opens a new one. The point is remembered as the
  // place to which Close returns.
  void MoveTo(CPointF p) {
    Flush();
    m_current.points.push_back(p);
    m_start = m_at = p;
  }
  // A line is a cubic with its controls at one third and two thirds: from (0,0) to (9,0) they lie
  // at (3,0) and (6,0). That way a path holds one kind of segment.
  void LineTo(CPointF p) {
    Ensure();
    const CPointF a = m_at;
    CubicTo(CPointF{a.x + (p.x - a.x) / 3, a.y + (p.y - a.y) / 3},
            CPointF{a.x + 2 * (p.x - a.x) / 3, a.y + 2 * (p.y - a.y) / 3}, p);
  }
  // Adds exactly three points behind the start, so a path that has a segment has 1 + 3n points.
  // AddShape and the loop that draws the shapes step through them on that basis.
  void CubicTo(CPointF c1, CPointF c2, CPointF p) {
    Ensure();
    m_current.points.insert(m_current.points.end(), {c1, c2, p});
    m_at = p;
  }
  // Raises the quadratic to the same curve as a cubic; each control lies two thirds of the way
  // from its end point to c. From (0,0) by (3,3) to (6,0) the controls are (2,2) and (4,2).
  void QuadTo(CPointF c, CPointF p) {
    const CPointF a = m_at;
    CubicTo(CPointF{a.x + 2 * (c.x - a.x) / 3, a.y + 2 * (c.y - a.y) / 3},
            CPointF{p.x + 2 * (c.x - p.x) / 3, p.y + 2 * (c.y - p.y) / 3}, p);
  }
  void ArcTo(float rx, float ry, float angle, bool large, bool sweep, CPointF p);
  void Close() {
    if (m_current.points.empty()) return;
    // The closing line is left out when the path already ends at its start, which would otherwise
    // add a segment of no length.
    if (m_at.x != m_start.x || m_at.y != m_start.y) LineTo(m_start);
    m_current.closed = true;
    const CPointF start = m_start;
    Flush();
    // A segment that follows without a move starts where the closed path began.
    m_at = m_start = start;
  }
  CPointF At() const { return m_at; }
  // The last path is still open for more points until it is flushed here. The paths are moved out,
  // so this is the builder's last call.
  std::vector<CSvgPath> Take() {
    Flush();
    return std::move(m_paths);
  }

 private:
  // A segment without a move starts at the current point.
  void Ensure() {
    if (m_current.points.empty()) m_current.points.push_back(m_at), m_start = m_at;
  }
  void Flush() {
    // Fewer than four points mean a move with no segment behind it, which is dropped. The fresh
    // path below also clears the closed flag.
    if (m_current.points.size() >= 4) m_paths.push_back(std::move(m_current));
    m_current = CSvgPath{};
  }
  CSvgPath m_current;
  std::vector<CSvgPath> m_paths;
  CPointF m_at{}, m_start{};
};

// The endpoint arc of SVG as cubic Béziers of at most a quarter turn each.
void PathBuilder::ArcTo(float rxIn, float ryIn, float angle, bool large, bool sweep, CPointF p) {
  const CPointF a = m_at;
  double rx = std::fabs(rxIn), ry = std::fabs(ryIn);
  // An arc between equal points draws nothing, as the ellipse would have no definite place.
  if ((a.x == p.x && a.y == p.y)) return;
  if (rx < 1e-6 || ry < 1e-6) {
    LineTo(p);
    return;
  }
  const double phi = angle * kPi / 180.0, cs = std::cos(phi), sn = std::sin(phi);
  const double dx = (a.x - p.x) / 2.0, dy = (a.y - p.y) / 2.0;
  // Half the chord, turned into the ellipse's own axes. The centre is found in these axes around
  // the chord's midpoint, then turned back and shifted.
  const double x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
  // Radii too small for the two points grow until they fit.
  const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
  // For radii of 5 and points 20 apart, x1 is 10 and lambda 100 / 25 = 4, so both radii double to
  // 10 and the chord becomes a diameter.
  if (lambda > 1) rx *= std::sqrt(lambda), ry *= std::sqrt(lambda);
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // Radii that have just been enlarged bring num to about zero, where rounding can make it
  // negative; the clamp keeps the root real.
  double k = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  // Two ellipses pass through both points. The sign picks the centre that suits the two flags.
  if (large == sweep) k = -k;
  const double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
  const double cx = cs * cx1 - sn * cy1 + (a.x + p.x) / 2.0, cy = sn * cx1 + cs * cy1 + (a.y + p.y) / 2.0;
  auto angleOf = [](double ux, double uy, double vx, double vy) {
    // The signed angle from u to v, between minus and plus half a turn.
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double t1 = angleOf(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double dt = angleOf((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  // The sign of dt must follow the sweep flag: a quarter turn forward with sweep off becomes three
  // quarters backward.
  if (!sweep && dt > 0) dt -= 2 * kPi;
  if (sweep && dt < 0) dt += 2 * kPi;
  if (!std::isfinite(dt) || !std::isfinite(t1)) {
    LineTo(p);
    return;
  }
  // The small subtraction keeps a rounding error in an exact multiple from costing an extra piece,
  // so half a turn gives 2. At least one piece also keeps the division below valid.
  const int segments = std::max(1, (int)std::ceil(std::fabs(dt) / (kPi / 2) - 1e-9));
  // For a quarter turn kappa is 4/3 * tan(22.5°) = 0.5523, the same ratio as kKappa. It is
  // negative for a backward step, which turns the controls the other way.
  const double step = dt / segments, kappa = 4.0 / 3.0 * std::tan(step / 4);
  double t = t1;
  for (int i = 0; i < segments; ++i) {
    const double t2 = t + step;
    // Controls: the start and end points moved along their tangents.
    const double sx = rx * std::cos(t), sy = ry * std::sin(t), ex = rx * std::cos(t2), ey = ry * std::sin(t2);
    const double c1x = sx - kappa * rx * std::sin(t), c1y = sy + kappa * ry * std::cos(t);
    const double c2x = ex + kappa * rx * std::sin(t2), c2y = ey - kappa * ry * std::cos(t2);
    auto place = [&](double x, double y) {
      return CPointF{(float)(cs * x - sn * y + cx), (float)(sn * x + cs * y + cy)};
    };
    // The last piece ends at p itself rather than at the computed point, so rounding leaves no gap
    // to the next segment.
    CubicTo(place(c1x, c1y), place(c2x, c2y), i == segments - 1 ? p : place(ex, ey));
    t = t2;
  }
}

// The zero test is needed because strchr also finds a string's terminating zero.
bool IsCommand(char c) { return c && std::strchr("MmLlHhVvCcSsQqTtAaZz", c) != nullptr; }

// Reads an arc flag: one character 0 or 1, separators around it allowed.
bool ReadFlag(const char*& p, bool& flag) {
  SkipSeparators(p);
  if (*p != '0' && *p != '1') return false;
  flag = *p++ == '1';
  return true;
}

// Reads commands until the end or the first error; what was built before an error is still
// returned. Numbers that follow a complete segment repeat the command in force.
std::vector<CSvgPath> ReadPathData(const char* d) {
  PathBuilder path;
  if (!d) return {};
  const char* p = d;
  char command = 0;
  CPointF lastControl{};
  char lastKind = 0;  // 'C' or 'Q' when the previous segment leaves a control to reflect
  while (true) {
    SkipSeparators(p);
    if (!*p) break;
    if (IsCommand(*p)) {
      command = *p++;
    } else if (!command || command == 'Z' || command == 'z') {
      break;  // a number without a command: the rest of the data is not drawn
    }
    // Relative points refer to the current point before the segment, controls included, so at is
    // taken once and not after each pair.
    const bool rel = std::islower((unsigned char)command) != 0;
    const CPointF at = path.At();
    auto pt = [&](double x, double y) {
      return rel ? CPointF{(float)(at.x + x), (float)(at.y + y)} : CPointF{(float)x, (float)y};
    };
    double v[7];
    auto numbers = [&](int n) {
      for (int i = 0; i < n; ++i)
        if (!ReadNumber(p, v[i])) return false;
      return true;
    };
    const char upper = (char)std::toupper((unsigned char)command);
    char kind = 0;
    switch (upper) {
      case 'M':
        if (!numbers(2)) return path.Take();
        path.MoveTo(pt(v[0], v[1]));
        command = rel ? 'l' : 'L';  // further pairs are lines
        break;
      case 'L':
        if (!numbers(2)) return path.Take();
        path.LineTo(pt(v[0], v[1]));
        break;
      case 'H':
        if (!numbers(1)) return path.Take();
        path.LineTo(CPointF{rel ? (float)(at.x + v[0]) : (float)v[0], at.y});
        break;
      case 'V':
        if (!numbers(1)) return path.Take();
        path.LineTo(CPointF{at.x, rel ? (float)(at.y + v[0]) : (float)v[0]});
        break;
      case 'C': {
        if (!numbers(6)) return path.Take();
        const CPointF c2 = pt(v[2], v[3]);
        path.CubicTo(pt(v[0], v[1]), c2, pt(v[4], v[5]));
        lastControl = c2, kind = 'C';
        break;
      }
      case 'S': {
        if (!numbers(4)) return path.Take();
        // The new control mirrors the last one about the current point: at (10,10) with a last
        // control of (8,6) it is (12,14). After another kind of segment it is the current point
        // itself.
        const CPointF c1 = lastKind == 'C' ? CPointF{2 * at.x - lastControl.x, 2 * at.y - lastControl.y} : at;
        const CPointF c2 = pt(v[0], v[1]);
        path.CubicTo(c1, c2, pt(v[2], v[3]));
        lastControl = c2, kind = 'C';
        break;
      }
      case 'Q': {
        if (!numbers(4)) return path.Take();
        const CPointF c = pt(v[0], v[1]);
        path.QuadTo(c, pt(v[2], v[3]));
        lastControl = c, kind = 'Q';
        break;
      }
      case 'T': {
        if (!numbers(2)) return path.Take();
        // The mirrored control is stored again below, so a row of T segments goes on mirroring
        // from one to the next.
        const CPointF c = lastKind == 'Q' ? CPointF{2 * at.x - lastControl.x, 2 * at.y - lastControl.y} : at;
        path.QuadTo(c, pt(v[0], v[1]));
        lastControl = c, kind = 'Q';
        break;
      }
      case 'A': {
        bool large = false, sweep = false;
        // Flags take one character each because they may run into the next number: "0110" is large
        // 0, sweep 1 and x = 10, which ReadNumber would take as one value.
        if (!numbers(3) || !ReadFlag(p, large) || !ReadFlag(p, sweep) || !ReadNumber(p, v[3]) || !ReadNumber(p, v[4]))
          return path.Take();
        path.ArcTo((float)v[0], (float)v[1], (float)v[2], large, sweep, pt(v[3], v[4]));
        break;
      }
      case 'Z':
        path.Close();
        break;
      default: return path.Take();
    }
    // A kind of 0 after lines, moves, arcs and closes makes the stored control stale, so a
    // following S or T does not mirror it.
    lastKind = kind;
  }
  return path.Take();
}

// Reading stops at the first text that is no number, and an x without its y is dropped.
std::vector<CPointF> ReadPoints(const char* text) {
  std::vector<CPointF> points;
  if (!text) return points;
  const char* p = text;
  double x = 0, y = 0;
  while (ReadNumber(p, x) && ReadNumber(p, y)) points.push_back(CPointF{(float)x, (float)y});
  return points;
}

// ---- the reader ----

const char* Attr(const CXmlElement& e, const char* name) { return e.Attribute(name); }

void Reader::Apply(const std::string& name, const char* value, Attributes& attrs) {
  // A missing attribute leaves the inherited value. So do unknown names, a stroke width that
  // cannot be read and an unknown visibility word.
  if (!value) return;
  if (name == "fill") attrs.fill = ReadPaint(value, m_gradients);
  else if (name == "stroke") attrs.stroke = ReadPaint(value, m_gradients);
  else if (name == "fill-opacity") attrs.fillOpacity = ReadOpacity(value);
  else if (name == "stroke-opacity") attrs.strokeOpacity = ReadOpacity(value);
  else if (name == "opacity") attrs.opacity *= ReadOpacity(value);
  else if (name == "stroke-width")
    attrs.strokeWidth = std::max(0.0f, ReadLength(value, attrs.strokeWidth, m_view, Axis::Other));
  else if (name == "display") attrs.displayed = attrs.displayed && Trim(value) != "none";
  else if (name == "visibility") {
    const std::string v = Trim(value);
    if (v == "hidden" || v == "collapse") attrs.visible = false;
    else if (v == "visible") attrs.visible = true;
  }
}

// A gradient is reduced to the colour of its first stop, kept by id. The whole tree is searched,
// as gradients may stand inside "defs" or elsewhere; a repeated id takes the later one.
void Reader::CollectGradients(const CXmlElement& element, int depth) {
  if (depth > kMaxDepth) return;
  for (CXmlElement child = element.FirstChild(); child; child = child.Next()) {
    const std::string name = child.Name() ? child.Name() : "";
    if (name == "linearGradient" || name == "radialGradient") {
      const char* id = Attr(child, "id");
      for (CXmlElement stop = child.FirstChild(); id && stop; stop = stop.Next()) {
        if (!stop.Name() || std::strcmp(stop.Name(), "stop") != 0) continue;
        std::string colour = Attr(stop, "stop-color") ? Attr(stop, "stop-color") : "black";
        float opacity = Attr(stop, "stop-opacity") ? ReadOpacity(Attr(stop, "stop-opacity")) : 1.0f;
        // The style is read after the attributes and so overrides them.
        ForEachStyle(Attr(stop, "style"), [&](const std::string& n, const std::string& v) {
          if (n == "stop-color") colour = v;
          if (n == "stop-opacity") opacity = ReadOpacity(v.c_str());
        });
        DWORD rgb = 0xFF000000u;
        ReadColour(colour, rgb);
        // The stop's own opacity is the only one a gradient paint can carry here.
        const DWORD alpha = (DWORD)std::lround(opacity * 255.0f);
        // A red stop with opacity 0.5 is stored as 0x80FF0000, since 127.5 rounds to 128.
        m_gradients[Trim(id)] = (rgb & 0x00FFFFFFu) | alpha << 24;
        break;
      }
    }
    CollectGradients(child, depth + 1);
  }
}

std::unique_ptr<CSvgImage> Reader::Read(const CXmlElement& root) {
  if (!root || !root.Name() || std::strcmp(root.Name(), "svg") != 0) return nullptr;
  m_image = std::make_unique<CSvgImage>();
  // The viewBox first: percentages of the size refer to it.
  double box[4] = {0, 0, 0, 0};
  bool hasBox = false;
  if (const char* vb = Attr(root, "viewBox")) {
    const char* p = vb;
    int n = 0;
    while (n < 4 && ReadNumber(p, box[n])) ++n;
    // A viewBox with fewer than four numbers or without a positive size is ignored, which also
    // keeps the divisions by its sides valid.
    hasBox = n == 4 && box[2] > 0 && box[3] > 0;
  }
  m_view = Viewport{hasBox ? (float)box[2] : 0, hasBox ? (float)box[3] : 0};
  const float width = ReadLength(Attr(root, "width"), 0, m_view, Axis::X);
  const float height = ReadLength(Attr(root, "height"), 0, m_view, Axis::Y);
  // The view is set again because lengths inside the drawing refer to the drawing's size when
  // there is no viewBox, and that size is known just now.
  m_view = Viewport{hasBox ? (float)box[2] : width, hasBox ? (float)box[3] : height};
  // This comes before Walk because paints are resolved as they are met, and an element may use a
  // gradient defined further down.
  CollectGradients(root, 0);

  Attributes attrs;
  Walk(root, attrs, 0);

  // The viewBox placed in the size: scaled to meet, centred, unless the aspect ratio
  // is not to be kept.
  Matrix view;
  float w = width, h = height;
  if (hasBox) {
    if (w <= 0) w = (float)box[2];
    if (h <= 0) h = (float)box[3];
    double sx = w / box[2], sy = h / box[3];
    const std::string aspect = Attr(root, "preserveAspectRatio") ? Trim(Attr(root, "preserveAspectRatio")) : "";
    double tx = -box[0] * sx, ty = -box[1] * sy;
    if (aspect.compare(0, 4, "none") != 0) {
      const bool slice = aspect.find("slice") != std::string::npos;
      // A viewBox of 100 × 50 in 200 × 200 gives factors 2 and 4. Meeting takes 2 and leaves 100
      // pixels of height, half of them above; slicing takes 4 and lets the width overhang by 100
      // on each side.
      const double s = slice ? std::max(sx, sy) : std::min(sx, sy);
      const double ax = aspect.find("xMin") != std::string::npos ? 0 : aspect.find("xMax") != std::string::npos ? 1 : 0.5;
      const double ay = aspect.find("YMin") != std::string::npos ? 0 : aspect.find("YMax") != std::string::npos ? 1 : 0.5;
      sx = sy = s;
      tx = -box[0] * s + (w - box[2] * s) * ax;
      ty = -box[1] * s + (h - box[3] * s) * ay;
    }
    view = Matrix{sx, 0, 0, sy, tx, ty};
  } else if (w <= 0 || h <= 0) {
    // No size at all: the drawing's own bounds, moved to the corner.
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (const CSvgShape& shape : m_image->shapes)
      for (const CSvgPath& path : shape.paths)
        for (const CPointF& p : path.points)
          minX = std::min(minX, p.x), minY = std::min(minY, p.y), maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
    // False for a drawing without shapes, whose missing size then stays 0. The bounds cover
    // control points too, so they can be larger than the curves, and leave stroke widths out.
    if (maxX >= minX) {
      if (w <= 0) w = maxX - minX, view.e = -minX;
      if (h <= 0) h = maxY - minY, view.f = -minY;
    }
  }
  // Widths are stored apart from the points, so the view has to be applied to them separately.
  const float strokeScale = view.AverageScale();
  for (CSvgShape& shape : m_image->shapes) {
    shape.strokeWidth *= strokeScale;
    for (CSvgPath& path : shape.paths)
      for (CPointF& p : path.points) p = view.Apply(p);
  }
  m_image->width = w;
  m_image->height = h;
  return std::move(m_image);
}

// The state is taken by value, so what an element sets reaches its children but not its siblings.
// Definition elements are left out with everything in them; their gradients were collected before.
void Reader::Walk(const CXmlElement& element, Attributes attrs, int depth) {
  if (depth > kMaxDepth) return;
  const std::string name = element.Name() ? element.Name() : "";
  if (name == "defs" || name == "symbol" || name == "clipPath" || name == "mask" || name == "pattern" ||
      name == "marker" || name == "linearGradient" || name == "radialGradient" || name == "style" || name == "title" ||
      name == "desc" || name == "metadata")
    return;
  // Presentation attributes, then the style attribute, which wins.
  if (depth > 0) attrs.transform = attrs.transform.Then(ReadTransform(Attr(element, "transform")));
  for (const char* n : {"fill", "stroke", "fill-opacity", "stroke-opacity", "opacity", "stroke-width", "display",
                        "visibility"})
    Apply(n, Attr(element, n), attrs);
  ForEachStyle(Attr(element, "style"), [&](const std::string& n, const std::string& v) { Apply(n, v.c_str(), attrs); });
  // An undisplayed element ends its whole branch here, whereas a hidden one goes on, since a child
  // may be visible again.
  if (!attrs.displayed) return;
  if (name == "svg" || name == "g" || name == "a" || name == "switch") {
    for (CXmlElement child = element.FirstChild(); child; child = child.Next()) Walk(child, attrs, depth + 1);
    return;
  }
  AddShape(element, attrs, name);
}

void Reader::AddShape(const CXmlElement& e, const Attributes& attrs, const std::string& name) {
  auto len = [&](const char* attr, Axis axis) { return ReadLength(Attr(e, attr), 0, m_view, axis); };
  PathBuilder b;
  if (name == "path") {
    for (CSvgPath& path : ReadPathData(Attr(e, "d"))) {
      // Take returns paths of at least four points, so the first point exists. Going through the
      // builder brings path data to the same form as the other shapes.
      b.MoveTo(path.points[0]);
      for (size_t i = 1; i + 2 < path.points.size(); i += 3) b.CubicTo(path.points[i], path.points[i + 1], path.points[i + 2]);
      if (path.closed) b.Close();
    }
  } else if (name == "rect") {
    const float x = len("x", Axis::X), y = len("y", Axis::Y), w = len("width", Axis::X), h = len("height", Axis::Y);
    if (!(w > 0 && h > 0)) return;
    float rx = len("rx", Axis::X), ry = len("ry", Axis::Y);
    // A radius given for one axis serves both. The clamp then limits it to half the side, so that
    // corners cannot overlap: 30 on a width of 40 becomes 20.
    if (Attr(e, "rx") && !Attr(e, "ry")) ry = rx;
    if (Attr(e, "ry") && !Attr(e, "rx")) rx = ry;
    rx = std::clamp(rx, 0.0f, w / 2), ry = std::clamp(ry, 0.0f, h / 2);
    if (rx <= 0 || ry <= 0) {
      b.MoveTo({x, y});
      b.LineTo({x + w, y});
      b.LineTo({x + w, y + h});
      b.LineTo({x, y + h});
      b.Close();
    } else {
      // The distance of a control from its corner, not from the start of the curve: a radius of 10
      // gives about 4.48.
      const float kx = rx * (1 - kKappa), ky = ry * (1 - kKappa);
      b.MoveTo({x + rx, y});
      b.LineTo({x + w - rx, y});
      b.CubicTo({x + w - kx, y}, {x + w, y + ky}, {x + w, y + ry});
      b.LineTo({x + w, y + h - ry});
      b.CubicTo({x + w, y + h - ky}, {x + w - kx, y + h}, {x + w - rx, y + h});
      b.LineTo({x + rx, y + h});
      b.CubicTo({x + kx, y + h}, {x, y + h - ky}, {x, y + h - ry});
      b.LineTo({x, y + ry});
      b.CubicTo({x, y + ky}, {x + kx, y}, {x + rx, y});
      b.Close();
    }
  } else if (name == "circle" || name == "ellipse") {
    const float cx = len("cx", Axis::X), cy = len("cy", Axis::Y);
    float rx = 0, ry = 0;
    if (name == "circle") rx = ry = len("r", Axis::Other);
    else rx = len("rx", Axis::X), ry = len("ry", Axis::Y);
    if (!(rx > 0 && ry > 0)) return;
    // Four quarter turns from the rightmost point, by the bottom, left and top, as y grows
    // downwards. The last ends at the exact start, so Close adds no line.
    b.MoveTo({cx + rx, cy});
    b.CubicTo({cx + rx, cy + ry * kKappa}, {cx + rx * kKappa, cy + ry}, {cx, cy + ry});
    b.CubicTo({cx - rx * kKappa, cy + ry}, {cx - rx, cy + ry * kKappa}, {cx - rx, cy});
    b.CubicTo({cx - rx, cy - ry * kKappa}, {cx - rx * kKappa, cy - ry}, {cx, cy - ry});
    b.CubicTo({cx + rx * kKappa, cy - ry}, {cx + rx, cy - ry * kKappa}, {cx + rx, cy});
    b.Close();
  } else if (name == "line") {
    b.MoveTo({len("x1", Axis::X), len("y1", Axis::Y)});
    b.LineTo({len("x2", Axis::X), len("y2", Axis::Y)});
  } else if (name == "polyline" || name == "polygon") {
    const std::vector<CPointF> points = ReadPoints(Attr(e, "points"));
    if (points.size() < 2) return;
    b.MoveTo(points[0]);
    for (size_t i = 1; i < points.size(); ++i) b.LineTo(points[i]);
    if (name == "polygon") b.Close();
  } else {
    return;  // not a shape this reader draws
  }
  CSvgShape shape;
  shape.paths = b.Take();
  if (shape.paths.empty()) return;
  // Opacities fold into the colours' alpha.
  auto withAlpha = [](DWORD argb, float opacity) {
    // The colour's alpha may already be below 255 from a gradient stop: 128 with an opacity of 0.5
    // gives 64.
    const float alpha = (float)(argb >> 24) * std::clamp(opacity, 0.0f, 1.0f);
    return (argb & 0x00FFFFFFu) | (DWORD)std::lround(alpha) << 24;
  };
  shape.visible = attrs.visible;
  shape.hasFill = attrs.fill.kind == Paint::Colour;
  shape.fill = withAlpha(attrs.fill.rgb, attrs.fillOpacity * attrs.opacity);
  shape.hasStroke = attrs.stroke.kind == Paint::Colour && attrs.strokeWidth > 0;
  shape.stroke = withAlpha(attrs.stroke.rgb, attrs.strokeOpacity * attrs.opacity);
  // The points are stored transformed, so the width must be scaled along: a width of 3 under a
  // scale of 2 by 4 becomes 9.
  shape.strokeWidth = attrs.strokeWidth * attrs.transform.AverageScale();
  for (CSvgPath& path : shape.paths)
    for (CPointF& p : path.points) p = attrs.transform.Apply(p);
  // Shapes are added in document order, which is the order they are painted in, later ones on top.
  m_image->shapes.push_back(std::move(shape));
}

}  // namespace

// Gives null when the XML does not parse or its root is not "svg". A returned image can still have
// a size of zero, so callers check it before drawing.
std::unique_ptr<CSvgImage> ParseSvg(const char* text, size_t length) {
  qm::CXmlDocument document;
  if (!document.Parse(text, length)) return nullptr;
  Reader reader;
  return reader.Read(document.Root());
}
