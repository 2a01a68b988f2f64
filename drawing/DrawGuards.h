// Guards that undo a change of a graphics' render hints or clip, and the off-screen
// buffer a window paints through. Guards end in the reverse order of their starts.
#pragma once
#include "platform/gdiplus.h"

class CRenderHintGuard {
 public:
  // High quality smoothing; ClearType or antialiased text.
  void SetSmooth(Gdiplus::Graphics* graphics, bool clearType);
  // No smoothing; ClearType or the system's text rendering.
  void SetSharp(Gdiplus::Graphics* graphics, bool clearType);
  void Restore();

 private:
  void Save(Gdiplus::Graphics* graphics);
  Gdiplus::Graphics* m_graphics = nullptr;
  Gdiplus::SmoothingMode m_smoothing = Gdiplus::SmoothingModeDefault;
  Gdiplus::TextRenderingHint m_textHint = Gdiplus::TextRenderingHintSystemDefault;
};

class CClipGuard {
 public:
  CClipGuard() = default;
  ~CClipGuard();
  CClipGuard(const CClipGuard&) = delete;
  CClipGuard& operator=(const CClipGuard&) = delete;
  void ClipToRect(Gdiplus::Graphics* graphics, const Gdiplus::RectF& rect, int combineMode);
  void ClipToPath(Gdiplus::Graphics* graphics, const Gdiplus::GraphicsPath* path, int combineMode);
  void ClipToRegion(Gdiplus::Graphics* graphics, const Gdiplus::Region* region, int combineMode);
  // Puts the saved clip back and forgets it.
  void Restore();

 private:
  bool Save(Gdiplus::Graphics* graphics);
  Gdiplus::Graphics* m_graphics = nullptr;
  Gdiplus::Region* m_saved = nullptr;
};

// The window's last rendered picture, in 32-bit premultiplied ARGB.
class CBackBuffer {
 public:
  CBackBuffer() = default;
  ~CBackBuffer() { Release(); }
  CBackBuffer(const CBackBuffer&) = delete;
  CBackBuffer& operator=(const CBackBuffer&) = delete;

  // A new size drops the bitmap; it is made again on next use.
  void SetSize(int width, int height);
  // Makes the bitmap and its graphics when the size is not zero.
  Gdiplus::Graphics* CreateSurface();
  // Copies the buffer (or the part inside the update rectangle) to the target. False
  // when the bitmap had to be made: the caller renders into it and presents again.
  bool Present(Gdiplus::Graphics* target, const Gdiplus::Rect* updateRect);
  void Release();

  Gdiplus::Bitmap* m_bitmap = nullptr;
  Gdiplus::Graphics* m_graphics = nullptr;
  int m_width = 0;
  int m_height = 0;

 private:
  void Make();
};
