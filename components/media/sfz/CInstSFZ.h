// SFZ instrument (CInstSFZ 489): on a trigger, reads an SFZ file's groups and regions
// and offers one array per opcode on its bus output, one element per region in file
// order, for sample players built in the schematic. Sample paths are resolved against
// the SFZ file's folder; a WAV sample's first "smpl" loop fills in the loop fields.
// Nothing of the file is stored with the schematic.
#pragma once
#include <vector>

#include "engine/CInst.h"

// One group or region: the fields of data/sfz_fields.def and the sample path.
struct SfzRegion {
  enum FloatField {
#define SFZ_FLOAT(member, value, bus) k_##member,
#define SFZ_INT(member, value, bus)
#define SFZ_NOTE(member, value, bus)
#include "components/media/sfz/data/sfz_fields.def"
#undef SFZ_FLOAT
#undef SFZ_INT
#undef SFZ_NOTE
    kFloatFields
  };
  enum IntField {
#define SFZ_FLOAT(member, value, bus)
#define SFZ_INT(member, value, bus) k_##member,
#define SFZ_NOTE(member, value, bus) k_##member,
#include "components/media/sfz/data/sfz_fields.def"
#undef SFZ_FLOAT
#undef SFZ_INT
#undef SFZ_NOTE
    kIntFields
  };

  SfzRegion();

  int m_empty = 1;  // cleared by the first opcode of the table given to the record
  float m_floats[kFloatFields];
  int m_ints[kIntFields];
  CString m_sample;
};

// A note number, or a note name such as "c4" (60), "C#4" or "db4" (61).
int NoteNameToNumber(const CString& value);

struct SfzLoop {
  int type = 0;
  int start = 0;
  int end = 0;  // one past the loop's last sample
};
// The first loop of the last "smpl" chunk with loops in a RIFF WAVE file.
bool ReadWaveLoop(const CString& path, SfzLoop& loop);

class CInstSFZ : public CInst {
 public:
  static constexpr const char* kClassName = "CInstSFZ";
  // Load status on output 0.
  enum Status { kLoaded = 0, kNotOpened = 1, kNoWaveSample = 2 };

  CInstSFZ(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void L2R_TriggerId(int stamp, int in) override;
  int R2L_GetInt(int stamp, int out) override;
  FloatArrayRef R2L_BusGetFloatArray(const CString& name, int stamp, int out) override;
  IntArrayRef R2L_BusGetIntArray(const CString& name, int stamp, int out) override;
  StringArrayRef R2L_BusGetStringArray(const CString& name, int stamp, int out) override;

  int GetStatus() const { return m_status; }
  // Reads m_sfzPath (folder in m_sfzFolder) into the arrays.
  void LoadSfz(const CString& path);

 private:
  class CTokenWalk;
  void ResetSfz();
  bool ParseSection(CTokenWalk& walk, SfzRegion& record);
  bool ParseOpcode(const CString& token, CTokenWalk& walk, SfzRegion& record);
  void SetOpcode(const CString& key, const CString& value, SfzRegion& record);
  CString ResolveSample(const CString& value) const;
  void BuildArrays();

  CString m_sfzPath;
  int m_status = kLoaded;
  CString m_sfzFolder;  // drive and folder of m_sfzPath, with a trailing backslash
  SfzRegion m_group;
  std::vector<SfzRegion> m_regions;
  std::vector<float> m_floatArrays[SfzRegion::kFloatFields];
  std::vector<int> m_intArrays[SfzRegion::kIntFields];
  std::vector<CString> m_samples;
};
