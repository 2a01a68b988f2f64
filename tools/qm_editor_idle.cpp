// qm_editor_idle: what a plug-in's open editor costs while nothing moves. The in-tree
// host opens the editor on the X display ($DISPLAY); the process's CPU time over the
// span is printed as a share of one core, beside the same with the editor closed. The
// host's run loop serves the editor (turned 100 times a second, as a host's timer
// would), or with --own-thread the plug-in's own user-interface thread while the host
// sleeps (a VST 2 host still calls the editor's idle 100 times a second). Where the
// host turns, its own loop is also timed turning with nothing to call, which any host
// pays, beside the editor's part. A measurement, never a test.
//
//   qm_editor_idle [--own-thread] PLUGIN [SECONDS]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/EditorShot.h"

int main(int argc, char** argv) {
  qm::tools::CEditorShotOptions options;
  int first = 1;
  static const char kUsage[] = "usage: qm_editor_idle [--own-thread] PLUGIN [SECONDS]\n";
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 1 && std::string(argv[1]) == "--own-thread") {
    options.hostRunLoop = false;
    first = 2;
  }
  if (argc - first < 1 || argc - first > 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const double seconds = argc - first == 2 ? std::atof(argv[first + 1]) : 10.0;
  if (!(seconds > 0 && seconds <= 3600)) {
    std::fprintf(stderr, "qm_editor_idle: SECONDS must be above 0 and at most 3600\n");
    return 2;
  }
  qm::tools::CEditorIdle idle;
  std::string error;
  if (!qm::tools::MeasureEditorIdle(argv[first], seconds, options, idle, error)) {
    std::fprintf(stderr, "qm_editor_idle: %s\n", error.c_str());
    return 1;
  }
  std::printf("editor open, idle: %.3f %% of a core\neditor closed:     %.3f %% of a core\n",
              100.0 * idle.openShare, 100.0 * idle.closedShare);
  if (idle.hostLoopShare > 0) {
    std::printf("host loop alone:   %.3f %% of a core (the editor's part: %.3f %%)\n",
                100.0 * idle.hostLoopShare, 100.0 * (idle.openShare - idle.hostLoopShare));
  }
  return 0;
}
