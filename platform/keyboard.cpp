/*
 * Keeps two arrays of 256 atomic flags, down and toggled, and derives characters through one
 * stateless function, UsLayoutFor. UsLayout feeds it the live modifier state, while the reverse
 * lookup runs it over the key codes with fixed modifiers, so both directions share the same
 * tables. TranslateVirtualKey prefers an installed translator, which the functions ending in Us
 * ignore. Key codes outside 0 to 255 are dropped on writes and read as up and off.
 */
#include "platform/keyboard.h"

#include <atomic>

namespace {

std::atomic<bool> g_down[256];
std::atomic<bool> g_toggled[256];
std::atomic<KeyTranslator> g_translator{nullptr};

bool InRange(int vk) { return vk >= 0 && vk < 256; }

bool ShiftDown() { return IsKeyDown(VK_SHIFT) || IsKeyDown(VK_LSHIFT) || IsKeyDown(VK_RSHIFT); }
bool ControlDown() { return IsKeyDown(VK_CONTROL) || IsKeyDown(VK_LCONTROL) || IsKeyDown(VK_RCONTROL); }

// The US layout's punctuation keys: unshifted and shifted character.
struct OemKey { int vk; char plain, shifted; };
constexpr OemKey kOemKeys[] = {
    {0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'}, {0xBE, '.', '>'}, {0xBF, '/', '?'},
    {0xC0, '`', '~'}, {0xDB, '[', '{'}, {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'},
};
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

int UsLayoutFor(int vk, bool shift, bool control, bool capsLock) {
  if (vk >= 'A' && vk <= 'Z') {
    if (control) return vk - 'A' + 1;
    // Shift and Caps Lock cancel out: with both on, 'A' (65) becomes 65 - 65 + 97, which is 'a'.
    const bool upper = shift != capsLock;
    return upper ? vk : vk - 'A' + 'a';
  }
  // With Control down only letters give a character; Return, Tab and Space also end here with 0.
  if (control) return 0;
  if (vk >= '0' && vk <= '9') return shift ? kShiftedDigits[vk - '0'] : vk;
  if (vk >= 0x60 && vk <= 0x69) return '0' + (vk - 0x60);  // number pad
  switch (vk) {
    case 0x6A: return '*';
    case 0x6B: return '+';
    case 0x6D: return '-';
    case 0x6E: return '.';
    case 0x6F: return '/';
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_TAB: return '\t';
    case VK_BACK: return '\b';
    case VK_ESCAPE: return 0x1B;
    default: break;
  }
  for (const OemKey& key : kOemKeys)
    if (key.vk == vk) return shift ? key.shifted : key.plain;
  return 0;
}

int UsLayout(int vk) { return UsLayoutFor(vk, ShiftDown(), ControlDown(), IsKeyToggled(VK_CAPITAL)); }

bool IsNumberPad(int vk) { return vk >= 0x60 && vk <= 0x6F; }

}  // namespace

void SetKeyDown(int vk, bool down) {
  if (InRange(vk)) g_down[vk].store(down);
}
bool IsKeyDown(int vk) { return InRange(vk) && g_down[vk].load(); }
void SetKeyToggled(int vk, bool on) {
  if (InRange(vk)) g_toggled[vk].store(on);
}
bool IsKeyToggled(int vk) { return InRange(vk) && g_toggled[vk].load(); }
void ResetKeyStates() {
  for (int i = 0; i < 256; ++i) {
    g_down[i].store(false);
    g_toggled[i].store(false);
  }
}

int16_t GetKeyState(int vk) {
  // 0x8000 is the sign bit of int16_t, so the result is negative exactly while the key is down.
  return (int16_t)((IsKeyDown(vk) ? 0x8000 : 0) | (IsKeyToggled(vk) ? 1 : 0));
}

int16_t VkKeyScanA(char character) {
  const int c = (unsigned char)character;
  // Control codes are typed as their letter with Control, but for the ones a key of its own
  // types (Backspace, Tab, Enter).
  constexpr int kControl = 0x200;
  // For example 3 gives 3 - 1 + 'A' = 'C' (0x43), and with kControl 0x243.
  if (c >= 1 && c <= 26 && c != VK_BACK && c != VK_TAB && c != VK_RETURN) return (int16_t)((c - 1 + 'A') | kControl);
  return (int16_t)VirtualKeyOfCharacterUs(character);
}

int TranslateVirtualKey(int vk) {
  // Loaded once, so that another thread installing null cannot empty the pointer between the test
  // and the call.
  if (KeyTranslator translator = g_translator.load()) return translator(vk);
  return InRange(vk) ? UsLayout(vk) : 0;
}

int TranslateVirtualKeyUs(int vk) { return InRange(vk) ? UsLayout(vk) : 0; }

void InstallKeyTranslator(KeyTranslator translator) { g_translator.store(translator); }

int VirtualKeyOfCharacterUs(char c) {
  const int wanted = (unsigned char)c;
  if (wanted == 0) return -1;
  // The main keys first, plain before shifted, then the number pad: '+' is Shift and the
  // '=' key, '*' Shift and 8, as the system's translation answers.
  for (int pass = 0; pass < 3; ++pass) {
    const bool shift = pass == 1;
    for (int vk = 1; vk < 256; ++vk) {
      // '+' finds nothing in pass 0, which skips the number pad's 0x6B, then matches 0xBB in pass
      // 1 and returns 0x1BB.
      if (IsNumberPad(vk) != (pass == 2)) continue;
      if (UsLayoutFor(vk, shift, false, false) == wanted) return vk | (shift ? 0x100 : 0);
    }
  }
  return -1;
}

int PlainCharacterOfKeyUs(int vk) { return InRange(vk) ? UsLayoutFor(vk, false, false, false) : 0; }
