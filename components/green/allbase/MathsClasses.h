// What the maths and conversion classes have in common besides their operations:
// their row of data/maths_classes.def (current id, texts, signature table, how they
// read stored types, which sides the user may fix) and the older single-type ids of
// data/legacy_ids.def that they load in place of the old components.
#pragma once
#include <new>

#include "catalogue/TypeTexts.h"
#include "components/green/allbase/SignatureTables.h"

enum class StoredTypes { Always, From170, PerId };
enum class FixableSides { Inputs, Both };

struct CMathsClassRow {
  int currentId;
  int nameId;
  int descriptionId;
  SignatureSet signatures;
  StoredTypes stored;
  FixableSides fixable;
};

enum class LegacyData { TypeBlock, NoTypeBlock, Nothing, ClassRule };

struct CLegacyTypeRow {
  int olderId;
  int currentId;
  int input0;  // connector type, 0: not fixed
  int input1;
  LegacyData data;
};

// The row of an older id, or null.
const CLegacyTypeRow* FindLegacyTypeRow(int olderId);
// Every row, by older id order of the data file.
const CLegacyTypeRow* GetLegacyTypeRows(int* count);

// The type block first appeared in these classes' data at this archive version.
constexpr int kTypeBlockSinceVersion = 170;

// The common part of a maths class over its operator base (CInstAllMaths2,
// CInstAllMaths3 or CInstAllBase itself).
template <class Base>
class TMathsClass : public Base {
 public:
  TMathsClass(const CMathsClassRow& row, int createdTypeId, CInstCustom* parent, const float* position)
      : Base((uint16_t)row.currentId, parent, position), m_class(row) {
    const CLegacyTypeRow* legacy = FindLegacyTypeRow(createdTypeId);
    if (!legacy || legacy->currentId != row.currentId) return;
    if (legacy->input0) this->PresetFixedInput(0, legacy->input0);
    if (legacy->input1) this->PresetFixedInput(1, legacy->input1);
    m_hasTypeData = legacy->data == LegacyData::TypeBlock || legacy->data == LegacyData::ClassRule;
    m_resolveOnInitialise = legacy->data == LegacyData::Nothing;
    // The other pins follow the preset ones at once, as a load would fit them.
    if (legacy->input0 || legacy->input1) this->ResolveConnectorTypes(false, -1);
  }

  CString GetName() override { return LoadTypeText(m_class.nameId); }
  CString GetDescription() override { return LoadTypeText(m_class.descriptionId); }
  const SignatureTable& GetSignatures() override { return GetSignatureTable(m_class.signatures); }
  bool CanChangeInputType(int) override { return true; }
  bool CanChangeOutputType(int) override { return m_class.fixable == FixableSides::Both; }

  void LoadData(CArchive& ar, int version) override {
    // Older data of such an id holds nothing: the links decide at Initialise.
    if (m_resolveOnInitialise) return;
    switch (m_class.stored) {
      case StoredTypes::Always: CInstAllBase::LoadData(ar, version); break;
      case StoredTypes::From170: this->LoadTypeBlockFrom(ar, version, kTypeBlockSinceVersion); break;
      case StoredTypes::PerId:
        if (m_hasTypeData) CInstAllBase::LoadData(ar, version);
        else this->ResolveConnectorTypes(false, -1);
        break;
    }
  }
  void Initialise() override {
    if (m_resolveOnInitialise) this->ResolveConnectorTypes(true, -1);
  }

  bool HasTypeData() const { return m_hasTypeData; }
  bool ResolvesOnInitialise() const { return m_resolveOnInitialise; }

 protected:
  const CMathsClassRow& m_class;
  // Whether this instance's stored data holds the type block (PerId classes).
  bool m_hasTypeData = true;
  // Older data that holds nothing: the types come from the links once loaded.
  bool m_resolveOnInitialise = false;
};

// The members each maths class declares: its base, constructor, factory and row.
#define QM_MATHS_CLASS(cls, base)                                              \
 public:                                                                       \
  using ClassBase = base;                                                      \
  cls(int typeId, CInstCustom* parent, const float* position);                 \
  static CInst* Create(int typeId, CInstCustom* parent, const float* position); \
  static const CMathsClassRow kClassRow;                                       \
                                                                               \
 private:

// The constructor and factory of a class that needs nothing more.
#define QM_MATHS_CLASS_CODE(cls)                                                         \
  cls::cls(int typeId, CInstCustom* parent, const float* position)                      \
      : ClassBase(kClassRow, typeId, parent, position) {}                                \
  CInst* cls::Create(int typeId, CInstCustom* parent, const float* position) {           \
    return new (std::nothrow) cls(typeId, parent, position);                             \
  }
// The factory alone, for a class that writes its own constructor.
#define QM_MATHS_CLASS_FACTORY(cls)                                                      \
  CInst* cls::Create(int typeId, CInstCustom* parent, const float* position) {           \
    return new (std::nothrow) cls(typeId, parent, position);                             \
  }
