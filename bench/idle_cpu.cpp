// How much of a core an open editor costs while nothing on its panel moves: the in-tree
// host loads a plug-in (a VST 3 bundle or a VST 2 library), opens its editor in a
// window of its own on the X display ($DISPLAY), lets it idle, and prints the process's
// processor time over the idle span as a share of one core. With --host-loop the host
// turns its run loop (editor idle) every 10 ms, as a host does; otherwise the plug-in's
// own user-interface thread serves the editor.
//
//   qm_idle_cpu [--seconds N] [--host-loop] PLUGIN
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/x11.h"
#include "tools/detail/PlayerInstance.h"

namespace {

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  bool hostLoop = false;
  std::string plugin;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (arg == "--host-loop")
      hostLoop = true;
    else
      plugin = arg;
  }
  if (plugin.empty() || !(seconds > 0)) {
    std::fprintf(stderr, "usage: %s [--seconds N] [--host-loop] PLUGIN\n", argv[0]);
    return 2;
  }
  using namespace qm::x11;
  const CX11Functions* x = GetX11();
  Display* display = x ? x->XOpenDisplay(nullptr) : nullptr;
  if (!display) {
    std::fprintf(stderr, "%s: no X display\n", argv[0]);
    return 1;
  }
  const Window frame = x->XCreateSimpleWindow(display, x->XDefaultRootWindow(display), 0, 0, 1200, 900, 0, 0, 0);
  x->XMapWindow(display, frame);
  x->XSync(display, 0);
  std::string error;
  std::unique_ptr<qm::tools::COfflinePlayer::CInstance> instance = qm::tools::COfflinePlayer::CInstance::Make(plugin);
  int width = 0, height = 0;
  if (!instance || !instance->Open(plugin, qm::tools::CPlayOptions{}, error) ||
      !instance->OpenEditor(frame, hostLoop, width, height, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  // The editor's first picture and its settling are not idling.
  const auto turn = [&] {
    x->XSync(display, 0);
    if (hostLoop) instance->IdleEditor();
  };
  for (int i = 0; i < 50; ++i) {
    turn();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double cpuStart = ProcessSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  const auto end = wallStart + std::chrono::duration<double>(seconds);
  if (!hostLoop) std::this_thread::sleep_until(end);  // the host itself stays asleep
  while (std::chrono::steady_clock::now() < end) {
    instance->IdleEditor();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double cpu = ProcessSeconds() - cpuStart;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  std::printf("%s (%dx%d, %s): %.2f %% of a core idle over %.1f s\n", plugin.c_str(), width, height,
              hostLoop ? "host run loop" : "own UI thread", 100.0 * cpu / wall, wall);
  instance->CloseEditor();
  instance->Close();
  x->XDestroyWindow(display, frame);
  x->XCloseDisplay(display);
  return 0;
}
