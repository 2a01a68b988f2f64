#include "asm/Assembler.h"

#include <mutex>

#include "asm/detail/CAsmCompiler.h"

namespace {
// The compiler's state is one process-wide record: compiles take turns.
std::mutex g_compileMutex;
qm::assembler::detail::CAsmCompiler& Compiler() {
  static qm::assembler::detail::CAsmCompiler compiler;
  return compiler;
}
}  // namespace

CCompiledCode* CompileAssembler(const CString& text, int target) {
  auto* code = new CCompiledCode();
  std::lock_guard<std::mutex> lock(g_compileMutex);
  code->m_target = target;
  if (!Compiler().Compile(code, text)) {
    code->Clear();
    code->m_error = 1;
  }
  return code;
}
