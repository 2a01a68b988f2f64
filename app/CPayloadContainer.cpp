#include "app/CPayloadContainer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/FolderTree.h"
#include "base/Paths.h"
#include "base/TextHelpers.h"

namespace {

constexpr char kTrailerMagic[4] = {'V', 'R', 'Q', 'X'};
constexpr ULONGLONG kTrailerSize = 8;    // entry count + magic
constexpr ULONGLONG kRecordFixedSize = 20;  // kind, offset, size, name length, role

// Rotation of each byte by its position in the entry modulo 4. Stored payloads
// depend on these four amounts: never change them.
constexpr int kRotateByte0 = 3;
constexpr int kRotateByte1 = 5;
constexpr int kRotateByte2 = 1;
constexpr int kRotateByte3 = 6;
constexpr int kRotations[4] = {kRotateByte0, kRotateByte1, kRotateByte2, kRotateByte3};

[[noreturn]] void ThrowCorrupted() { throw std::runtime_error("File corrupted!"); }

int32_t ReadInt32At(CFile& file, ULONGLONG position) {
  int32_t v = 0;
  file.Seek((LONGLONG)position, CFile::begin);
  if (file.Read(&v, 4) != 4) ThrowCorrupted();
  return v;
}

void WriteInt32(CFile& file, int32_t v) { file.Write(&v, 4); }

bool FitsIn32(ULONGLONG v) { return v <= 0xFFFFFFFFull; }

}  // namespace

void ScramblePayloadBytes(BYTE* buffer, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    int r = kRotations[i & 3];
    buffer[i] = (BYTE)((buffer[i] << r) | (buffer[i] >> (8 - r)));
  }
}

void UnscramblePayloadBytes(BYTE* buffer, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    int r = kRotations[i & 3];
    buffer[i] = (BYTE)((buffer[i] >> r) | (buffer[i] << (8 - r)));
  }
}

bool IsSafePayloadEntryName(const CString& name) {
  const std::string& s = name.str();
  if (s.empty() || s.find('\0') != std::string::npos) return false;
  if (s[0] == '\\' || s[0] == '/') return false;
  if (s.size() >= 2 && s[1] == ':') return false;  // a drive letter, or a stream name
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find_first_of("\\/", start);
    if (end == std::string::npos) end = s.size();
    if (s.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

CPayloadEntry::CPayloadEntry(CPayloadEntry&& o) noexcept
    : m_name(std::move(o.m_name)), m_role(o.m_role), m_file(o.m_file), m_path(std::move(o.m_path)), m_offset(o.m_offset),
      m_size(o.m_size), m_ownsFile(o.m_ownsFile), m_kind(o.m_kind) {
  o.m_file = nullptr;
  o.m_ownsFile = 0;
}

CPayloadEntry& CPayloadEntry::operator=(CPayloadEntry&& o) noexcept {
  if (this != &o) {
    if (m_ownsFile) delete m_file;
    m_name = std::move(o.m_name);
    m_role = o.m_role;
    m_file = o.m_file;
    m_path = std::move(o.m_path);
    m_offset = o.m_offset;
    m_size = o.m_size;
    m_ownsFile = o.m_ownsFile;
    m_kind = o.m_kind;
    o.m_file = nullptr;
    o.m_ownsFile = 0;
  }
  return *this;
}

CPayloadEntry::~CPayloadEntry() {
  if (m_ownsFile && m_file) {
    m_file->Close();
    delete m_file;
  }
}

CPayloadContainer::CPayloadContainer() = default;

CPayloadContainer::CPayloadContainer(const CString& sourcePath, const CString& tempFolder)
    : m_sourcePath(sourcePath), m_tempFolder(tempFolder) {}

CPayloadContainer::~CPayloadContainer() = default;

// ---- reading ----

int CPayloadContainer::ReadEntryCount(CFile& file) {
  ULONGLONG length = file.GetLength();
  if (length < kTrailerSize) return 0;
  char magic[4];
  file.Seek((LONGLONG)(length - 4), CFile::begin);
  if (file.Read(magic, 4) != 4 || std::memcmp(magic, kTrailerMagic, 4) != 0) return 0;
  return ReadInt32At(file, length - 8);
}

bool CPayloadContainer::ReadEntryTable(CFile& file, std::vector<CPayloadEntry>& entries) {
  int count = ReadEntryCount(file);
  if (count < 1) return false;
  const ULONGLONG length = file.GetLength();
  // Every record takes at least its fixed part, so the count is bounded by the
  // file before anything is reserved for it.
  if ((ULONGLONG)count > (length - kTrailerSize) / kRecordFixedSize) ThrowCorrupted();
  entries.clear();
  entries.reserve((size_t)count);

  ULONGLONG d = kTrailerSize;  // distance of the current record's end from the end of the file
  for (int i = 0; i < count; ++i) {
    if (length - d < kRecordFixedSize) ThrowCorrupted();
    CPayloadEntry e;
    e.m_role = ReadInt32At(file, length - d - 4);
    int32_t nameLength = ReadInt32At(file, length - d - 8);
    if (nameLength < 0 || (ULONGLONG)nameLength > length - d - kRecordFixedSize) ThrowCorrupted();
    ULONGLONG L = (ULONGLONG)nameLength;
    if (L) {
      file.Seek((LONGLONG)(length - d - 8 - L), CFile::begin);
      char* p = e.m_name.GetBufferSetLength((int)L);
      if (file.Read(p, (UINT)L) != L) ThrowCorrupted();
    }
    e.m_size = (DWORD)ReadInt32At(file, length - d - 12 - L);
    e.m_offset = (DWORD)ReadInt32At(file, length - d - 16 - L);
    e.m_kind = ReadInt32At(file, length - d - 20 - L);
    entries.push_back(std::move(e));
    d += kRecordFixedSize + L;
  }

  // The data of every entry lies before the table; a file entry must land inside
  // the target folder. Checked for all entries before any is loaded, so a bad
  // payload leaves nothing behind.
  const ULONGLONG tableStart = length - d;
  std::vector<std::pair<ULONGLONG, ULONGLONG>> spans;  // offset and end of every entry with data
  spans.reserve(entries.size());
  for (const CPayloadEntry& e : entries) {
    if ((ULONGLONG)e.m_offset + e.m_size > tableStart) ThrowCorrupted();
    bool isFile = e.m_kind != PAYLOAD_KIND_MEMORY && e.m_kind != PAYLOAD_KIND_MODULE;
    if (isFile && !IsSafePayloadEntryName(e.m_name)) ThrowCorrupted();
    if (e.m_size) spans.emplace_back(e.m_offset, (ULONGLONG)e.m_offset + e.m_size);
  }
  // The writer lays the entries end to end, so their data never overlaps and their
  // sizes together never exceed the data area. Records that share data would let a
  // small file cost memory, disk or mappings many times its size.
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].second) ThrowCorrupted();
  return true;
}

UINT CPayloadContainer::ReadUnscrambled(CFile& file, BYTE* buffer, UINT count) {
  UINT n = file.Read(buffer, count);
  UnscramblePayloadBytes(buffer, n);
  return n;
}

void CPayloadContainer::LoadEntry(CFile& file, const CPayloadEntry& entry, const CString& targetFolder) {
  if (entry.m_size == 0) {
    // Nothing to read: a block or file is dropped, a module image cannot load.
    if (entry.m_kind == PAYLOAD_KIND_MODULE) m_modules.push_back(CPayloadModule{entry.m_name, entry.m_role, nullptr});
    return;
  }
  file.Seek(entry.m_offset, CFile::begin);
  std::vector<BYTE> bytes(entry.m_size);
  if (entry.m_kind == PAYLOAD_KIND_MEMORY) {
    UINT n = ReadUnscrambled(file, bytes.data(), entry.m_size);
    if (n == 0) return;
    bytes.resize(n);
    m_blocks.push_back(CPayloadBlock{entry.m_name, entry.m_role, std::move(bytes)});
  } else if (entry.m_kind == PAYLOAD_KIND_MODULE) {
    UINT n = file.Read(bytes.data(), entry.m_size);
    HMEMORYMODULE handle = n ? LoadDllFromMemory(bytes.data(), n) : nullptr;
    m_modules.push_back(CPayloadModule{entry.m_name, entry.m_role, handle});
  } else {
    UINT n = ReadUnscrambled(file, bytes.data(), entry.m_size);
    if (n == 0) return;
    CString path = AddTrailingBackslash(targetFolder) + entry.m_name;
    CreateFolderPath(GetFolderPart(path));
    CFile out;
    if (!out.Open(OsPathOf(path).c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) return;
    out.Write(bytes.data(), n);
    out.Close();
  }
}

// Paths are texts in the system's 8-bit code page; files open under their UTF-8 names.
bool CPayloadContainer::Read(const CString& path, const CString& targetFolder) {
  CFile file;
  if (!file.Open(OsPathOf(path).c_str(), CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary))
    return false;
  std::vector<CPayloadEntry> entries;
  if (!ReadEntryTable(file, entries)) return false;
  for (const CPayloadEntry& e : entries) LoadEntry(file, e, targetFolder);
  file.Close();
  return true;
}

// ---- writing ----

bool CPayloadContainer::AddFileEntry(const CString& name, int role, int kind, const CString& path) {
  CFile probe;
  if (!probe.Open(OsPathOf(path).c_str(), CFile::modeRead | CFile::typeBinary)) return false;
  probe.Close();
  CPayloadEntry e;
  e.m_name = name;
  e.m_role = role;
  e.m_kind = kind;
  e.m_path = path;
  m_queue.push_back(std::move(e));
  return true;
}

bool CPayloadContainer::AddMemoryEntry(const CString& name, int role, int kind, CMemFile* file) {
  if (!file) return false;
  CPayloadEntry e;
  e.m_name = name;
  e.m_role = role;
  e.m_kind = kind;
  e.m_file = file;
  m_queue.push_back(std::move(e));
  return true;
}

void CPayloadContainer::WriteScrambled(CFile& file, BYTE* buffer, UINT count) {
  ScramblePayloadBytes(buffer, count);
  file.Write(buffer, count);
}

int CPayloadContainer::WriteEntries(CFile& output) {
  try {
    for (CPayloadEntry& e : m_queue) {
      // A file entry's file is open only while its bytes are copied.
      CFile own;
      CFile* source = e.m_file;
      if (!source) {
        if (!own.Open(OsPathOf(e.m_path).c_str(), CFile::modeRead | CFile::typeBinary)) return 3;
        source = &own;
      }
      source->SeekToBegin();
      ULONGLONG offset = output.GetPosition();
      ULONGLONG size = source->GetLength();
      // Offsets and sizes are stored in 32 bits; a payload past 4 GiB could not be
      // read back, so it is refused rather than written wrapped.
      if (!FitsIn32(size) || !FitsIn32(offset + size)) return 3;
      e.m_offset = (DWORD)offset;
      e.m_size = (DWORD)size;
      if (e.m_size == 0) continue;
      std::vector<BYTE> buffer(e.m_size);
      UINT n = source->Read(buffer.data(), e.m_size);
      if (n != e.m_size) return 3;
      // Module images are stored as they are: the reader hands them to the loader
      // unchanged.
      if (e.m_kind == PAYLOAD_KIND_MODULE)
        output.Write(buffer.data(), n);
      else
        WriteScrambled(output, buffer.data(), n);
    }
    for (const CPayloadEntry& e : m_queue) {
      WriteInt32(output, e.m_kind);
      WriteInt32(output, (int32_t)e.m_offset);
      WriteInt32(output, (int32_t)e.m_size);
      output.Write(e.m_name.GetString(), (UINT)e.m_name.GetLength());
      WriteInt32(output, e.m_name.GetLength());
      WriteInt32(output, e.m_role);
    }
    WriteInt32(output, (int32_t)m_queue.size());
    output.Write(kTrailerMagic, 4);
    output.Flush();
  } catch (const CFileException&) {
    return 3;
  }
  return 0;
}

int CPayloadContainer::AppendToFile(const CString& destinationPath) {
  if (m_queue.empty()) return 1;
  CString tempCopy = m_tempFolder + "\\tempdll.dll";
  std::error_code ec;
  std::filesystem::copy_file(OsPathOf(m_sourcePath), OsPathOf(tempCopy),
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return 2;
  int result;
  {
    CFile out;
    if (!out.Open(OsPathOf(tempCopy).c_str(), CFile::modeWrite | CFile::typeBinary)) {
      std::filesystem::remove(OsPathOf(tempCopy), ec);
      return 3;
    }
    try {
      out.SeekToEnd();
      result = WriteEntries(out);
      out.Close();
    } catch (const CFileException&) {
      result = 3;
    }
  }
  if (result != 0) {
    std::filesystem::remove(OsPathOf(tempCopy), ec);
    return result;
  }
  std::filesystem::copy_file(OsPathOf(tempCopy), OsPathOf(destinationPath),
                             std::filesystem::copy_options::overwrite_existing, ec);
  bool copied = !ec;
  std::filesystem::remove(OsPathOf(tempCopy), ec);
  return copied ? 0 : 2;
}
