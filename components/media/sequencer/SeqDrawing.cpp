// How clips and tracks look in a sequencer view: the clip body with its title bar and
// a cached thumbnail of its content (waveform envelope, note rectangles, automation
// line), the track colours, and the area a recording changed. All of it works from
// the view's coordinates; without a view nothing is placed and nothing drawn.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "components/media/files/CMidiBuffer.h"
#include "components/media/sequencer/CSeqClip.h"
#include "components/media/sequencer/CSeqTrack.h"
#include "components/media/sequencer/CSeqTransport.h"
#include "drawing/DrawShapes.h"
#include "drawing/DrawText.h"
#include "drawing/RectMath.h"
#include "window/GuiFonts.h"
#include "window/ThemeTables.h"

namespace {

using Gdiplus::ARGB;
using Gdiplus::RectF;

constexpr int kTrackColours = 671;
constexpr int kClipCorner = 771;
constexpr int kClipColours = 772;
constexpr float kEpsilon = 1.1920929e-7f;

// The clip's rounded outline, its corners of the given radius.
void RoundedPath(Gdiplus::GraphicsPath& path, const RectF& rect, float radius) {
  const float d = 2 * radius;
  AddRoundRectPath(&path, rect, d, d, d, d);
}

// A bitmap for a thumbnail: transparent but for what is drawn.
std::unique_ptr<Gdiplus::Bitmap> NewThumbnail(int w, int h) {
  auto bitmap = std::make_unique<Gdiplus::Bitmap>(w, h, Gdiplus::PixelFormat32bppARGB);
  // The callers pass the null on, and the clip is then drawn without its content.
  if (bitmap->GetLastStatus() != Gdiplus::Ok) return nullptr;
  Gdiplus::Graphics g(bitmap.get());
  g.Clear(0);
  return bitmap;
}

}  // namespace

// ---- rectangles ----

RectF CSeqClip::GetClipRect() const {
  CSeqTransport* transport = GetTransport();
  ISeqView* view = transport ? transport->GetView() : nullptr;
  // Without a track or a view the rectangle is empty.
  if (!m_track || !view) return {};
  const double first = view->GetFirstVisibleBeat();
  const double ppb = view->GetPixelsPerBeat();
  const double left = view->GetLeftEdge();
  const RectF& header = m_track->m_headerRect;
  // With beat 4 at a left edge of 100 and 20 pixels per beat, a clip from beat 6 to 8 gets x 140
  // and width 40.
  const float x = (float)((m_start - first) * ppb + left);
  // Measured from the rounded x to the clip's end, so the right edge follows the end beat and not
  // a separately rounded length.
  const float w = (float)(((m_start + GetLengthBeats(-1)) - first) * ppb + left - x);
  return {x, header.Y + 1, w, header.Height - 4};
}

void CSeqClip::GetClipColours(ARGB colours[7]) const {
  // Each colour index owns 14 styles, seven plain and then seven for the selected clip: index 1,
  // selected, starts at 772 + 14 + 7 = 793.
  const int base = kClipColours + 14 * m_colourIndex + (m_selected ? 7 : 0);
  for (int k = 0; k < 7; ++k) colours[k] = GetUiStyle(base + k).m_colour;
}

// ---- the body ----

void CSeqClip::Draw(Gdiplus::Graphics* graphics) {
  const RectF rect = GetClipRect();
  ARGB colours[7];
  GetClipColours(colours);
  // At most a quarter of the shorter side, so that narrow clips keep a sensible outline: a clip of
  // 40 by 16 gets a radius of 4 or less.
  const float radius = std::min(GetUiStyle(kClipCorner).m_number, std::min(rect.Width, rect.Height) * 0.25f);
  Gdiplus::GraphicsPath path;
  RoundedPath(path, rect, radius);
  graphics->SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
  Gdiplus::SolidBrush body(colours[0]);
  graphics->FillPath(&body, &path);
  // The caller's clip region is kept and put back below; in between, title and content are
  // confined to the rounded outline.
  Gdiplus::Region saved;
  graphics->GetClip(&saved);
  graphics->SetClip(&path, Gdiplus::CombineModeIntersect);
  // Clips of height 42 or less have no title bar. DrawContent repeats this test and has to agree
  // with it, or the content would overlap the bar or leave a gap.
  const float title = rect.Height > 42 ? 12.0f : 0.0f;
  if (rect.Width > kEpsilon && title > kEpsilon) {
    Gdiplus::SolidBrush bar(colours[3]);
    graphics->FillRectangle(&bar, rect.X, rect.Y, rect.Width, title);
    std::unique_ptr<Gdiplus::Font> font(GetGuiFont(58, 10));
    graphics->SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    DrawTextInRect(graphics, {rect.X + 3, rect.Y, rect.Width - 6, title}, m_name, font.get(), colours[4], 0, 1, true);
    Gdiplus::Pen separator(colours[5], 1.0f);
    graphics->DrawLine(&separator, rect.X, rect.Y + title, rect.X + rect.Width, rect.Y + title);
  }
  DrawContent(graphics);
  // Restored before the outline is drawn, since the path as clip region would cut off the outer
  // half of the line.
  graphics->SetClip(&saved);
  Gdiplus::Pen outline(colours[6], 1.0f);
  graphics->DrawPath(&outline, &path);
}

void CSeqClip::DrawContent(Gdiplus::Graphics* graphics) {
  // A clip still being recorded shows its body and title only.
  if (m_recording) return;
  CSeqTransport* transport = GetTransport();
  ISeqView* view = transport ? transport->GetView() : nullptr;
  if (!view || !m_track) return;
  const RectF rect = GetClipRect();
  const RectF& lane = m_track->m_laneRect;
  const float title = rect.Height > 42 ? 12.0f : 0.0f;
  // Only the part of the clip inside the lane is rendered, so a long clip never needs a bitmap
  // wider than the lane.
  float left = std::max(rect.X, lane.X);
  float right = std::min(lane.X + lane.Width, rect.X + rect.Width);
  float top = rect.Y + title;
  float bottom = rect.Y + rect.Height;
  if (!(right > left)) return;
  const double ppb = view->GetPixelsPerBeat();
  const double first = view->GetFirstVisibleBeat();
  const double edge = view->GetLeftEdge();
  const double leftBeat = (left - edge) / ppb + first;
  const double rightBeat = (right - edge) / ppb + first;
  // Turns the view's beat into a beat of the clip's content: with the clip at 8 and an offset of
  // 2, a visible left edge at beat 10 shows the content from 4 on.
  const double from = std::max(0.0, leftBeat + m_offset - m_start);
  const double to = from + (rightBeat - leftBeat);
  // Whole pixels make the thumbnail's size exact, so it is drawn without scaling. The beats above
  // were taken from the unrounded edges.
  left = std::roundf(left);
  right = std::roundf(right);
  top = std::roundf(top);
  bottom = std::roundf(bottom);
  const float size[2] = {right - left, bottom - top};
  Gdiplus::Bitmap* thumbnail = RenderThumbnail(from, to, size);
  if (!thumbnail) return;
  ARGB colours[7];
  GetClipColours(colours);
  const float radius = std::min(GetUiStyle(kClipCorner).m_number, std::min(rect.Width, rect.Height) * 0.25f);
  Gdiplus::GraphicsPath path;
  RoundedPath(path, rect, radius);
  Gdiplus::Region saved;
  graphics->GetClip(&saved);
  graphics->SetClip(&path, Gdiplus::CombineModeIntersect);
  graphics->DrawImage(thumbnail, RectF{left, top, (float)thumbnail->GetWidth(), (float)thumbnail->GetHeight()});
  graphics->SetClip(&saved);
}

// The cache key holds range, size and colours but not the content, so a clip whose content changed
// needs this call to be rendered anew.
void CSeqClip::DeleteThumbnail() { m_thumbnail.reset(); }

// Has three outcomes: a matching thumbnail is returned; or null with rebuild true, the new key
// being stored already and the caller due to render m_thumbnail; or null with rebuild false, when
// size, range or medium leave nothing to draw.
Gdiplus::Bitmap* CSeqClip::CachedThumbnail(double from, double to, const float size[2], bool& rebuild) {
  ARGB colours[7];
  GetClipColours(colours);
  const int w = (int)size[0], h = (int)size[1];
  // Of the seven colours only 1 and 2 count, the ones the renderers draw with; a change in the
  // others keeps the thumbnail.
  if (m_thumbnail && m_thumbWidth == w && m_thumbHeight == h && m_thumbFrom == from && m_thumbTo == to &&
      m_thumbColours[1] == colours[1] && m_thumbColours[2] == colours[2]) {
    rebuild = false;
    return m_thumbnail.get();
  }
  m_thumbnail.reset();
  rebuild = size[0] > 0 && size[1] > 0 && to > from && m_medium;
  if (rebuild) {
    m_thumbWidth = w;
    m_thumbHeight = h;
    m_thumbFrom = from;
    m_thumbTo = to;
    std::copy(colours, colours + 7, m_thumbColours);
  }
  return nullptr;
}

// ---- thumbnails ----

Gdiplus::Bitmap* CSeqClipFloat::RenderThumbnail(double from, double to, const float size[2]) {
  bool rebuild;
  if (Gdiplus::Bitmap* cached = CachedThumbnail(from, to, size, rebuild)) return cached;
  if (!rebuild) return nullptr;
  const auto& points = GetFloats()->GetPoints();
  if (points.empty()) return nullptr;
  // From the point before the range (or its first) to the first point after it.
  auto begin = points.lower_bound(from);
  if (begin == points.end())
    begin = std::prev(points.end());
  else if (begin != points.begin())
    --begin;
  // One point past the range is included, so the line runs on to the edge. With points at 0, 4, 8
  // and 12 and a range from 5 to 7, the points 4 and 8 are drawn.
  auto end = points.upper_bound(to);
  if (end != points.end()) ++end;
  const int w = (int)size[0], h = (int)size[1];
  // Points outside the range get x values outside the bitmap, which crops the line at its edges.
  // Value 1 lies on row 0 and value 0 at the bottom.
  std::vector<Gdiplus::PointF> line;
  for (auto it = begin; it != end; ++it)
    line.push_back({(float)((it->first - from) * w / (to - from)), (1 - it->second) * h});
  if (line.empty()) return nullptr;
  m_thumbnail = NewThumbnail(w, h);
  if (!m_thumbnail) return nullptr;
  Gdiplus::Graphics g(m_thumbnail.get());
  g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
  Gdiplus::Pen pen(m_thumbColours[1], 2.0f);
  Gdiplus::GraphicsPath path;
  path.AddLines(line.data(), (int)line.size());
  g.DrawPath(&pen, &path);
  return m_thumbnail.get();
}

Gdiplus::Bitmap* CSeqClipMidi::RenderThumbnail(double from, double to, const float size[2]) {
  bool rebuild;
  if (Gdiplus::Bitmap* cached = CachedThumbnail(from, to, size, rebuild)) return cached;
  const CMidiBuffer* buffer = GetMidi() ? GetMidi()->GetBuffer() : nullptr;
  if (!rebuild || !buffer || buffer->GetEntries().empty()) return nullptr;
  const int w = (int)size[0], h = (int)size[1];
  m_thumbnail = NewThumbnail(w, h);
  if (!m_thumbnail) return nullptr;
  Gdiplus::Graphics g(m_thumbnail.get());
  Gdiplus::SolidBrush brush(m_thumbColours[1]);
  // Pixels per beat. Note rectangles are fractions of the buffer's length: at width 200 for beats
  // 4 to 8 the scale is 50, and a note at 0.375 of 16 beats starts at 300 - 200 = 100.
  const double scale = w / (to - from);
  const double length = buffer->GetLength();
  for (const CMidiBuffer::CEntry* e : buffer->GetEntries()) {
    // Leaving the loop here relies on the entries being in time order.
    if (e->m_time > to) break;
    // An entry that starts before the range but whose partner lies inside it is kept, its left
    // part cropped by the bitmap.
    if (!e->m_partner || !(e->m_partner->m_time > from)) continue;
    const CMidiBuffer::CNoteRect n = buffer->GetNoteRect(e);
    const float x = (float)std::floor(n.x * scale * length - from * scale);
    const float width = (float)std::ceil(n.width * scale * length);
    // The 6 and the 3 keep three pixels free above and below the notes.
    const float y = std::floor(n.y * (h - 6)) + 3;
    const float height = std::ceil(n.height * (h - 6));
    if (width > 0 && height > 0) g.FillRectangle(&brush, x, y, width, height);
  }
  return m_thumbnail.get();
}

Gdiplus::Bitmap* CSeqClipWave::RenderThumbnail(double from, double to, const float size[2]) {
  bool rebuild;
  if (Gdiplus::Bitmap* cached = CachedThumbnail(from, to, size, rebuild)) return cached;
  const CSeqSharedWave* wave = GetWave();
  CSeqTransport* transport = GetTransport();
  if (!rebuild || !wave || wave->GetBlocks().empty() || !transport) return nullptr;
  const int requested = (int)size[0];
  // At least two columns, because w - 1 is used as a scale and must not become 0.
  const int w = requested < 3 ? 2 : requested;
  const int h = std::max((int)size[1], 1);
  const float H = size[1];
  const uint32_t channels = std::min<uint32_t>(wave->m_channels, 4);
  const double spb = transport->GetSamplesPerBeat();
  int64_t s0 = std::llround(spb * from);
  const int64_t s1 = std::llround(spb * to);
  // The first sample is to fall on column 0 and the last on w - 1. For a single sample the span is
  // 0, and the division is avoided.
  const double span = (double)(s1 - s0 - 1);
  const double pixelsPerSample = span > 0 ? (w - 1) / span : (double)(w - 1);
  // Looks at roughly 24 samples per column at most: with 480 samples to a column, about every 20th
  // is read. Peaks between them can be missed, but the cost stays bounded for long clips.
  const int64_t step = std::max<int64_t>(1, (int64_t)(1.0 / (pixelsPerSample * 24)));
  // Starts on a multiple of the step, 1003 becoming 1000 for a step of 20, so that scrolling keeps
  // picking the same samples and the waveform does not flicker.
  if (step > 1) s0 -= ((s0 % step) + step) % step;
  std::vector<Gdiplus::PointF> upper((size_t)w), lower((size_t)w);
  int last = -1;
  for (int64_t s = std::max<int64_t>(s0, 0); s < s1 && s < (int64_t)wave->m_frames; s += step) {
    const int px = (int)std::rint((s - s0) * pixelsPerSample);
    const float* frame = wave->Frame((uint32_t)s);
    if (px != last) {
      if (px >= w) break;
      upper[(size_t)px] = {(float)px, frame[0]};
      // The lower edge is filled from the back, column 0 in the last place, so that it reads from
      // right to left when appended to the upper edge.
      lower[(size_t)(w - px - 1)] = {(float)px, frame[0]};
      last = px;
    }
    // The highest and the lowest value of all channels share one envelope.
    for (uint32_t c = 0; c < channels; ++c) {
      upper[(size_t)px].Y = std::max(upper[(size_t)px].Y, frame[c]);
      lower[(size_t)(w - px - 1)].Y = std::min(lower[(size_t)(w - px - 1)].Y, frame[c]);
    }
  }
  m_thumbnail = NewThumbnail(w, h);
  if (!m_thumbnail) return nullptr;
  Gdiplus::Graphics g(m_thumbnail.get());
  Gdiplus::Pen centre(m_thumbColours[2], 1.0f);
  g.DrawLine(&centre, 0.0f, (float)(h / 2), (float)w, (float)(h / 2));
  // The columns up to the last one reached, fewer than w when the wave ends inside the range. With
  // none, the centre line alone is the picture.
  const int n = last + 1;
  if (n <= 0) return m_thumbnail.get();
  // Upper edge left to right, then lower edge back, gives one closed shape. Sample value 1 maps to
  // 0, 0 to H / 2 and -1 to H.
  std::vector<Gdiplus::PointF> outline;
  for (int i = 0; i < n; ++i) outline.push_back({upper[(size_t)i].X, H / 2 - H / 2 * upper[(size_t)i].Y});
  for (int i = w - n; i < w; ++i) outline.push_back({lower[(size_t)i].X, H / 2 - H / 2 * lower[(size_t)i].Y});
  g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
  Gdiplus::SolidBrush brush(m_thumbColours[1]);
  Gdiplus::GraphicsPath path;
  path.AddPolygon(outline.data(), (int)outline.size());
  g.FillPath(&brush, &path);
  return m_thumbnail.get();
}

// ---- tracks ----

void CSeqTrack::GetColours(ARGB colours[5]) {
  // Style 671 is the plain background and 672 the selected one; the other four colours follow at
  // 673 to 676.
  colours[0] = GetUiStyle(IsSelected() ? kTrackColours + 1 : kTrackColours).m_colour;
  for (int k = 1; k < 5; ++k) colours[k] = GetUiStyle(kTrackColours + 1 + k).m_colour;
}

RectF CSeqTrack::TakeDirtyRect(bool clear) {
  CSeqTransport* transport = GetTransport();
  if (!transport) return {};
  // Reading and clearing under one hold of the lock loses no change that recording makes in
  // between.
  CSingleLock lock(&transport->GetLock());
  const RectF rect = m_dirtyRect;
  if (clear) m_dirtyRect = {};
  return rect;
}

void CSeqTrack::DrawRecordingClip(Gdiplus::Graphics* graphics) {
  CSeqTransport* transport = GetTransport();
  if (!transport) return;
  // Held while drawing, so that the recording clip cannot be finished or deleted meanwhile. An
  // audio block that begins in this time is sat out, so drawing should stay short.
  CSingleLock lock(&transport->GetLock());
  // A clip that FinishRecording would not keep is not shown either.
  if (m_recordingClip && KeepsRecording(m_recordingClip)) m_recordingClip->Draw(graphics);
}
