// A schematic archive stored plain or ZIP-packed. The ZIP form holds one entry,
// "schematic.vrm", with the plain archive bytes. CSchematicZip unpacks a packed
// schematic into a memory file and gives the caller an archive over it, or
// collects what the caller writes and packs it on Close.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "platform/CString.h"
#include "platform/archive.h"

class CSchematicZip {
 public:
  // Stream mode. Loading takes the whole ZIP from the stream's current position
  // at once; writing packs onto the stream's current position on Close.
  CSchematicZip(CFile* stream, bool loading, int level);
  // Path mode: set up by OpenFile.
  CSchematicZip();
  ~CSchematicZip();
  CSchematicZip(const CSchematicZip&) = delete;
  CSchematicZip& operator=(const CSchematicZip&) = delete;

  void OpenFile(const CString& path, bool loading, int level);
  // Writing: packs and writes the ZIP. Throws CFileException when the packed
  // bytes cannot be made or written. Then releases the archive and memory file.
  void Close();

  // Valid from construction (or OpenFile) until Close. A ZIP that cannot be read
  // leaves it empty: the first read reports end of file. A ZIP whose entry would
  // inflate beyond 1 GiB is refused with std::runtime_error "File corrupted!" by the
  // constructor or OpenFile, before its memory is taken.
  CArchive& Archive() { return *m_archive; }

 private:
  void Begin(bool loading, int level);
  void Unpack(const std::vector<BYTE>& zipBytes);
  std::vector<BYTE> Pack() const;

  CString m_path;
  bool m_loading = true;
  int m_level = 0;
  std::unique_ptr<CMemFile> m_memFile;
  CFile* m_stream = nullptr;
  std::unique_ptr<CArchive> m_archive;
  bool m_closed = true;
};

// Converts an 8-bit path in the system's code page to UTF-8 for the ZIP library.
CString AnsiToUtf8(const CString& text);

// Reads a schematic stream whatever its form: rewinds it, and hands `read` an
// archive over the plain bytes (unpacked when the stream starts with "PK").
void ReadSchematicStream(CFile& stream, const std::function<void(CArchive&)>& read);

// The same for a record at the front of the stream (the plug-in header): a packed
// stream is inflated only as far as the record needs, in growing steps, so `read`
// may run more than once and must start afresh each time.
void ReadSchematicStreamStart(CFile& stream, const std::function<void(CArchive&)>& read);
