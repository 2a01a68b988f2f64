// What the engine root keeps for its small services: the module synchronisation ids
// it hands out, the teaching goals and their progress display, the font-embedding
// components, and each module's export settings. User-interface thread only.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/root/RootServiceFaces.h"

class CInstCustom;

class CRootServices {
 public:
  CRootServices() = default;
  CRootServices(const CRootServices&) = delete;
  CRootServices& operator=(const CRootServices&) = delete;

  static constexpr int16_t kLastSyncId = 32766;

  int16_t m_nextSyncId = 1;
  bool m_syncIdsWrapped = false;  // set for good once the ids have run out once
  IGoalProgress* m_goalProgress = nullptr;
  std::vector<ITeachingGoal*> m_teachingGoals;
  std::vector<IFontEmbedding*> m_fontEmbeds;
  IApplicationHost* m_applicationHost = nullptr;  // owned by the stand-alone host
  std::map<const CInstCustom*, std::unique_ptr<CExportSettings>> m_exeExportSettings;
  std::map<const CInstCustom*, std::unique_ptr<CExportSettings>> m_vstExportSettings;
};
