#include "app/CSchematicZip.h"

#include <zip.h>

#include <cstring>

#include "base/Files.h"
#include "base/Paths.h"
#include "platform/codepage.h"

namespace {

constexpr const char* kEntryName = "schematic.vrm";
constexpr zip_uint64_t kReadChunk = 1 << 16;

// Reads entry 0 in chunks, so memory follows the bytes that really inflate and
// never the size the directory claims. False on any error of the ZIP library
// (a bad checksum included).
bool ReadFirstEntry(zip_t* za, CMemFile& out) {
  if (zip_get_num_entries(za, 0) < 1) return false;
  zip_file_t* zf = zip_fopen_index(za, 0, 0);
  if (!zf) return false;
  std::vector<BYTE> chunk(kReadChunk);
  bool ok = true;
  for (;;) {
    zip_int64_t n = zip_fread(zf, chunk.data(), kReadChunk);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    out.Write(chunk.data(), (UINT)n);
  }
  zip_fclose(zf);
  return ok;
}

void AddEntry(zip_t* za, const std::vector<BYTE>& bytes, int level, bool& ok) {
  zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
  if (!src) {
    ok = false;
    return;
  }
  zip_int64_t index = zip_file_add(za, kEntryName, src, ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(src);
    ok = false;
    return;
  }
  // Level 0 stores the entry uncompressed, as the level scale of deflate means.
  int rc = level <= 0 ? zip_set_file_compression(za, (zip_uint64_t)index, ZIP_CM_STORE, 0)
                      : zip_set_file_compression(za, (zip_uint64_t)index, ZIP_CM_DEFLATE,
                                                 (zip_uint32_t)(level > 9 ? 9 : level));
  if (rc != 0) ok = false;
}

}  // namespace

CString AnsiToUtf8(const CString& text) { return CString(qm::Cp1252ToUtf8(text.str())); }

CSchematicZip::CSchematicZip() = default;

CSchematicZip::CSchematicZip(CFile* stream, bool loading, int level) : m_stream(stream) {
  Begin(loading, level);
  if (loading && stream) {
    ULONGLONG pos = stream->GetPosition();
    ULONGLONG length = stream->GetLength();
    std::vector<BYTE> zipBytes(length > pos ? (size_t)(length - pos) : 0);
    UINT n = zipBytes.empty() ? 0 : stream->Read(zipBytes.data(), (UINT)zipBytes.size());
    Unpack(zipBytes.data(), n);
  }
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

void CSchematicZip::Unpack(const BYTE* zipBytes, size_t size) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(size ? zipBytes : nullptr, size, 0, &error);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
  if (!za) {
    if (src) zip_source_free(src);
  } else {
    if (!ReadFirstEntry(za, *m_memFile)) m_memFile->SetLength(0);
    zip_discard(za);
  }
  zip_error_fini(&error);
  m_memFile->SeekToBegin();
}

void CSchematicZip::OpenFile(const CString& path, bool loading, int level) {
  m_path = path;
  m_stream = nullptr;
  Begin(loading, level);
  if (!loading) return;
  int err = 0;
  zip_t* za = zip_open(OsPathOf(path).c_str(), ZIP_RDONLY, &err);
  if (za) {
    if (!ReadFirstEntry(za, *m_memFile)) m_memFile->SetLength(0);
    zip_discard(za);
  }
  m_memFile->SeekToBegin();
}

std::vector<BYTE> CSchematicZip::Pack() const {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* za = target ? zip_open_from_source(target, ZIP_TRUNCATE, &error) : nullptr;
  zip_error_fini(&error);
  if (!za) {
    if (target) zip_source_free(target);
    throw CFileException(CFileException::genericException, m_path);
  }
  zip_source_keep(target);
  bool ok = true;
  AddEntry(za, m_memFile->Data(), m_level, ok);
  if (!ok || zip_close(za) != 0) {
    zip_discard(za);  // a failed close leaves the archive to be discarded
    zip_source_free(target);
    throw CFileException(CFileException::genericException, m_path);
  }
  std::vector<BYTE> packed;
  if (zip_source_open(target) == 0) {
    zip_source_seek(target, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(target);
    zip_source_seek(target, 0, SEEK_SET);
    if (size > 0) {
      packed.resize((size_t)size);
      if (zip_source_read(target, packed.data(), (zip_uint64_t)size) != size) packed.clear();
    }
    zip_source_close(target);
  }
  zip_source_free(target);
  if (packed.empty()) throw CFileException(CFileException::genericException, m_path);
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
