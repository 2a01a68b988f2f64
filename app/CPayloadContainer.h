// The payload appended to a runtime library: the data of named entries, a table
// describing them (read backwards from the end of the file) and the trailer
// "VRQX". The export writes it onto a copy of a runtime; the module entry reads
// it from the library's own file. Memory blocks and files are stored scrambled,
// module images as they are.
#pragma once
#include <memory>
#include <vector>

#include "app/CMemoryModuleLoader.h"
#include "platform/CString.h"
#include "platform/archive.h"
#include "platform/types.h"

// Entry kinds as stored; any other value is a file entry.
enum : int { PAYLOAD_KIND_FILE = 0, PAYLOAD_KIND_MEMORY = 1, PAYLOAD_KIND_MODULE = 2 };

// One table record, and an item of the writer's queue.
class CPayloadEntry {
 public:
  CPayloadEntry() = default;
  CPayloadEntry(CPayloadEntry&&) noexcept;
  CPayloadEntry& operator=(CPayloadEntry&&) noexcept;
  ~CPayloadEntry();

  CString m_name;
  int m_role = 0;
  CFile* m_file = nullptr;  // writer only: where a memory entry's bytes come from
  CString m_path;           // writer only: the file a file entry's bytes come from
  DWORD m_offset = 0;
  DWORD m_size = 0;
  BYTE m_ownsFile = 0;      // the entry closes and deletes m_file
  int m_kind = PAYLOAD_KIND_FILE;
};

struct CPayloadBlock {
  CString name;
  int role = 0;
  std::vector<BYTE> bytes;  // the owner of the reading container takes them
};

struct CPayloadModule {
  CString name;
  int role = 0;
  HMEMORYMODULE handle = nullptr;  // null when the image did not load
};

class CPayloadContainer {
 public:
  // A reading container.
  CPayloadContainer();
  // A writing container: the runtime file to copy and a folder for the copy.
  CPayloadContainer(const CString& sourcePath, const CString& tempFolder);
  ~CPayloadContainer();
  CPayloadContainer(const CPayloadContainer&) = delete;
  CPayloadContainer& operator=(const CPayloadContainer&) = delete;

  // False when the file does not open or carries no entries. A table or an entry
  // that does not fit the file, or a file entry whose name would leave the target
  // folder, throws std::runtime_error "File corrupted!" before any entry loads.
  [[nodiscard]] bool Read(const CString& path, const CString& targetFolder);
  static int ReadEntryCount(CFile& file);
  [[nodiscard]] bool ReadEntryTable(CFile& file, std::vector<CPayloadEntry>& entries);
  void LoadEntry(CFile& file, const CPayloadEntry& entry, const CString& targetFolder);
  static UINT ReadUnscrambled(CFile& file, BYTE* buffer, UINT count);

  std::vector<CPayloadBlock>& Blocks() { return m_blocks; }
  std::vector<CPayloadModule>& Modules() { return m_modules; }

  // False when the file cannot be read now. It is opened again only while its bytes
  // are written, so a queue of many files holds one descriptor at a time.
  bool AddFileEntry(const CString& name, int role, int kind, const CString& path);
  // The memory file stays the caller's and must live until AppendToFile returns.
  bool AddMemoryEntry(const CString& name, int role, int kind, CMemFile* file);
  // 0 done, 1 nothing queued, 2 a copy failed, 3 opening or writing the copy failed.
  int AppendToFile(const CString& destinationPath);
  int WriteEntries(CFile& output);
  static void WriteScrambled(CFile& file, BYTE* buffer, UINT count);

 private:
  std::vector<CPayloadBlock> m_blocks;
  std::vector<CPayloadModule> m_modules;
  CString m_sourcePath;
  CString m_tempFolder;
  std::vector<CPayloadEntry> m_queue;
};

// The byte scrambler, in place; position 0 is the entry's first byte.
void ScramblePayloadBytes(BYTE* buffer, size_t count);
void UnscramblePayloadBytes(BYTE* buffer, size_t count);
// A file entry's name is a relative path that stays below the target folder.
bool IsSafePayloadEntryName(const CString& name);
