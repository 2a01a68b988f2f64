// Checks a shared object's headers before the dynamic linker sees it. The linker
// maps each load segment straight from the file; a segment that reaches past the
// file's end (a truncated download, a damaged payload entry) maps pages with
// nothing behind them, and the first touch of such a page kills the process with
// SIGBUS. A library that fails here is reported as a bad format instead.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace qm {

// Empty when the bytes are an x86-64 ELF shared object whose every load segment
// lies inside them; else why not ("not an ELF file", "a 32-bit ELF file", ...).
std::string CheckElfImage(const void* data, size_t size);
// The same for a file, reading only its headers; also says when it cannot be read.
std::string CheckElfFile(const std::string& path);

// The names of the functions and objects that the image exports, from its section
// table's dynamic symbols (kept by strip); empty when the image has no such table.
// Every read stays inside the image.
std::vector<std::string> ElfExportNames(const void* data, size_t size);

}  // namespace qm
