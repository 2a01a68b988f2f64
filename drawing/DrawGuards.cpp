/*
 * Saves and puts back drawing state around a change, and keeps an off-screen bitmap that is copied
 * to a target. Both guards follow one pattern: a setter saves the current state and changes it,
 * and Restore puts it back and forgets the graphics, so a second Restore does nothing. The
 * graphics is borrowed and has to live until then. The buffer makes its bitmap late: SetSize only
 * drops it, and CreateSurface or Present builds it.
 */
#include "drawing/DrawGuards.h"

#include <algorithm>

using namespace Gdiplus;

// Holds one level of state. A second setter call before Restore replaces the saved hints with the
// already changed ones.
void CRenderHintGuard::Save(Graphics* graphics) {
  m_graphics = graphics;
  m_smoothing = graphics->GetSmoothingMode();
  m_textHint = graphics->GetTextRenderingHint();
}

void CRenderHintGuard::SetSmooth(Graphics* graphics, bool clearType) {
  if (!graphics) return;
  Save(graphics);
  graphics->SetSmoothingMode(SmoothingModeHighQuality);
  graphics->SetTextRenderingHint(clearType ? TextRenderingHintClearTypeGridFit : TextRenderingHintAntiAlias);
}

void CRenderHintGuard::SetSharp(Graphics* graphics, bool clearType) {
  if (!graphics) return;
  Save(graphics);
  graphics->SetSmoothingMode(SmoothingModeNone);
  graphics->SetTextRenderingHint(clearType ? TextRenderingHintClearTypeGridFit : TextRenderingHintSystemDefault);
}

void CRenderHintGuard::Restore() {
  if (!m_graphics) return;
  m_graphics->SetSmoothingMode(m_smoothing);
  m_graphics->SetTextRenderingHint(m_textHint);
  m_graphics = nullptr;
}

// Only frees the saved copy; the graphics keeps its narrowed clip unless Restore was called
// before.
CClipGuard::~CClipGuard() { delete m_saved; }

bool CClipGuard::Save(Graphics* graphics) {
  if (!graphics) return false;
  delete m_saved;
  m_graphics = graphics;
  m_saved = new Region();
  graphics->GetClip(m_saved);
  return true;
}

void CClipGuard::ClipToRect(Graphics* graphics, const RectF& rect, int combineMode) {
  if (Save(graphics)) graphics->SetClip(rect, (CombineMode)combineMode);
}

// A null path still saves the clip and leaves it as it is, so the matching Restore works either
// way.
void CClipGuard::ClipToPath(Graphics* graphics, const GraphicsPath* path, int combineMode) {
  if (Save(graphics) && path) graphics->SetClip(path, (CombineMode)combineMode);
}

void CClipGuard::ClipToRegion(Graphics* graphics, const Region* region, int combineMode) {
  if (Save(graphics) && region) graphics->SetClip(region, (CombineMode)combineMode);
}

void CClipGuard::Restore() {
  if (m_graphics && m_saved) m_graphics->SetClip(m_saved, CombineModeReplace);
  delete m_saved;
  m_saved = nullptr;
  m_graphics = nullptr;
}

void CBackBuffer::SetSize(int width, int height) {
  // An unchanged size keeps the bitmap and its picture, so this can be called repeatedly at no
  // cost.
  if (width == m_width && height == m_height) return;
  m_width = width;
  m_height = height;
  Release();
}

void CBackBuffer::Make() {
  m_bitmap = new Bitmap(m_width, m_height, PixelFormat32bppPARGB);
  m_graphics = new Graphics(m_bitmap);
}

Graphics* CBackBuffer::CreateSurface() {
  // With an empty size nothing is built, and the pointer returned is the null that Release left.
  if (m_width == 0 || m_height == 0) return m_graphics;
  // Starts from a new bitmap even at the same size, so a graphics pointer from an earlier call is
  // dead after this.
  Release();
  Make();
  return m_graphics;
}

bool CBackBuffer::Present(Graphics* target, const Rect* updateRect) {
  if (m_width == 0 || m_height == 0) return true;
  if (!m_bitmap) {
    Make();
    return false;
  }
  // Comes after the bitmap check, so a call without a target can still make the bitmap and report
  // false.
  if (!target) return true;
  if (updateRect) {
    // Cuts the update rectangle to the buffer: X -5 with width 20 on a buffer 100 wide copies
    // columns 0 to 15, the right edge excluded. Source and destination use the same coordinates,
    // so nothing is scaled.
    const int left = std::max(updateRect->X, 0);
    const int right = std::min(m_width, updateRect->X + updateRect->Width);
    const int top = std::max(updateRect->Y, 0);
    const int bottom = std::min(m_height, updateRect->Y + updateRect->Height);
    if (right - left <= 0 || bottom - top <= 0) return true;
    const RectF part{(REAL)left, (REAL)top, (REAL)(right - left), (REAL)(bottom - top)};
    target->DrawImage(m_bitmap, part, part.X, part.Y, part.Width, part.Height, UnitPixel);
    return true;
  }
  target->DrawImage(m_bitmap, RectF{0, 0, (REAL)m_width, (REAL)m_height}, 0, 0, (REAL)m_width, (REAL)m_height,
                    UnitPixel);
  return true;
}

void CBackBuffer::Release() {
  // The graphics draws into the bitmap, so it goes first.
  delete m_graphics;
  m_graphics = nullptr;
  delete m_bitmap;
  m_bitmap = nullptr;
}
