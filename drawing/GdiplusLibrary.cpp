#include "drawing/GdiplusLibrary.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdiplus.h"

namespace {
// Written by the entry before any drawing, read by the exit.
std::atomic<Gdiplus::ULONG_PTR> g_token{0};
}  // namespace

void StartupGdiplus() {
  if (g_token.load() != 0) return;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok) g_token.store(token ? token : 1);
}

void ShutdownGdiplus() {
  const Gdiplus::ULONG_PTR token = g_token.exchange(0);
  if (token) Gdiplus::GdiplusShutdown(token);
}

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
