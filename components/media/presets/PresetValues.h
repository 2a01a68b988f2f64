// The single-value preset parameter components: CInstPresetFloat (189),
// CInstPresetBool (462), CInstPresetBypass (463, a bool that a VST 3 plug-in always
// offers) and CInstPresetString (536). The float and bool are host parameters with
// edit gestures and a sequencer track face; the string is stored per program only.
#pragma once
#include "components/media/presets/TPresetValue.h"
#include "components/media/sequencer/ISeqIO.h"

// Pins of the float, bool and bypass.
enum : int {
  // These are the pin positions passed to GetInput and received by L2R_TriggerId, so a changed
  // number makes the code read a different input.
  PV_IN_PRESET = 0, PV_IN_VALUE = 1, PV_IN_NAME = 2, PV_IN_DISPLAY = 3, PV_IN_UNITS = 4, PV_IN_VISIBLE = 5,
  PV_IN_MEMBER = 6, PV_IN_DEFAULT = 7, PV_IN_EDITING = 8, PV_IN_ORDER = 9,
};

// What the float and the bool share: host parameter, edit gesture, track face.
template <class T>
class TPresetHostValue : public TPresetValue<T>, public ISeqIO {
 public:
  // ISeqIO is built with the engine that the first base supplies, so TPresetValue must stay ahead
  // of it in the base list.
  TPresetHostValue(uint16_t typeId, CInstCustom* parent, const float* position)
      : TPresetValue<T>(typeId, parent, position), ISeqIO(this->GetEngine(), 2) {
    ISeqIO::Register();
  }
  ~TPresetHostValue() override { ISeqIO::Unregister(); }

  // While this is true, SetParameterValue drops what the host or a track sends.
  bool IsEditing() const { return m_editing.load(std::memory_order_acquire); }

  // ---- CInstPresetBase ----
  int GetValueCount() override { return 1; }
  CString GetPresetName() override;
  bool IsHostVisible() override { return this->ReadFlagInput(PV_IN_VISIBLE); }
  // Governs whether program changes reach the component, separately from whether the host sees it.
  bool IsPresetMember() override { return this->ReadFlagInput(PV_IN_MEMBER); }
  CString GetParameterName(int hostIndex) override;
  // Pulls the text the display input gives now, so it speaks for the present value only;
  // GetParameterDisplayFor answers for others.
  CString GetParameterDisplay(int hostIndex) override { return ReadText(PV_IN_DISPLAY); }
  CString GetParameterLabel(int hostIndex) override { return ReadText(PV_IN_UNITS); }
  CString GetParameterDisplayFor(int hostIndex, float value) override;
  // Reports the live value, which differs from the stored one after a change made while the
  // component is locked.
  float GetParameterValue(int hostIndex) override { return ToHost(this->m_live.Get()); }
  void SetParameterValue(int hostIndex, float value) override;

  // ---- CInst ----
  void Attach(CInst* context) override {
    CInst::Attach(context);
    ISeqIO::Register();
  }
  // Takes the track face out of the registry while the object itself lives on; Attach puts it
  // back.
  void Detach(CInst* context) override {
    CInst::Detach(context);
    ISeqIO::Unregister();
  }
  void L2R_TriggerId(int stamp, int in) override;

  // ---- ISeqIO ----
  bool IsSeqComponent() override { return false; }
  CString GetTrackName() override { return GetPresetName(); }
  // Does nothing, because GetTrackName reads the name input each time and there is no copy to
  // change.
  void SetTrackName(const CString& name) override {}
  double GetMeterLevel() override { return ToHost(this->m_live.Get()); }
  // Takes the same way as a host value, so an edit gesture or a set guard blocks it. The result
  // tells whether the live value changed: a bool that is already true returns false for 0.7.
  bool PlayValue(float value) override {
    const T before = this->m_live.Get();
    SetParameterValue(this->GetHostIndex(0), value);
    return !(this->m_live.Get() == before);
  }

 protected:
  // FromHost must undo ToHost. SetParameterValue compares the converted value with the live one,
  // and an inexact pair would make the host's echo of a sent value look like a change.
  virtual float ToHost(T v) const = 0;
  virtual T FromHost(float x) const = 0;
  void OnValueTaken(int stamp) override;
  CString ReadText(int in);

  // Atomic because an input sets it while a host thread may be testing it in SetParameterValue.
  std::atomic<bool> m_editing{false};
  // Set by a record too old to hold the editing flag: initialisation reads input 8.
  bool m_editingFromInput = false;
};

class CInstPresetFloat : public TPresetHostValue<float> {
 public:
  static constexpr const char* kClassName = "CInstPresetFloat";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstPresetFloat(int typeId, CInstCustom* parent, const float* position)
      : TPresetHostValue<float>((uint16_t)typeId, parent, position) {}

  int GetPresetKind() override { return 0; }
  // This word fills the Type column and must match exactly on reading. If it changed, rows of
  // older tables would still count as a known kind and be dropped without an error.
  CString GetTypeName() override { return "Float"; }
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Initialise() override;
  // Only output 0 carries the value; the others are plain triggers and read as 0, as does output 0
  // while the current program is outside the list.
  float R2L_GetFloat(int stamp, int out) override { return out == 0 ? LiveOrEmpty() : 0.0f; }

 protected:
  // The host sees the plain number, neither scaled nor clamped: 440 stays 440 both ways.
  float ToHost(float v) const override { return v; }
  float FromHost(float x) const override { return x; }
  float ReadDefault() override;
  float ReadValueInput(int stamp) override;
  void WriteOne(CArchive& ar, const float& v) override { ar << v; }
  float ReadOne(CArchive& ar) override {
    float v;
    ar >> v;
    return v;
  }
  void AppendValueText(CString& text, const float& v) override { qm::presets::detail::AppendFloatText(text, v); }
  // A row with fewer cells than programs is filled up with def, the value of the default input.
  float ReadValueText(qm::presets::detail::TableText& text, const float& def) override {
    float v;
    qm::presets::detail::ReadFloatToken(text, v, def);
    return v;
  }
  // Bounds a count before memory is reserved for it: with 100 bytes left in the archive, more than
  // 25 floats are refused.
  ULONGLONG MinRecordBytes() const override { return 4; }
};

class CInstPresetBool : public TPresetHostValue<bool> {
 public:
  static constexpr const char* kClassName = "CInstPresetBool";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstPresetBool(int typeId, CInstCustom* parent, const float* position)
      : TPresetHostValue<bool>((uint16_t)typeId, parent, position) {}

  int GetPresetKind() override { return 3; }
  // Unlike a Float or String row, a Bool row that matches no component makes ParsePresetTable
  // refuse the whole table.
  CString GetTypeName() override { return "Bool"; }
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Initialise() override;
  bool R2L_GetBoolean(int stamp, int out) override { return out == 0 ? LiveOrEmpty() : false; }

 protected:
  float ToHost(bool v) const override { return v ? 1.0f : 0.0f; }
  // Anything above 0 is true, so 0.01 switches on and is reported back to the host as 1; 0 and
  // negative values are false.
  bool FromHost(float x) const override { return x > 0.0f; }
  bool ReadDefault() override;
  bool ReadValueInput(int stamp) override;
  // One byte per value, the size that MinRecordBytes promises; ReadOne takes any byte other than 0
  // as true.
  void WriteOne(CArchive& ar, const bool& v) override { ar << (BYTE)(v ? 1 : 0); }
  bool ReadOne(CArchive& ar) override {
    BYTE v;
    ar >> v;
    return v != 0;
  }
  void AppendValueText(CString& text, const bool& v) override { qm::presets::detail::AppendBoolText(text, v); }
  bool ReadValueText(qm::presets::detail::TableText& text, const bool& def) override {
    bool v;
    qm::presets::detail::ReadBoolToken(text, v, def);
    return v;
  }
  ULONGLONG MinRecordBytes() const override { return 1; }
};

// Shares pins, storage and record layout with the bool; only its kind, its type name and the two
// VST 3 answers differ.
class CInstPresetBypass : public CInstPresetBool {
 public:
  static constexpr const char* kClassName = "CInstPresetBypass";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstPresetBool::CInstPresetBool;

  int GetPresetKind() override { return 4; }
  // Rows are matched by name and type together, so a Bypass row is not accepted by a Bool
  // component of the same name.
  CString GetTypeName() override { return "Bypass"; }
  // The VST 3 shell offers the host's bypass parameter whatever the inputs say.
  bool IsHostVisible() override;
  bool IsPresetMember() override;
};

// Its live value is a plain CString without the atomic access that the float and bool have, so it
// must not be read on one thread while another sets it.
class CInstPresetString : public TPresetValue<CString> {
 public:
  static constexpr const char* kClassName = "CInstPresetString";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstPresetString(int typeId, CInstCustom* parent, const float* position)
      : TPresetValue<CString>((uint16_t)typeId, parent, position) {}

  // Not interchangeable with the PV_ numbers: 3 is the default input here but the display input
  // there.
  enum : int { IN_VALUE = 1, IN_NAME = 2, IN_DEFAULT = 3, IN_ORDER = 4, IN_MEMBER = 5 };

  int GetPresetKind() override { return 2; }
  CString GetTypeName() override { return "String"; }
  CString GetPresetName() override;
  bool IsPresetMember() override { return ReadFlagInput(IN_MEMBER); }
  // An unnamed string has an empty parameter name; there is no numbered fallback as with the float
  // and bool.
  CString GetParameterName(int hostIndex) override { return GetPresetName(); }
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void L2R_TriggerId(int stamp, int in) override;
  CString R2L_GetString(int stamp, int out) override { return out == 0 ? LiveOrEmpty() : CString(); }

 protected:
  CString ReadDefault() override;
  CString ReadValueInput(int stamp) override;
  void WriteOne(CArchive& ar, const CString& v) override { WriteArchiveString(ar, v); }
  CString ReadOne(CArchive& ar) override {
    CString v;
    ReadArchiveString(ar, v);
    return v;
  }
  // The text goes in escaped because a tab parts the cells and a line break ends the row.
  void AppendValueText(CString& text, const CString& v) override { qm::presets::detail::AppendEscapedText(text, v); }
  CString ReadValueText(qm::presets::detail::TableText& text, const CString& def) override {
    CString v;
    qm::presets::detail::TakeTableCell(text, v, def);
    return v;
  }
  // Strings vary in length, so this is only the lower bound: 50 bytes left allow a count of 50 at
  // most.
  ULONGLONG MinRecordBytes() const override { return 1; }
  void OnValueTaken(int stamp) override;
};
