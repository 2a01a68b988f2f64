// The VST 2 editor: the host asks it for the front panel's rectangle, opens it into
// its own X11 window and closes it again, and feeds it keys. The window work is the
// shared editor base; the window is served by a UI thread of ours and, while the
// host sends it, by the host's editor idle.
#pragma once
#include "app/CVstEditorBase.h"
#include "platform/vst2/abi.h"

class CVst2Editor final : public CVstEditorBase {
 public:
  using CVstEditorBase::CVstEditorBase;

  // The front panel's size in pixels as the host's rectangle; valid until the next call.
  vst2::ERect* GetRect();
  // Opens into the host's window; a second open into another window moves it there.
  bool Open(unsigned long parent);
  void Close();
  bool IsOpen() const { return IsAttached(); }
  // A host key: the interface's virtual key, or the character when it has none.
  bool OnKey(int character, int virtualCode, bool up);
  // The engine virtual key for a host key.
  static int TranslateKey(int character, int virtualCode);

 private:
  vst2::ERect m_rect{};
};
