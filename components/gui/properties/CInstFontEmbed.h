// The font embedding (type id 692): names font files that the schematic carries with
// it. The engine gathers the files of every such component, loads them into its font
// store and tells each one whether all its files loaded (output 0).
#pragma once
#include <vector>

#include "engine/CInst.h"
#include "engine/root/RootServiceFaces.h"

class CInstFontEmbed : public CInst, public IFontEmbedding {
 public:
  static constexpr const char* kClassName = "CInstFontEmbed";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstFontEmbed(int typeId, CInstCustom* parent, const float* position);
  ~CInstFontEmbed() override;

  CString GetName() override;
  CString GetDescription() override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  bool R2L_GetBoolean(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

  // IFontEmbedding: the file names of input 0; the engine's verdict.
  std::vector<CString> ReadFontPaths() override;
  void SetEmbedState(bool ok) override;

  bool GetState() const { return m_state; }

 private:
  void Send();

  bool m_state = false;
};
