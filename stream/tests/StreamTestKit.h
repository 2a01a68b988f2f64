// Test kit of the stream tests: small stream components built from given template
// texts, descriptors on unused ids, and an engine whose root module holds them.
#pragma once
#include <cstring>
#include <memory>
#include <vector>

#include "asm/CCompiledCode.h"
#include "engine/tests/EngineTestKit.h"
#include "stream/CInstStreamBase.h"

namespace qm::test {

// A stream component with a template of the test's own, cached under its key.
class TemplateStream : public CInstStreamBase {
 public:
  TemplateStream(uint16_t typeId, CInstCustom* parent, const float* at, const char* key, const char* text)
      : CInstStreamBase(typeId, parent, at) {
    if (!UseCachedCode(key)) CompileCode(key, text);
  }
};

// Adds a template component of the type (the descriptor gives its pins).
inline TemplateStream* AddTemplate(Bench& bench, int typeId, const char* key, const char* text) {
  const float at[2] = {0, 0};
  auto* inst = new TemplateStream((uint16_t)typeId, bench.module, at, key, text);
  bench.module->GetContents()->AddComponent(inst);
  return inst;
}

inline float LaneOf(const BYTE* block, int offset, int lane) {
  float f;
  std::memcpy(&f, block + offset + 4 * lane, 4);
  return f;
}

inline void SetLanes(BYTE* block, int offset, float value) {
  for (int i = 0; i < 4; ++i) std::memcpy(block + offset + 4 * i, &value, 4);
}

}  // namespace qm::test
