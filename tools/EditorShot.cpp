#include "tools/EditorShot.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <thread>
#include <memory>
#include <vector>

#include "drawing/GdiplusLibrary.h"
#include "platform/gdiplus.h"
#include "platform/x11.h"
#include "tools/detail/PlayerInstance.h"

namespace qm::tools {

namespace {

using namespace qm::x11;

// The host's side of the display: its own connection and the window the editor goes into.
class CHostWindow {
 public:
  ~CHostWindow() {
    if (!m_display) return;
    if (m_window) m_x->XDestroyWindow(m_display, m_window);
    m_x->XCloseDisplay(m_display);
  }
  bool Open(std::string& error) {
    m_x = GetX11();
    m_display = m_x ? m_x->XOpenDisplay(nullptr) : nullptr;
    if (!m_display) {
      error = "no X display (set DISPLAY, for example under Xvfb)";
      return false;
    }
    // Large enough for any editor the host sizes; the picture is cut to the editor.
    const int screen = m_x->XDefaultScreen(m_display);
    m_window = m_x->XCreateSimpleWindow(m_display, m_x->XDefaultRootWindow(m_display), 0, 0,
                                        (unsigned)m_x->XDisplayWidth(m_display, screen),
                                        (unsigned)m_x->XDisplayHeight(m_display, screen), 0, 0, 0);
    m_x->XMapWindow(m_display, m_window);
    m_x->XSync(m_display, 0);
    return m_window != 0;
  }
  Window Id() const { return m_window; }
  void Sync() { m_x->XSync(m_display, 0); }

  // What the window shows at (0, 0, width, height), as a PNG file.
  bool Save(const std::string& path, int width, int height, std::string& error) {
    Sync();
    XImage* image = m_x->XGetImage(m_display, m_window, 0, 0, (unsigned)width, (unsigned)height, ~0ul, ZPixmap);
    if (!image) {
      error = "the window's picture could not be read";
      return false;
    }
    Gdiplus::Bitmap bitmap(width, height, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::BitmapData data;
    const Gdiplus::Rect all{0, 0, width, height};
    if (bitmap.LockBits(&all, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppARGB, &data) == Gdiplus::Ok) {
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const unsigned long pixel = image->f.get_pixel(image, x, y);
          static_cast<uint32_t*>(data.Scan0)[(size_t)y * (size_t)data.Stride / 4 + (size_t)x] =
              0xFF000000u | (uint32_t)(pixel & 0xFFFFFFu);
        }
      bitmap.UnlockBits(&data);
    }
    image->f.destroy_image(image);
    GUID png{};
    std::vector<BYTE> bytes;
    if (GetEncoderClsid("image/png", &png) < 0 || bitmap.Save(bytes, &png) != Gdiplus::Ok || bytes.empty()) {
      error = "the picture could not be encoded (is libgdiplus installed?)";
      return false;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    if (!out) {
      error = path + ": cannot be written";
      return false;
    }
    return true;
  }

 private:
  const CX11Functions* m_x = nullptr;
  Display* m_display = nullptr;
  Window m_window = 0;
};

}  // namespace

bool SaveEditorShot(const std::string& plugin, const std::string& png, const CEditorShotOptions& options,
                    std::string& error) {
  StartupGdiplus();
  CHostWindow host;
  if (!host.Open(error)) return false;
  std::unique_ptr<COfflinePlayer::CInstance> instance = COfflinePlayer::CInstance::Make(plugin);
  if (!instance || !instance->Open(plugin, CPlayOptions{}, error)) return false;
  int width = 0, height = 0;
  if (!instance->OpenEditor(host.Id(), options.hostRunLoop, width, height, error)) return false;
  if (options.width > 0 && options.height > 0) {
    if (!instance->ResizeEditor(options.width, options.height)) {
      error = "the plug-in's interface cannot size its editor";
      return false;
    }
    width = options.width;
    height = options.height;
  }
  // Half a second of the host's side, as a host turns it: the window's events, its
  // first ticks and what scripts draw on the interpreter's thread meanwhile.
  for (int turn = 0; turn < 25; ++turn) {
    host.Sync();
    instance->IdleEditor();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (width <= 0 || height <= 0) {
    error = "the editor has no size";
    return false;
  }
  const bool saved = host.Save(png, width, height, error);
  instance->CloseEditor();
  instance->Close();
  return saved;
}

namespace {

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The process's CPU share over `seconds` while `turn` runs every 10 ms; without a
// turn the host sleeps through the span.
double ShareWhile(double seconds, const std::function<void()>& turn) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const double cpu = ProcessSeconds();
  Clock::time_point next = start;
  if (!turn) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  while (turn && Clock::now() - start < std::chrono::duration<double>(seconds)) {
    turn();
    next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(next);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  return (ProcessSeconds() - cpu) / wall;
}

}  // namespace

bool MeasureEditorIdle(const std::string& plugin, double seconds, const CEditorShotOptions& options,
                       CEditorIdle& idle, std::string& error) {
  StartupGdiplus();
  CHostWindow host;
  if (!host.Open(error)) return false;
  std::unique_ptr<COfflinePlayer::CInstance> instance = COfflinePlayer::CInstance::Make(plugin);
  if (!instance || !instance->Open(plugin, CPlayOptions{}, error)) return false;
  // Settled first: the plug-in's start-up work is not idling. The host's own cost
  // stays out: it sleeps, and turns only where the plug-in asks a host to (a VST 3 run
  // loop, VST 2's editor idle), calling nothing else.
  const std::function<void()> none;
  ShareWhile(1.0, none);
  idle.closedShare = ShareWhile(seconds, none);
  int width = 0, height = 0;
  if (!instance->OpenEditor(host.Id(), options.hostRunLoop, width, height, error)) return false;
  const bool vst3 = plugin.size() >= 5 && plugin.compare(plugin.size() - 5, 5, ".vst3") == 0;
  std::function<void()> turn = [&] { instance->IdleEditor(); };
  if (vst3 && !options.hostRunLoop) turn = nullptr;
  ShareWhile(1.0, turn);
  idle.openShare = ShareWhile(seconds, turn);
  if (turn) idle.hostLoopShare = ShareWhile(seconds, [] {});
  instance->CloseEditor();
  instance->Close();
  return true;
}

}  // namespace qm::tools
