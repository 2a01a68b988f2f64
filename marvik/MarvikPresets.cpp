// How the plug-in reaches the preset manager named by its schematic's preset path.
#include "components/media/presets/CInstPresetManager.h"
#include "marvik/CMarvikPlugin.h"

namespace {

// Adapts a preset manager to the interface the plug-in uses. It holds a plain pointer and never
// deletes it, so the manager must outlive this object.
class CMarvikPresets : public IMarvikPresets {
 public:
  explicit CMarvikPresets(CInstPresetManager* manager) : m_manager(manager) {}

  void BuildParameterTable() override { m_manager->BuildParameterTable(); }
  int GetProgramCount() override { return m_manager->GetProgramCount(); }
  int GetCurrentProgram() override { return m_manager->GetCurrentProgram(); }
  CString GetProgramName(int program) override { return m_manager->GetProgramName(program); }
  void SelectProgram(int program) override { m_manager->SelectProgram(program, true, false); }
  int GetParameterCount() override { return m_manager->GetParameterCount(); }
  CString GetParameterName(int index) override { return m_manager->GetParameterName(index); }
  CString GetParameterUnits(int index) override { return m_manager->GetParameterUnits(index); }
  int GetParameterKind(int index) override { return m_manager->GetParameterKind(index); }
  float GetParameterValue(int index) override { return m_manager->GetParameterValue(index); }
  CString GetParameterDisplayFor(int index, float value) override {
    return m_manager->GetParameterDisplayFor(index, value);
  }
  void SetParameterValue(int index, float value) override { m_manager->SetParameterValue(index, value); }
  std::vector<BYTE> GetChunk() override {
    const BYTE* data = nullptr;
    const int length = m_manager->GetChunk(data, false);
    // The bytes are copied into a vector the caller owns. A length of zero or less, or a pointer
    // left null, gives the empty vector that means nothing to store.
    return length > 0 && data ? std::vector<BYTE>(data, data + length) : std::vector<BYTE>();
  }
  bool SetChunk(const BYTE* bytes, int length) override {
    // The sign is tested before the cast, because -1 as a size_t would be a huge length; a
    // negative length is refused without reaching the manager.
    return length >= 0 && m_manager->SetChunk(bytes, (size_t)length, false);
  }

 private:
  CInstPresetManager* m_manager;
};

}  // namespace

std::unique_ptr<IMarvikPresets> MakeMarvikPresets(CInst* presetManager) {
  // The cast checks the component's type at run time and yields null for a null argument or
  // another kind of component, so callers must expect a null result.
  auto* manager = dynamic_cast<CInstPresetManager*>(presetManager);
  if (!manager) return nullptr;
  return std::make_unique<CMarvikPresets>(manager);
}
