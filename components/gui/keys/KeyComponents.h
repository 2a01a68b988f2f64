// The keyboard components: key-down (210) and key-up (211) listen to the keys that
// reach the engine (the front panel's window, a view window) and fire the key's
// code, repeat count, flags and character; a key one of them takes stays with the
// schematic, others go on to the host. The key test (253) answers whether a key,
// named by number, modifier name or character, is held down.
#pragma once
#include <vector>

#include "engine/CInst.h"
#include "engine/root/EngineListeners.h"

class CInstKeyBase : public CInst, public IKeyboardListener {
 public:
  CInstKeyBase(int typeId, CInstCustom* parent, const float* position);
  ~CInstKeyBase() override;

  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void Initialise() override;
  void InputLinkChanged(int in) override;
  void L2R_TriggerId(int stamp, int in) override;
  int R2L_GetInt(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override { return out == 3 ? m_character : CString(); }

 protected:
  // Whether the key was taken: enabled, and the filter (when it has keys) holds it.
  bool Answer(int character, int virtualKey, int repeat, int flags);

 private:
  void ReadSettings(int stamp);

  bool m_enabled = false;
  int m_key = 0;
  int m_repeat = 0;
  int m_flags = 0;
  CString m_character;
  std::vector<int> m_filter;
};

class CInstKeyDown : public CInstKeyBase {
 public:
  static constexpr const char* kClassName = "CInstKeyDown";
  using CInstKeyBase::CInstKeyBase;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  bool OnKeyDown(int character, int key, int repeat, int flags) override {
    return Answer(character, key, repeat, flags);
  }
  bool OnKeyUp(int, int, int, int) override { return false; }
};

class CInstKeyUp : public CInstKeyBase {
 public:
  static constexpr const char* kClassName = "CInstKeyUp";
  using CInstKeyBase::CInstKeyBase;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  bool OnKeyDown(int, int, int, int) override { return false; }
  bool OnKeyUp(int character, int key, int repeat, int flags) override {
    return Answer(character, key, repeat, flags);
  }
};

class CInstIsKeyPressed : public CInst {
 public:
  static constexpr const char* kClassName = "CInstIsKeyPressed";
  using CInst::CInst;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void L2R_TriggerId(int stamp, int in) override;
  bool R2L_GetBoolean(int stamp, int out) override;
  // The virtual key the text names; 0 for none (the test then answers false).
  static int KeyOfText(const CString& text);
};
