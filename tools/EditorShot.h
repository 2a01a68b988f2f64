// A picture of a plug-in's editor: the in-tree host loads the plug-in, opens its
// editor in a window of its own on the X display ($DISPLAY) and saves what the
// window shows as a PNG file.
#pragma once
#include <string>

namespace qm::tools {

struct CEditorShotOptions {
  // The host offers its run loop (VST 3); otherwise the plug-in's own UI thread
  // serves the editor. A VST 2 host always sends editor idle.
  bool hostRunLoop = true;
  // The host's size for the editor before the picture (0: the editor's own size).
  int width = 0, height = 0;
};

// False with a reason when the plug-in, the display or the file fails.
bool SaveEditorShot(const std::string& plugin, const std::string& png, const CEditorShotOptions& options,
                    std::string& error);

// What an open editor costs while nothing moves: the process's CPU time (every
// thread's) over `seconds` while the host turns its side 100 times a second, as a
// share of one core; the same for the plug-in loaded with its editor closed; and what
// the host's own loop costs when it turns with nothing to call (its sleeps and wakes,
// which any host pays), so that the editor's part is openShare - hostLoopShare.
struct CEditorIdle {
  double openShare = 0, closedShare = 0, hostLoopShare = 0;
};
bool MeasureEditorIdle(const std::string& plugin, double seconds, const CEditorShotOptions& options,
                       CEditorIdle& idle, std::string& error);

}  // namespace qm::tools
