// The stream code component in the schematic archive: the current form, the form of
// older files (whose stored code is never used), the per-line flags of each version
// and the rewrite of code texts written before the stage renumbering.
#include <string>

#include "asm/Assembler.h"
#include "asm/CCompiledCode.h"
#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "dsp/DspTranslator.h"
#include "engine/root/CSynth.h"
#include "platform/archive.h"
#include "platform/sync.h"
#include "stream/CInstStreamCode.h"

namespace {

constexpr int kCurrentFormSince = 154;
constexpr int kCompatibilityUpTo = 138;
constexpr int kStageRewriteUpTo = 112;
constexpr const char* kCompatibilityLine = "# COMPATIBILITY_3_0_8 // remove this line and check for errors\r\n";

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return std::string();
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// The search goes on behind the inserted text, so a replacement that contains the searched text
// cannot loop. The searched text must not be empty, since an empty one matches everywhere.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.replace(at, what.size(), with);
    at += with.size();
  }
}

// Reads one stored code object; null and nothing kept when its form is damaged is
// left to the archive's own exception.
CCompiledCode* ReadCode(CArchive& ar, int version) {
  auto* code = new CCompiledCode();
  try {
    code->Load(ar, (short)version);
  } catch (...) {
    // The object is freed before the exception goes on, because no caller holds its pointer yet.
    delete code;
    throw;
  }
  return code;
}

}  // namespace

bool CInstStreamCode::UpgradeCodeText(CString& text, int version, bool dsp) {
  bool rewritten = false;
  std::string s = text.GetString();
  if (version <= kStageRewriteUpTo) {
    size_t at = 0;
    // Assembler text with "stage1;" or "stage 1 ;" becomes "stage2;", while "stage0;" stays as it
    // is. Each hit rewrites all places spelled the same way at once, and the scan then goes on
    // behind the new statement.
    while ((at = s.find("stage", at)) != std::string::npos) {
      size_t next = at + 5;
      if (!dsp) {
        const size_t semi = s.find(';', at);
        if (semi != std::string::npos && Trim(s.substr(at + 5, semi - at - 5)) == "1") {
          ReplaceAll(s, s.substr(at, semi - at + 1), "stage2;");
          rewritten = true;
          next = s.find(';', at) + 1;
        }
      } else {
        const size_t open = s.find('(', at);
        // Only white space may stand between the word and the parenthesis, so "stage ( 1 )"
        // becomes "stage(2)" but "stages(1)" is left alone.
        if (open != std::string::npos && Trim(s.substr(at, open - at)) == "stage") {
          const size_t close = s.find(')', open);
          if (close != std::string::npos && Trim(s.substr(open + 1, close - open - 1)) == "1") {
            ReplaceAll(s, s.substr(at, close - at + 1), "stage(2)");
            rewritten = true;
            next = s.find(')', at) + 1;
          }
        }
      }
      at = next;
    }
  }
  // This comes after the stage rewrite, so texts up to version 112 get both changes. The directive
  // alone does not make the result true.
  if (version <= kCompatibilityUpTo) s = kCompatibilityLine + s;
  text = CString(s.c_str());
  return rewritten;
}

void CInstStreamCode::ReadPinCounts(CArchive& ar) {
  BYTE inputs = 0, outputs = 0;
  ar >> inputs >> outputs;
  // The archive holds pin counts without types, so the pins start as CT_TEMPLATE; LoadData calls
  // FollowDeclarations once there is code.
  for (int i = 0; i < inputs; ++i) AddInput(CT_TEMPLATE, false);
  for (int j = 0; j < outputs; ++j) AddOutput(CT_TEMPLATE, false);
}

void CInstStreamCode::ReadEditorState(CArchive& ar, int version) {
  if (version >= 153) {
    int count = 0;
    ar >> count;
    m_state.lineFlags.clear();
    // Each entry takes 8 bytes: a count beyond what the archive holds is damaged.
    if (count < 0 || (ULONGLONG)count * 8 > ar.Remaining()) ar.ThrowException(CArchiveException::endOfFile);
    for (int n = 0; n < count; ++n) {
      int line = 0, flags = 0;
      ar >> line >> flags;
      m_state.lineFlags[line] = flags;
    }
  } else if (version >= 144) {
    int count = 0;
    ar >> count;
    if (count < 1) return;
    // An entry takes 4 bytes in this form. The product is computed in 64 bits, so a huge count
    // cannot overflow and slip past the test.
    if ((ULONGLONG)count * 4 > ar.Remaining()) ar.ThrowException(CArchiveException::endOfFile);
    m_state.lineFlags.clear();
    for (int line = 0; line < count; ++line) {
      int flags = 0;
      ar >> flags;
      if (flags != 0) m_state.lineFlags[line] = flags;
    }
  }
}

void CInstStreamCode::WriteEditorState(CArchive& ar) const {
  ar << (int)m_state.lineFlags.size();
  for (const auto& [line, flags] : m_state.lineFlags) ar << line << flags;
}

// The order of the fields must match the current form in LoadData, because nothing in the stream
// names them.
void CInstStreamCode::SaveData(CArchive& ar) {
  ar << m_width << m_height;
  // One output is left out of the count: three outputs store 2. The test for an empty list keeps 0
  // - 1 from being stored as 255.
  ar << (BYTE)m_inputs.size() << (BYTE)(m_outputs.empty() ? 0 : m_outputs.size() - 1);
  // LoadData skips the text and the line flags by the same test, so the two must change together.
  if (!IsPluginArchive()) {
    WriteArchiveString(ar, m_state.text);
    WriteEditorState(ar);
  }
  const int target = g_codeTarget.load();
  // Code for this build's own target is saved as it stands, behind a byte that tells whether there
  // is any. Another target needs a compile of its own, whose result is written and then dropped,
  // so m_code stays untouched.
  if (target == kBuildTarget) {
    ar << (BYTE)(m_code ? 1 : 0);
    if (m_code) m_code->Save(ar);
    return;
  }
  CCompiledCode* temporary = nullptr;
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    // The working text and the translation flag stay as they are for the own build.
    const CString work = m_workText;
    const int needs = m_needsTranslation;
    temporary = CompileText(target);
    m_workText = work;
    m_needsTranslation = needs;
  }
  ar << (BYTE)1;
  try {
    temporary->Save(ar);
  } catch (...) {
    delete temporary;
    throw;
  }
  delete temporary;
}

// The stored code objects are read and deleted only to move the archive on to the next field. With
// no m_code left, LoadData compiles from the text when there is an engine.
void CInstStreamCode::LoadOldFormat(CArchive& ar, int version) {
  BYTE present = 0;
  ar >> present;
  if (present) delete ReadCode(ar, version);
  if (!IsPluginArchive()) ReadArchiveString(ar, m_state.text);
  // The rewrite is the left operand, so it runs without an engine too; only the note in the load
  // state needs one.
  if (UpgradeCodeText(m_state.text, version, m_kind == 1) && m_engine) m_engine->GetLoadState().m_codeUpgraded = 1;
  float w = 0, h = 0;
  ar >> w >> h;
  Resize(CPointF{w + 4, h + 2});
  ReadPinCounts(ar);
  CString ignored;
  ReadArchiveString(ar, ignored);
  BYTE skipped = 0;
  ar >> skipped;
  if (version >= 86) {
    ar >> present;
    if (present) delete ReadCode(ar, version);
  }
  ReadEditorState(ar, version);
}

void CInstStreamCode::LoadData(CArchive& ar, int version) {
  m_isNew = false;
  delete m_code;
  m_code = nullptr;
  if (version >= kCurrentFormSince) {
    float w = 0, h = 0;
    ar >> w >> h;
    Resize(CPointF{w + 4, h + 2});
    ReadPinCounts(ar);
    if (!IsPluginArchive()) {
      ReadArchiveString(ar, m_state.text);
      ReadEditorState(ar, version);
    }
    BYTE count = 0;
    ar >> count;
    for (int n = 0; n < count; ++n) {
      CCompiledCode* code = ReadCode(ar, version);
      // The first code object for this build's target is kept, and only from a file that is not
      // older than the present format. The others must still be read in full to reach the end of
      // the list.
      if (!m_code && code->m_target == kBuildTarget && version >= GetFileFormatVersion()) {
        m_code = code;
      } else {
        delete code;
      }
    }
  } else {
    LoadOldFormat(ar, version);
  }
  // A plug-in archive carries no source, so the working text is empty. Assembler text is used
  // directly, whereas DSP text is marked for translation, which CompileText does first.
  if (IsPluginArchive()) {
    m_workText = CString("");
    m_needsTranslation = 0;
  } else if (m_kind == 0) {
    m_workText = m_state.text;
    m_needsTranslation = 0;
  } else if (m_engine) {
    m_workText = m_state.text;
    m_needsTranslation = 1;
  } else {
    m_workText = CString("");
    m_needsTranslation = 0;
  }
  m_bodyPrepared = false;
  if (!m_code && m_engine) {
    // No sound runs while a schematic loads, so this compile takes no engine mutex.
    m_code = CompileText(kBuildTarget);
    m_sendOnInit = true;
  } else {
    m_sendOnInit = false;
  }
  if (m_code) {
    if (m_code->m_error) SetCodeError();
    // Surplus pins stay, so the counts read from the file survive even if the code declares fewer.
    // The pins must follow the declarations before the inputs are bound by name.
    FollowDeclarations(false);
    BindInputsByName(m_code);
  }
}
