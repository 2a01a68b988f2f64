#include "app/CSchematicZip.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "app/detail/ZipCodec.h"
#include "base/Files.h"
#include "base/Paths.h"
#include "platform/codepage.h"

namespace {

constexpr const char* kEntryName = "schematic.vrm";
// The first step of a header-only read: more than any header record a real export
// writes; a record that runs past it is read again with a larger step.
constexpr uint64_t kFirstHeaderStep = 4096;
constexpr uint64_t kHeaderStepGrowth = 16;

[[noreturn]] void ThrowCorrupted() { throw std::runtime_error("File corrupted!"); }

// Entry 0 of the ZIP, or nothing when the ZIP cannot be read: the caller's first
// read then reports end of file. An entry beyond the size limit is refused before
// its memory is taken.
std::vector<BYTE> UnzipFirstEntry(const std::vector<BYTE>& zip, uint64_t prefix, uint64_t* entrySize = nullptr) {
  std::vector<BYTE> out;
  qm::detail::ZipEntryRead r = qm::detail::ReadFirstZipEntry(zip.data(), zip.size(), out, prefix);
  if (r.status == qm::detail::ZipReadStatus::TooLarge) ThrowCorrupted();
  if (entrySize) *entrySize = r.entrySize;
  return out;
}

// The bytes from the stream's current position to its end.
std::vector<BYTE> ReadRest(CFile& stream) {
  ULONGLONG pos = stream.GetPosition();
  ULONGLONG length = stream.GetLength();
  std::vector<BYTE> bytes(length > pos ? (size_t)(length - pos) : 0);
  UINT n = bytes.empty() ? 0 : stream.Read(bytes.data(), (UINT)bytes.size());
  bytes.resize(n);
  return bytes;
}

}  // namespace

CString AnsiToUtf8(const CString& text) { return CString(qm::Cp1252ToUtf8(text.str())); }

CSchematicZip::CSchematicZip() = default;

CSchematicZip::CSchematicZip(CFile* stream, bool loading, int level) : m_stream(stream) {
  Begin(loading, level);
  if (loading && stream) Unpack(ReadRest(*stream));
}

CSchematicZip::~CSchematicZip() {
  // An unclosed writer is dropped unpacked: the caller's writing failed part way.
  m_archive.reset();
  m_memFile.reset();
}

void CSchematicZip::Begin(bool loading, int level) {
  m_loading = loading;
  m_level = level;
  m_memFile = std::make_unique<CMemFile>();
  m_archive = std::make_unique<CArchive>(m_memFile.get(), loading ? CArchive::load : CArchive::store);
  m_closed = false;
}

void CSchematicZip::Unpack(const std::vector<BYTE>& zipBytes) {
  m_memFile->Data() = UnzipFirstEntry(zipBytes, UINT64_MAX);
  m_memFile->SeekToBegin();
}

void CSchematicZip::OpenFile(const CString& path, bool loading, int level) {
  m_path = path;
  m_stream = nullptr;
  Begin(loading, level);
  if (!loading) return;
  std::ifstream in(OsPathOf(path), std::ios::binary);
  std::vector<BYTE> zipBytes;
  if (in) zipBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  Unpack(zipBytes);
}

std::vector<BYTE> CSchematicZip::Pack() const {
  std::vector<BYTE> packed;
  const std::vector<BYTE>& plain = m_memFile->Data();
  if (!qm::detail::WriteSingleEntryZip(kEntryName, plain.data(), plain.size(), m_level, packed))
    throw CFileException(CFileException::genericException, m_path);
  return packed;
}

void CSchematicZip::Close() {
  if (m_closed) return;
  m_closed = true;
  if (!m_loading) {
    m_archive->Flush();
    std::vector<BYTE> packed = Pack();
    if (m_stream) {
      m_stream->Write(packed.data(), (UINT)packed.size());
    } else {
      CFile out;
      CFileException error(CFileException::none, m_path);
      if (!out.Open(OsPathOf(m_path).c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary, &error))
        throw error;
      out.Write(packed.data(), (UINT)packed.size());
      out.Close();
    }
  }
  m_archive->Close();
  m_archive.reset();
  m_memFile.reset();
}

void ReadSchematicStream(CFile& stream, const std::function<void(CArchive&)>& read) {
  stream.SeekToBegin();
  if (IsZipStream(&stream)) {
    CSchematicZip zip(&stream, true, 5);
    struct Closer {
      CSchematicZip& z;
      ~Closer() { z.Close(); }
    } closer{zip};
    read(zip.Archive());
  } else {
    CArchive ar(&stream, CArchive::load);
    read(ar);
  }
}

void ReadSchematicStreamStart(CFile& stream, const std::function<void(CArchive&)>& read) {
  stream.SeekToBegin();
  if (!IsZipStream(&stream)) {
    CArchive ar(&stream, CArchive::load);
    read(ar);
    return;
  }
  const std::vector<BYTE> zipBytes = ReadRest(stream);
  for (uint64_t step = kFirstHeaderStep;; step *= kHeaderStepGrowth) {
    uint64_t entrySize = 0;
    CMemFile plain;
    plain.Data() = UnzipFirstEntry(zipBytes, step, &entrySize);
    CArchive ar(&plain, CArchive::load);
    try {
      read(ar);
      return;
    } catch (const CArchiveException& e) {
      // Ran past the bytes inflated so far: read again over a longer start.
      if (e.m_cause != CArchiveException::endOfFile || step >= entrySize || plain.GetLength() < step) throw;
    }
  }
}
