// A module output: the partner inside a module of one of the module's outer
// output pins. Its one input pin faces the inside of the module; every push that
// reaches it leaves through the module's outer output connector to the components
// linked outside. It also holds the pin's description and settles the pin's
// connector type, like the module input does for its side.
#pragma once
#include <cstdint>

#include "engine/CInst.h"
#include "engine/detail/ModulePins.h"

class CInstAllOut : public CInst {
 public:
  // Built with type id 139 whatever id it is made for; an older typed id fixes the
  // pin's type. Inside a module it gives the module a new outer output.
  CInstAllOut(int typeId, CInstCustom* parent, const float* position);
  // A partner that goes while bound takes its outer pin with it, and one that goes
  // while detached takes the pin it kept, so that no pointer to either is left.
  ~CInstAllOut() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  // Type flags: kFixed, kFloatStream, kBoolStream, kDoubleStream.
  using enum qm::detail::CPartnerTypeFlag;

  // ---- slots of the component base ----
  CString GetName() override;
  CString GetDescription() override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void Initialise() override;
  CRectF GetLabelRect(const CPointF& position) override;
  void SetLabel(const CString& text) override;
  void SetOutIndex(int index) override { m_outIndex = index; }
  void InputLinkChanged(int in) override;
  CConnectorIn* SetInputType(int in, int type) override;
  bool IsInputStream(int in) override;
  bool IsInputStreamBoolean(int in) override;
  bool IsInputStreamDouble(int in) override;
  void L2R_LinkChanged(int stamp, int in) override;
  void R2L_SetInOutType(int stamp, int type, int out) override;
  bool L2R_StreamIsActive(int value, int in) override;

  // Pushes: leave through the module's outer output connector.
#include "engine/data/push_slots.def"
  int L2R_BusGetInputType(const CString& name, int stamp, int in) override;

  // ---- slot added after the component base's ----
  virtual bool IsPropertyPin() { return false; }

  // Sets the pin's type like SetInputType; the type flags change only when allowed.
  void ResetToStreamType(int in, int type, bool changeFlags);
  bool IsFixedFloatStream();
  bool IsFixedBooleanStream();
  bool IsFixedDoubleStream();
  bool IsFixedStream() { return IsFixedFloatStream() || IsFixedBooleanStream() || IsFixedDoubleStream(); }

  CConnectorOut* GetOuterPin() const;
  int GetOutIndex() const { return m_outIndex; }

  uint16_t m_typeId;
  int m_streamActiveStamp = -1;
  uint8_t m_streamActive = 0;
  int m_setTypeStamp = -1;
  CString m_description;
  uint8_t m_typeFlags = 0;
  CConnectorOut* m_detachedPin = nullptr;
  int m_outIndex = -1;

 private:
  int PinType();
  CConnectorOut* Outer(const char* operation) const;
};
