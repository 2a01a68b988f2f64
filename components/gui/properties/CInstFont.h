// The font builder (type id 215) and its splitter (381). The builder makes a font of a
// face, a size, a style and fallback faces, stands in its module's property panel
// through control module 4005 and sends again when the fonts change (embedded fonts
// rebuilt); the splitter reports a font's face, size and style words.
#pragma once
#include "drawing/CFontStore.h"
#include "components/gui/properties/PropertyControl.h"
#include "engine/root/EngineListeners.h"

class CInstFont : public CInstBuiltProperty, public ISynthListener {
 public:
  static constexpr const char* kClassName = "CInstFont";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstFont(int typeId, CInstCustom* parent, const float* position);
  ~CInstFont() override;

  CString GetName() override;
  CString GetDescription() override;
  void SaveData(CArchive& ar) override;
  void PropertyChanged(int stamp, int value) override;
  CFontDesc* R2L_GetFont(int stamp, float scale, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  // Fonts changed: text is drawn again with the new fonts.
  void OnSynthEvent(int group, void* payload) override;

 private:
  int GetControlModule() const override;
  void LoadValue(CArchive& ar, int version) override;
  void Build(int stamp) override;

  CFontDesc m_font{"Arial", 1, 0};
};

class CInstFontAttributes : public CInst {
 public:
  static constexpr const char* kClassName = "CInstFontAttributes";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInst::CInst;

  CString GetName() override;
  CString GetDescription() override;
  float R2L_GetFloat(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

 private:
  CFontDesc m_font{"Arial", 1, 0};
};
