/*
 * Supplies the conversion code that pins use for mixing and copies single stages of it into a code
 * buffer. Requests go through one program-wide pointer; while it is null, the built-in object
 * answers from the code cache.
 */
#include "engine/pins/StreamSnippets.h"

#include <atomic>
#include <memory>

#include "asm/CCompiledCode.h"
#include "asm/CodeBufferBound.h"
#include "asm/CodeCache.h"

namespace {

class CAsmSnippets : public IStreamSnippets {
 public:
  CCompiledCode* Load(int s, int t, int offset, int scratch) override {
    return GetConversionLoadCode(s, t, offset, scratch);
  }
  CCompiledCode* Merge(int s, int t, int offset, int scratch) override {
    return GetConversionMergeCode(s, t, offset, scratch);
  }
  CCompiledCode* Store(int type, int offset) override { return GetConversionStoreCode(type, offset); }
};

CAsmSnippets g_asmSnippets;
std::atomic<IStreamSnippets*> g_snippets{nullptr};

}  // namespace

void SetStreamSnippets(IStreamSnippets* snippets) { g_snippets.store(snippets); }

IStreamSnippets& GetStreamSnippets() {
  IStreamSnippets* s = g_snippets.load();
  // Testing a single loaded copy means a concurrent SetStreamSnippets cannot make it null between
  // check and use. The pointer is not owned here, so an installed source has to outlive its use.
  return s ? *s : g_asmSnippets;
}

int GetStreamValueClassOf(int type) { return GetStreamValueClass(type); }

void EmitSnippet(CCompiledCode* code, int stage, BYTE* buffer, int& position) {
  std::unique_ptr<CCompiledCode> owned(code);
  if (!owned) return;
  // Without a buffer the pass only measures; a bounded build's buffer is never
  // written past its end.
  AppendCodeStage(*owned, stage, buffer, position);
}
