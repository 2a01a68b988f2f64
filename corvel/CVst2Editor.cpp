#include "corvel/CVst2Editor.h"

#include <algorithm>
#include <cstdint>

vst2::ERect* CVst2Editor::GetRect() {
  int width = 0, height = 0;
  GetEditorSize(width, height);
  m_rect = {0, 0, (int16_t)std::clamp(height, 0, 32767), (int16_t)std::clamp(width, 0, 32767)};
  return &m_rect;
}

bool CVst2Editor::Open(unsigned long parent) {
  if (IsAttached()) {
    if (parent == GetParentWindow()) return true;
    // Opened into another of the host's windows while open: the editor moves there.
    Detach();
  }
  // Hosts send editor idle only sometimes: our own thread serves the window.
  return Attach(parent, false);
}

void CVst2Editor::Close() {
  if (IsAttached()) Detach();
}

int CVst2Editor::TranslateKey(int character, int virtualCode) {
  const int key = VstKeyToVirtualKey(virtualCode);
  if (key != 0) return key;
  const int scanned = VkKeyScan((char)character);
  // A key that types the character without a shift state; otherwise the character.
  if (scanned >= 0 && scanned < 256) return scanned;
  return character;
}

bool CVst2Editor::OnKey(int character, int virtualCode, bool up) {
  int key = VstKeyToVirtualKey(virtualCode);
  if (!key && character > 0) key = VkKeyScan((char)character) & 0xFF;
  if (OfferKeyToEditBox(up, key, character > 0 && character < 256 ? character : 0)) return true;
  return SyncKeyboardState(TranslateKey(character, virtualCode), up);
}
