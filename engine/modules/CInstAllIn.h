// A module input: the partner inside a module of one of the module's outer input
// pins. Its one output pin faces the inside of the module; every pull that reaches
// it is answered by the module's outer input connector, so that a link crossing
// the module's boundary behaves like one link. It also holds the pin's description
// and settles the pin's connector type (Template pins adapt to their links; the
// generic stream pins take the concrete stream type of their links).
#pragma once
#include <cstdint>

#include "engine/CInst.h"
#include "engine/detail/ModulePins.h"

class CInstAllIn : public CInst {
 public:
  // Built with type id 138 whatever id it is made for; an older typed id fixes the
  // pin's type. Inside a module it gives the module a new outer input.
  CInstAllIn(int typeId, CInstCustom* parent, const float* position);
  // A partner that goes while bound takes its outer pin with it, and one that goes
  // while detached takes the pin it kept, so that no pointer to either is left.
  ~CInstAllIn() override;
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
  CRectF GetLabelRect(const CPointF& position) override;
  // Text before a typed backslash-n is the label, the rest the description.
  void SetLabel(const CString& text) override;
  void SetInIndex(int index) override { m_inIndex = index; }
  void OutputLinkChanged(int out) override;
  CConnectorOut* SetOutputType(int out, int type) override;
  bool IsOutputTemplate(int out) override;
  bool IsOutputStream(int out) override;
  bool IsOutputStreamBoolean(int out) override;
  bool IsOutputStreamDouble(int out) override;
  void R2L_SetInOutType(int stamp, int type, int out) override;

  // Pulls and stream steps: answered by the module's outer input connector.
#include "engine/data/pull_slots.def"
  void R2L_InitData(int stamp, CMonoSoundProcess* process, int out) override;
  void R2L_BusRequest(const CString& name, int stamp, int kind, CRequestList& list, int out) override;

  // ---- slot added after the component base's ----
  virtual bool IsPropertyPin() { return false; }

  // Fixed stream pins of a concrete type, which send their type upstream.
  bool IsFixedFloatStream();
  bool IsFixedBooleanStream();
  bool IsFixedDoubleStream();
  bool IsFixedStream() { return IsFixedFloatStream() || IsFixedBooleanStream() || IsFixedDoubleStream(); }

  // The module's outer input connector this partner stands for; null when unbound.
  CConnectorIn* GetOuterPin() const;
  int GetInIndex() const { return m_inIndex; }

  uint16_t m_typeId;
  CString m_description;
  CConnectorIn* m_detachedPin = nullptr;
  int m_inIndex = -1;
  uint8_t m_typeFlags = 0;

 private:
  int PinType();
  // The outer connector, or null after reporting that the partner is unbound.
  CConnectorIn* Outer(const char* operation) const;
};
