#include "components/gui/properties/ColorChoice.h"

#include <atomic>

#include "base/RunMode.h"
#include "platform/CColourDialog.h"
#include "platform/thread_event.h"
#include "window/CSchematicWnd.h"

namespace qm::gui {

namespace {
std::atomic<ColorDialogFn> g_provider{nullptr};
}

void SetColorDialogProvider(ColorDialogFn provider) { g_provider.store(provider); }

bool RunColorDialog(ColorRef initial, CSchematicWnd* parent, ColorRef& chosen) {
  ColorDialogFn provider = g_provider.load();
  ColorRef answer = initial;
  if (!provider || !provider(initial, parent, answer)) return false;
  chosen = answer;
  return true;
}

bool RunColourDialogWindow(ColorRef initial, CSchematicWnd* parent, ColorRef& chosen) {
  // The dialog holds the calling thread until the user answers: only a thread that may
  // wait opens it, the parent window's own or, without a window, one that is not
  // delivering MIDI or a parameter change (a plug-in's audio thread); elsewhere the
  // request answers as a cancel.
  if (parent ? parent->GetOwnerThread() != GetCurrentThreadId() : MidiInProgressFlag.load()) return false;
  CColourDialog dialog(initial);
  if (!dialog.DoModal(parent)) return false;
  chosen = dialog.GetColour();
  return true;
}

void InstallColourDialogWindow() { SetColorDialogProvider(&RunColourDialogWindow); }

}  // namespace qm::gui
