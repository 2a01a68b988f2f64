// Tests for files and folders, and whole-file reads. Failures show as empty results
// or false, never as messages.
#pragma once
#include "platform/CString.h"
#include "platform/types.h"

class CFile;

bool FileExists(const CString& path);
bool IsFolder(const CString& path);
// Throws std::runtime_error "Assumed existing file, actually doesn't exist" for a missing
// path or a folder; otherwise whether the file opens for reading while nobody holds a
// write lock on it.
bool IsFileAccessible(const CString& path);
bool IsZipFile(const CString& path);
// Leaves the file at position 0 in every case.
bool IsZipStream(CFile* file);

// length is in and out; 0xFFFFFFFF when there is no buffer or the file does not open.
void ReadFileBytes(const CString& path, BYTE* buffer, DWORD& length);
[[nodiscard]] bool ReadTextFile(const CString& path, CString& text);
