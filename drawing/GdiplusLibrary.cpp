#include "drawing/GdiplusLibrary.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdiplus.h"

namespace {
// Written by the entry before any drawing, read by the exit.
std::atomic<Gdiplus::ULONG_PTR> g_token{0};
// The drawing library itself starts once per process and is never shut down: its
// shut-down finalises fontconfig while cairo's font caches may still hold fonts, which
// aborts the host process on fontconfig's cache assertion once any text has been drawn.
std::once_flag g_libraryStart;
Gdiplus::ULONG_PTR g_libraryToken = 0;
}  // namespace

void StartupGdiplus() {
  if (g_token.load() != 0) return;
  std::call_once(g_libraryStart, [] {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok) g_libraryToken = token ? token : 1;
  });
  if (g_libraryToken) g_token.store(g_libraryToken);
}

// Ends this library's use of drawing; the process-wide start above stays.
void ShutdownGdiplus() { g_token.store(0); }

bool IsGdiplusStarted() { return g_token.load() != 0; }

int GetEncoderClsid(const char* mimeType, GUID* clsidOut) {
  if (!mimeType) return -1;
  std::vector<Gdiplus::ImageCodecInfo> encoders;
  std::vector<BYTE> storage;
  if (Gdiplus::GetImageEncoders(encoders, storage) != Gdiplus::Ok) return -1;
  const std::u16string wanted(mimeType, mimeType + std::strlen(mimeType));
  for (size_t i = 0; i < encoders.size(); ++i) {
    if (encoders[i].MimeType && wanted == encoders[i].MimeType) {
      if (clsidOut) *clsidOut = encoders[i].Clsid;
      return (int)i;
    }
  }
  return -1;
}
