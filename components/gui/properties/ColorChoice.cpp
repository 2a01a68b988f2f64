#include "components/gui/properties/ColorChoice.h"

#include <atomic>

#include "platform/CColourDialog.h"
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
  CColourDialog dialog(initial);
  if (!dialog.DoModal(parent)) return false;
  chosen = dialog.GetColour();
  return true;
}

void InstallColourDialogWindow() { SetColorDialogProvider(&RunColourDialogWindow); }

}  // namespace qm::gui
