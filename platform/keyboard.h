// The keyboard state of the user-interface side, by virtual-key code: which keys are
// down and which toggles (Caps Lock) are on, fed by the window layer as its events
// arrive; and the translation of a virtual key into the one character it types.
#pragma once
#include <cstdint>

// Virtual-key codes the translation and its callers name.
enum : int {
  VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04, VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12,
  VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1,
  VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3
};

void SetKeyDown(int virtualKey, bool down);
bool IsKeyDown(int virtualKey);
void SetKeyToggled(int virtualKey, bool on);
bool IsKeyToggled(int virtualKey);
// Every key up and every toggle off.
void ResetKeyStates();
// The state word of a key as the user-interface side has seen it: the high bit while
// it is down, the low bit while it is toggled on. The mouse buttons are keys 1, 2 and 4.
int16_t GetKeyState(int virtualKey);
// The key that types the character on the US layout in the low byte and the shift
// state it needs in the high byte (1 Shift, 2 Control); -1 when no key types it.
int16_t VkKeyScanA(char character);

// The character the key types with the current Shift, Caps Lock and Control state on
// the US layout; 0 when it types none or more than one. The window layer may
// install a translation through its keymap instead (null puts this one back).
int TranslateVirtualKey(int virtualKey);
// The US layout's translation whatever translator is installed.
int TranslateVirtualKeyUs(int virtualKey);
using KeyTranslator = int (*)(int virtualKey);
void InstallKeyTranslator(KeyTranslator translator);

// The US layout read backwards, as the system's character-to-key translation answers: the
// virtual key that types the character in the low byte, 0x100 when Shift is needed; -1
// when no key types it.
int VirtualKeyOfCharacterUs(char c);
// The character the key types with no modifier down and no toggle on; 0 when none.
int PlainCharacterOfKeyUs(int virtualKey);
