// qm_editor_idle: what a plug-in's open editor costs while nothing moves. The in-tree
// host opens the editor on the X display ($DISPLAY) and turns its side 100 times a
// second; the process's CPU time over the span is printed as a share of one core,
// beside the same with the editor closed. A measurement, never a test.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/EditorShot.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: qm_editor_idle PLUGIN [SECONDS]\n");
    return 2;
  }
  const double seconds = argc == 3 ? std::atof(argv[2]) : 10.0;
  if (!(seconds > 0 && seconds <= 3600)) {
    std::fprintf(stderr, "qm_editor_idle: SECONDS must be above 0 and at most 3600\n");
    return 2;
  }
  qm::tools::CEditorIdle idle;
  std::string error;
  if (!qm::tools::MeasureEditorIdle(argv[1], seconds, qm::tools::CEditorShotOptions{}, idle, error)) {
    std::fprintf(stderr, "qm_editor_idle: %s\n", error.c_str());
    return 1;
  }
  std::printf("editor open, idle: %.3f %% of a core\neditor closed:     %.3f %% of a core\n",
              100.0 * idle.openShare, 100.0 * idle.closedShare);
  return 0;
}
