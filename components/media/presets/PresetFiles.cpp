#include "components/media/presets/PresetFiles.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/FolderTree.h"
#include "base/Paths.h"
#include "platform/byte_order.h"

namespace {

// The two headers: the chunk length is their last field, the chunk follows them.
constexpr size_t kProgramHeaderSize = 60;
constexpr size_t kBankHeaderSize = 160;
constexpr size_t kProgramNameSize = 28;
constexpr size_t kReservedSize = 128;
// The byte size field counts what follows it (the header less its first 8 bytes).
constexpr uint32_t kSizeBeyondField = 8;

size_t HeaderSize(bool programFile) { return programFile ? kProgramHeaderSize : kBankHeaderSize; }
const char* FxMagic(bool programFile) { return programFile ? "FPCh" : "FBCh"; }

void AppendTag(std::vector<BYTE>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// The file id as stored: the input extended with blanks to at least 4 characters,
// of which the first 4 are used.
CString FileIdOf(const CString& input) {
  CString id = input;
  while (id.GetLength() < 4) id += ' ';
  return id.Left(4);
}

// The whole file: header, then the chunk. `count` is the bank's program count; a
// program file carries its program's name, cut to 27 bytes and zero-filled.
std::vector<BYTE> BuildPresetFile(const std::vector<BYTE>& chunk, bool programFile, const CString& id, int version,
                                  int count, const CString& name) {
  const size_t header = HeaderSize(programFile);
  std::vector<BYTE> out;
  out.reserve(header + chunk.size());
  AppendTag(out, "CcnK");
  qm::AppendBe32(out, (uint32_t)(chunk.size() + header - kSizeBeyondField));
  AppendTag(out, FxMagic(programFile));
  qm::AppendBe32(out, 1);
  AppendTag(out, id.GetString());
  qm::AppendBe32(out, (uint32_t)version);
  if (programFile) {
    qm::AppendBe32(out, 1);
    BYTE field[kProgramNameSize] = {};
    std::memcpy(field, name.GetString(), std::min((size_t)name.GetLength(), kProgramNameSize - 1));
    out.insert(out.end(), field, field + kProgramNameSize);
  } else {
    qm::AppendBe32(out, (uint32_t)count);
    out.insert(out.end(), kReservedSize, 0);
  }
  qm::AppendBe32(out, (uint32_t)chunk.size());
  out.insert(out.end(), chunk.begin(), chunk.end());
  return out;
}

// Opens the file, checks its header and reads its chunk. The chunk length comes from
// the file: it must fit in what the file holds before anything is allocated for it.
bool ReadPresetFile(const CString& path, bool programFile, const CString& id, int lowest, int highest,
                    std::vector<BYTE>& chunk, int& version) {
  if (path.IsEmpty()) return false;
  CFile file;
  if (!file.Open(OsPathOf(path).c_str(), CFile::modeRead | CFile::typeBinary)) return false;
  try {
    const size_t size = HeaderSize(programFile);
    BYTE header[kBankHeaderSize];
    if (file.Read(header, (UINT)size) < size) return false;
    if (std::memcmp(header, "CcnK", 4) != 0 || std::memcmp(header + 8, FxMagic(programFile), 4) != 0) return false;
    if (qm::LoadBe32(header + 12) != 1) return false;
    if (std::memcmp(header + 16, id.GetString(), 4) != 0) return false;
    version = (int32_t)qm::LoadBe32(header + 20);
    if (version < lowest || version > highest) return false;
    const int32_t length = (int32_t)qm::LoadBe32(header + size - 4);
    const ULONGLONG fileSize = file.GetLength();
    if (length < 0 || fileSize < size || (ULONGLONG)length > fileSize - size) return false;
    chunk.resize((size_t)length);
    return file.Read(chunk.data(), (UINT)length) == (UINT)length;
  } catch (const CFileException&) {
    return false;
  }
}

}  // namespace

// ---- loading ----

CInst* CInstPresetLoad::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPresetLoad((uint16_t)typeId, parent, position);
}

int CInstPresetLoad::R2L_GetInt(int stamp, int out) {
  if (out == OUT_VERSION) return m_versionRead;
  if (out == OUT_BANK_PROGRAM) return m_bankProgram;
  return 0;
}

void CInstPresetLoad::L2R_TriggerId(int stamp, int in) {
  if (in != IN_LOAD) return;
  const CString path = ReadText(IN_PATH, stamp);
  const bool programFile = ReadBool(IN_PROGRAM_FILE, stamp);
  const CString id = FileIdOf(ReadText(IN_FILE_ID, stamp));
  int lowest, highest;
  ReadAcceptedRange(IN_LOWEST, IN_HIGHEST, stamp, lowest, highest);
  // The file is read before the engine mutex is taken, so that the audio thread never
  // waits for a disk; only the components' reading of the chunk needs the mutex.
  std::vector<BYTE> chunk;
  int fxVersion = 0;
  const bool fileOk = ReadPresetFile(path, programFile, id, lowest, highest, chunk, fxVersion);
  ReadAsProgramChange(
      [&](std::vector<CString>& names) {
        if (!fileOk) return false;
        CMemFile memory(chunk.data(), chunk.size());
        CArchive ar(&memory, CArchive::load);
        int version = fxVersion;
        try {
          int header;
          if (ReadChunkHeader(ar, header)) {
            // Unlike a host's chunk, a file of the plug-in's own version has no
            // exception here: the accepted range is the whole rule.
            if (header < lowest || header > highest) return false;
            version = header;
          }
        } catch (const CArchiveException&) {
          return false;
        }
        const int program = ReadPresetData(ar, names, programFile);
        if (program < 0) return false;
        m_versionRead = version;
        if (!programFile) m_bankProgram = program;
        return true;
      },
      [&](int stamp) {
        FireOutput(OUT_VERSION, stamp);
        FireOutput(OUT_BANK_PROGRAM, stamp);
      });
}

// ---- saving ----

CInst* CInstPresetSave::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPresetSave((uint16_t)typeId, parent, position);
}

void CInstPresetSave::L2R_TriggerId(int stamp, int in) {
  if (in != IN_SAVE) return;
  const CString path = ReadText(IN_PATH, stamp);
  std::vector<CString> names = SplitProgramNames(ReadText(IN_NAMES, stamp));
  const bool programFile = ReadBool(IN_PROGRAM_FILE, stamp);
  const CString id = FileIdOf(ReadText(IN_FILE_ID, stamp));
  const int version = std::max(ReadInt(IN_VERSION, stamp), 0);
  const bool saved = SaveFile(path, names, programFile, id, version);
  FireOutput(saved ? OUT_SAVED : OUT_FAILED, NextStamp());
}

bool CInstPresetSave::SaveFile(const CString& path, std::vector<CString>& names, bool programFile, const CString& id,
                               int version) {
  // The file is built whole before it is opened, so that a file that cannot be
  // built leaves an existing one as it was.
  std::vector<BYTE> bytes;
  try {
    CMemFile memory;
    int count;
    {
      CArchive ar(&memory, CArchive::store);
      WriteChunkHeader(ar, version);
      count = WritePresetData(ar, names, programFile, false);
    }
    bytes = BuildPresetFile(memory.Data(), programFile, id, version, count, names.empty() ? CString() : names[0]);
  } catch (const CArchiveException&) {
    return false;
  }
  if (path.IsEmpty()) return false;
  const CString folder = GetFolderPart(path);
  if (!folder.IsEmpty()) CreateFolderPath(folder);
  CFile file;
  if (!file.Open(OsPathOf(path).c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) return false;
  try {
    file.Write(bytes.data(), (UINT)bytes.size());
  } catch (const CFileException&) {
    return false;
  }
  return true;
}
