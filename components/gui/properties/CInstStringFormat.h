// The string-format builder (type id 216) and its splitter (383). The builder makes a
// GDI+ string format from three texts (flags, alignment, line alignment; numbers or
// words) and stands in its module's property panel through control module 4007; the
// splitter reports a format's parts as words.
#pragma once
#include <memory>

#include "components/gui/properties/PropertyControl.h"
#include "platform/gdiplus.h"

class CInstStringFormat : public CInstBuiltProperty {
 public:
  static constexpr const char* kClassName = "CInstStringFormat";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstBuiltProperty::CInstBuiltProperty;

  CString GetName() override;
  CString GetDescription() override;
  void SaveData(CArchive& ar) override;
  void PropertyChanged(int stamp, int value) override;
  GpStringFormat* R2L_GetStringFormat(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

 private:
  int GetControlModule() const override;
  void LoadValue(CArchive& ar, int version) override;
  void Build(int stamp) override;
  void MakeFormat(int flags, int alignment, int lineAlignment);

  std::unique_ptr<Gdiplus::StringFormat> m_format;
};

class CInstStringFormatAttributes : public CInst {
 public:
  static constexpr const char* kClassName = "CInstStringFormatAttributes";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInst::CInst;

  CString GetName() override;
  CString GetDescription() override;
  CString R2L_GetString(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

  // The words of a format's flags: "righttoleft", "vertical" and "nowrap" joined with
  // ", ", or the whole value in decimal when any other flag is set.
  static CString FlagsText(int flags);

 private:
  void Refresh(int stamp);

  CString m_alignmentText, m_lineAlignmentText, m_flagsText;
};
