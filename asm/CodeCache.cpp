/*
 * Assembles code texts on first use and keeps the results in one process-wide map behind one lock.
 * Snippets and conversions are cached under their own text, so a snippet number only selects a
 * text and the text finds the object. Conversion requests turn two connector types into value
 * classes, compute a snippet number from them, and bind the operands in a fresh clone, which
 * leaves the cached object unbound for the next caller.
 */
#include "asm/CodeCache.h"

#include <memory>
#include <mutex>
#include <vector>

#include "asm/Assembler.h"
#include "asm/CodeUsers.h"

namespace {

struct Cache {
  // Recursive because CopyCachedCode and GetSnippetCode hold it while they call functions that
  // lock it again. Holding it across lookup and compile keeps two threads from assembling the same
  // text twice.
  std::recursive_mutex mutex;
  std::map<CString, CCompiledCode*> map;
  // Objects replaced under an existing key: a caller may still hold one.
  std::vector<CCompiledCode*> replaced;
  ~Cache() {
    for (auto& e : map) delete e.second;
    for (CCompiledCode* c : replaced) delete c;
  }
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

// The conversion texts. "io" is the value (or the input's slot) and "tmp" a 32-byte
// scratch block, both named operands in the data block counted in 4-byte steps.
const char* ConversionText(int n) {
  // Loads are 10 + 3 * source class + target class, merges the same from 20, stores 30 + class.
  // Floats and booleans travel in xmm0, four lanes; doubles take xmm0 for lanes 0 and 1 and xmm1
  // for lanes 2 and 3.
  switch (n) {
    case 10:
    case 18: return "movaps xmm0,io;";
    case 11:
      return "fld io[0];dfstp tmp[0];fld io[1];dfstp tmp[2];fld io[2];dfstp tmp[4];fld io[3];dfstp tmp[6];"
             "movapd xmm0,tmp[0];movapd xmm1,tmp[4];";
    // Predicate 4 is "not equal", so a nonzero lane becomes all ones; a NaN lane counts as true as
    // well.
    case 12: return "xorps xmm0,xmm0; cmpps xmm0,io,4;";
    case 13:
      return "dfld io[0];fstp tmp[0];dfld io[2];fstp tmp[1];dfld io[4];fstp tmp[2];dfld io[6];fstp tmp[3];"
             "movaps xmm0,tmp[0];";
    case 14: return "movapd xmm0,io[0];movapd xmm1,io[4];";
    case 15:
      // Shuffle 136 (binary 10001000) picks dwords 0 and 2 of each register, which are the low
      // halves of the four 64-bit masks.
      return "xorpd xmm0,xmm0; xorpd xmm1,xmm1;cmppd xmm0,io[0],4; cmppd xmm1,io[4],4;shufps xmm0,xmm1,136;";
    // ANDing the mask with 1.0 turns true into 1.0 and false into 0.0. The last store pops,
    // leaving the x87 stack as it was.
    case 16: return "fld1;fst tmp[0];fst tmp[1];fst tmp[2];fstp tmp[3];xorps xmm0,xmm0;cmpps xmm0,io,4;andps xmm0,tmp;";
    case 17:
      // A boolean value has four 32-bit lanes: compare them as such and widen each
      // mask to 64 bits (comparing the lanes as doubles read pairs of lanes and 16
      // bytes past the value).
      return "fld1;dfst tmp[0];dfstp tmp[2];xorps xmm0,xmm0;cmpps xmm0,io,4;movaps xmm1,xmm0;"
             "unpcklps xmm0,xmm0;unpckhps xmm1,xmm1;andpd xmm0,tmp;andpd xmm1,tmp;";
    case 20: return "addps xmm0,io;";
    case 21:
      return "fld io[0];dfstp tmp[0];fld io[1];dfstp tmp[2];fld io[2];dfstp tmp[4];fld io[3];dfstp tmp[6];"
             "addpd xmm0,tmp[0];addpd xmm1,tmp[4];";
    // Merges add to what xmm0 (and xmm1 for doubles) already holds, so the mask is built in a
    // register outside the running value.
    case 22: return "xorps xmm1,xmm1; cmpps xmm1,io,4;orps xmm0,xmm1;";
    case 23:
      return "dfld io[0];fstp tmp[0];dfld io[2];fstp tmp[1];dfld io[4];fstp tmp[2];dfld io[6];fstp tmp[3];"
             "addps xmm0,tmp[0];";
    case 24: return "addpd xmm0,io[0];addpd xmm1,io[4];";
    case 25:
      return "xorpd xmm1,xmm1; xorpd xmm2,xmm2;cmppd xmm1,io[0],4; cmppd xmm2,io[4],4;shufps xmm1,xmm2,136;"
             "orps xmm0,xmm1;";
    case 26:
      return "fld1;fst tmp[0];fst tmp[1];fst tmp[2];fstp tmp[3];xorps xmm1,xmm1;cmpps xmm1,io,4;andps xmm1,tmp;"
             "addps xmm0,xmm1;";
    case 27:
      return "fld1;dfst tmp[0];dfstp tmp[2];xorps xmm2,xmm2;cmpps xmm2,io,4;movaps xmm3,xmm2;"
             "unpcklps xmm2,xmm2;unpckhps xmm3,xmm3;andpd xmm2,tmp;andpd xmm3,tmp;addpd xmm0,xmm2;addpd xmm1,xmm3;";
    case 28: return "orps xmm0,io;";
    case 30:
    case 32: return "movaps io,xmm0;";
    case 31: return "movapd io[0],xmm0;movapd io[4],xmm1;";
    default: return nullptr;
  }
}

// Folds the current value into a minimum and maximum and appends it to a 256-entry ring. The float
// path overwrites eax, xmm0, xmm2 and xmm4, the double path eax and xmm0 to xmm5.
CString TraceText() {
  CString s;
  s.AppendFormat("cmp [rbp+%d],1;", kTraceIsDouble);
  s += "je doubleprecission;";
  s.AppendFormat("mov eax,[rbp+%d];", kTraceValueOffset);
  s += "movaps xmm0,[rbp+rax];movaps xmm2,xmm0;movaps xmm4,xmm0;";
  s.AppendFormat("mov eax,[rbp+%d];", kTraceRingIndex);
  // A negative ring index means nothing is recorded yet: the first value skips the compare and
  // becomes both minimum and maximum, so stale header contents never take part.
  s += "cmp eax,0;jl bypassfirst1;";
  s.AppendFormat("minps xmm2,[rbp+%d];", kTraceMinimum);
  s.AppendFormat("maxps xmm4,[rbp+%d];", kTraceMaximum);
  s += "bypassfirst1:";
  s.AppendFormat("movaps [rbp+%d],xmm2;", kTraceMinimum);
  s.AppendFormat("movaps [rbp+%d],xmm4;", kTraceMaximum);
  s += "inc eax;";
  // Wraps the ring: index 255 becomes 256 and then 0, and a starting -1 becomes 0.
  s.AppendFormat("and eax,%d;", 255);
  s.AppendFormat("mov [rbp+%d],eax;", kTraceRingIndex);
  s += "shl eax,4;";
  s.AppendFormat("movaps [rbp+rax+%d],xmm0;", kTraceRing);
  s += "jmp done;doubleprecission:";
  s.AppendFormat("mov eax,[rbp+%d];", kTraceValueOffset);
  s += "movapd xmm0,[rbp+rax];movapd xmm1,[rbp+rax+16];movapd xmm2,xmm0;movapd xmm3,xmm1;movapd xmm4,xmm0;"
       "movapd xmm5,xmm1;";
  s.AppendFormat("mov eax,[rbp+%d];", kTraceRingIndex);
  s += "cmp eax,0;jl bypassfirst2;";
  s.AppendFormat("minpd xmm2,[rbp+%d];", kTraceMinimum);
  s.AppendFormat("minpd xmm3,[rbp+%d];", kTraceMinimum + 16);
  s.AppendFormat("maxpd xmm4,[rbp+%d];", kTraceMaximum);
  s.AppendFormat("maxpd xmm5,[rbp+%d];", kTraceMaximum + 16);
  s += "bypassfirst2:";
  s.AppendFormat("movapd [rbp+%d],xmm2;", kTraceMinimum);
  s.AppendFormat("movapd [rbp+%d],xmm3;", kTraceMinimum + 16);
  s.AppendFormat("movapd [rbp+%d],xmm4;", kTraceMaximum);
  s.AppendFormat("movapd [rbp+%d],xmm5;", kTraceMaximum + 16);
  s += "inc eax;";
  s.AppendFormat("and eax,%d;", 255);
  s.AppendFormat("mov [rbp+%d],eax;", kTraceRingIndex);
  // Double entries take 32 bytes, so 256 of them fill 8192 bytes, from 4672 up to 12864.
  s += "shl eax,5;";
  s.AppendFormat("movapd [rbp+rax+%d],xmm0;", kTraceRing);
  s.AppendFormat("movapd [rbp+rax+%d],xmm1;", kTraceRing + 16);
  s += "done:";
  return s;
}

}  // namespace

std::map<CString, CCompiledCode*>& GetCodeCache() { return TheCache().map; }

CCompiledCode* LookupCompiledCode(const CString& key, bool clone) {
  Cache& c = TheCache();
  std::lock_guard<std::recursive_mutex> lock(c.mutex);
  auto it = c.map.find(key);
  if (it == c.map.end() || !it->second) return nullptr;
  return clone ? it->second->Clone() : it->second;
}

CCompiledCode* CompileAndCacheCode(const CString& key, const CString& codeText) {
  Cache& c = TheCache();
  std::lock_guard<std::recursive_mutex> lock(c.mutex);
  // Compiled before the slot is touched, so an exception from the assembler leaves the map as it
  // was.
  CCompiledCode* code = CompileAssembler(codeText, kBuildTarget);
  CCompiledCode*& slot = c.map[key];
  if (slot) c.replaced.push_back(slot);
  slot = code;
  return code;
}

int CopyCachedCode(const CString& codeText, BYTE* destination, int stage) {
  if (stage < 0 || stage > 3) return 0;
  Cache& c = TheCache();
  std::lock_guard<std::recursive_mutex> lock(c.mutex);
  CCompiledCode* code = LookupCompiledCode(codeText, false);
  if (!code) code = CompileAndCacheCode(codeText, codeText);
  return code->CopyStage(destination, (unsigned)stage);
}

CString GetSnippetText(int n) {
  switch (n) {
    // Every [rbp+...] operand of the other snippets relies on rbp taking the data-block address
    // from rdx here. The movaps saves need that block aligned to 16 bytes.
    case kSnippetPrologue:
      if (kBuildTarget == kTargetX64)
        // That platform's convention preserves xmm6 and xmm7 across calls.
        return FormatString("push rbp;mov rbp,rdx;movaps [rbp+%d],xmm6;movaps [rbp+%d],xmm7;", kXmm6Save, kXmm7Save);
      return "push rbp;mov rbp,rdx;";
    // The xmm registers are restored before rbp is popped, because their slots are addressed
    // through it.
    case kSnippetEpilogue:
      if (kBuildTarget == kTargetX64)
        return FormatString("movaps xmm7,[rbp+%d];movaps xmm6,[rbp+%d];pop rbp;ret;", kXmm7Save, kXmm6Save);
      return "pop rbp;ret;";
    // Leaves rcx pushed: the code that follows has to pop it before the epilogue pops rbp.
    case kSnippetPolySample: return FormatString("push rcx;mov eax,[rbp+%d];sub ecx,eax;", kSamplePosOffset);
    case kSnippetTrace: return TraceText();
    default: {
      const char* t = ConversionText(n);
      return t ? CString(t) : CString();
    }
  }
}

CCompiledCode* GetSnippetCode(int n, bool clone) {
  const CString text = GetSnippetText(n);
  if (text.IsEmpty()) return nullptr;
  Cache& c = TheCache();
  std::lock_guard<std::recursive_mutex> lock(c.mutex);
  // Numbers with equal text, such as 10 and 18 or 30 and 32, share one cached object.
  CCompiledCode* code = LookupCompiledCode(text, false);
  if (!code) code = CompileAndCacheCode(text, text);
  return clone ? code->Clone() : code;
}

int CopySnippetCode(int n, BYTE* destination, int stage) {
  if (stage < 0 || stage > 3) return 0;
  CCompiledCode* code = GetSnippetCode(n, false);
  return code ? code->CopyStage(destination, (unsigned)stage) : 0;
}

int GetStreamValueClass(int connectorType) {
  switch (connectorType) {
    // The double stream class: stream, poly, mono and mono-4 doubles.
    case CT_STREAMDOUBLE:
    case CT_POLYDOUBLE:
    case CT_MONODOUBLE:
    case 48: return 1;
    // The boolean stream class: poly, mono and stream booleans.
    case CT_POLYBOOLEAN:
    case 31:
    case CT_STREAMBOOLEAN: return 2;
    default: return 0;
  }
}

namespace {

CCompiledCode* Conversion(int n, const char* what, int io, int tmp, bool classesDiffer) {
  // The unique_ptr frees the clone if a check below throws.
  std::unique_ptr<CCompiledCode> code(GetSnippetCode(n, true));
  if (!code) throw FormatString("Missing type conversion %s code %d", what, n);
  code->BindVariable("io", (uint32_t)io);
  if (classesDiffer) {
    if (tmp < 0) throw "Unexpected stream type difference";
    code->BindVariable("tmp", (uint32_t)tmp);
  }
  return code.release();
}

}  // namespace

CCompiledCode* GetConversionLoadCode(int sourceType, int targetType, int io, int tmp) {
  const int s = GetStreamValueClass(sourceType), t = GetStreamValueClass(targetType);
  // A double source and a boolean target give 10 + 3 * 1 + 2 = 15.
  return Conversion(kSnippetLoad + 3 * s + t, "load", io, tmp, s != t);
}

CCompiledCode* GetConversionMergeCode(int sourceType, int targetType, int io, int tmp) {
  const int s = GetStreamValueClass(sourceType), t = GetStreamValueClass(targetType);
  return Conversion(kSnippetMerge + 3 * s + t, "merge", io, tmp, s != t);
}

CCompiledCode* GetConversionStoreCode(int type, int io) {
  return Conversion(kSnippetStore + GetStreamValueClass(type), "store", io, -1, false);
}
