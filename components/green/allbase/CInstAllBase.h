// The base of the type-adaptive green components: pins declared "any type" take a
// concrete type from the best-fitting row of the class's signature table whenever
// links change, the user fixes or frees a pin's type, or the stored data is read.
// The user's fixed pins travel with the schematic in the type block. The base
// computes no value; the derived classes answer the getters for their types.
#pragma once
#include <vector>

#include "engine/CInst.h"

// One row per combination of pin types a class computes: inputs in pin order, then
// outputs. Rows are tried in order; among equally good rows the first wins.
using SignatureTable = std::vector<std::vector<int>>;

class CInstAllBase : public CInst {
 public:
  // typeId is the class's current id (the one a save writes).
  CInstAllBase(uint16_t typeId, CInstCustom* parent, const float* position);
  ~CInstAllBase() override;

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  // Replaces the first-evaluation behaviour of CInst: nothing to do.
  void Initialise() override;
  void InputLinkChanged(int in) override;
  void OutputLinkChanged(int out) override;
  // The user's choice; type 20 frees the pin. Answers the pin (null out of range).
  CConnectorIn* SetInputType(int in, int type) override;
  CConnectorOut* SetOutputType(int out, int type) override;
  std::vector<int> GetInputTypeChoices(int in) override;
  std::vector<int> GetOutputTypeChoices(int out) override;

  // ---- slots 176 to 178 ----
  // The class's table, built once per process and shared by every instance.
  virtual const SignatureTable& GetSignatures() = 0;
  // Pin types changed; stamp is a fresh one.
  virtual void TypesChanged(int stamp);
  // A trigger along output 0.
  virtual void FireOutput(int stamp);

  // Proposes a type per pin (from the links when relink is set, for the pins the
  // user has not fixed) and applies the best row. pinned: the pin that weighs most
  // (inputs first, then outputs), or -1. True when any pin's type changed.
  bool ResolveConnectorTypes(bool relink, int pinned);
  bool ApplyBestSignature(const std::vector<int>& proposed, int pinned);

  const std::vector<int>& GetFixedInputs() const { return m_fixedInputs; }
  const std::vector<int>& GetFixedOutputs() const { return m_fixedOutputs; }
  bool IsInputFixed(int in) const;
  bool IsOutputFixed(int out) const;

 protected:
  // An older single-type id: the pin takes the type the old component had and
  // counts as fixed by the user, so that old schematics keep their types.
  void PresetFixedInput(int in, int type);
  void PresetFixedOutput(int out, int type);
  // Whether a getter of `type` answers a pull of output `out`: the output exists
  // and output 0 currently carries that type.
  bool AnswersAs(int out, int type);
  // Stored data written before the type block existed for this class: read it
  // only from the given archive version on, else fit the preset types.
  void LoadTypeBlockFrom(CArchive& ar, int version, int firstVersion);

  std::vector<int> m_fixedInputs;   // in the order they were fixed or read
  std::vector<int> m_fixedOutputs;

 private:
  std::vector<int> TypeChoices(int position);
  void ReadTypeBlock(CArchive& ar, int version);
  void LinkChanged(CConnectorBase* pin, std::vector<int>& fixed, int index);
  void UserSetsType(CConnectorBase* pin, std::vector<int>& fixed, int index, int type, int pinned);
};
