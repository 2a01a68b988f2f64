/*
 * Judges an x86-64 shared object by its ELF headers and lists the symbols it exports. CheckElf
 * holds the rules and reads through a callback, so that CheckElfImage can serve it from memory and
 * CheckElfFile from a descriptor; an empty string means that the object passed. ElfExportNames
 * walks the section table on its own and does not need CheckElf to have run. Offsets from the
 * headers are compared by subtraction from the size, because a sum of two 64-bit values could wrap
 * round.
 */
#include "platform/elf_check.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>

namespace qm {
namespace {

// Reads `count` bytes at `offset` into `out`; false when they are not all there.
using ReadAt = std::function<bool(uint64_t offset, void* out, size_t count)>;

std::string CheckElf(const ReadAt& read, uint64_t size) {
  Elf64_Ehdr eh{};
  // The identification bytes are read alone first, so that a short or 32-bit file gets its own
  // answer before the full 64-bit header is asked for.
  if (!read(0, &eh, EI_NIDENT) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return "not an ELF file";
  if (eh.e_ident[EI_CLASS] != ELFCLASS64) return "a 32-bit ELF file, not x86-64";
  if (eh.e_ident[EI_DATA] != ELFDATA2LSB) return "a big-endian ELF file, not x86-64";
  if (!read(0, &eh, sizeof eh)) return "the ELF header is cut short";
  if (eh.e_machine != EM_X86_64) return "an ELF file for another machine, not x86-64";
  if (eh.e_type != ET_DYN) return "not a shared library";
  if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0) return "the ELF program headers are damaged";
  const uint64_t table = (uint64_t)eh.e_phnum * sizeof(Elf64_Phdr);
  // The offset is tested first, which keeps the subtraction from going below zero. Nine headers of
  // 56 bytes need 504 bytes from e_phoff on.
  if (eh.e_phoff > size || table > size - eh.e_phoff) return "the ELF program headers lie past the end of the file";
  for (uint16_t i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph{};
    if (!read(eh.e_phoff + (uint64_t)i * sizeof ph, &ph, sizeof ph)) return "the ELF program headers cannot be read";
    if (ph.p_type != PT_LOAD) continue;
    // In a file of 4096 bytes, a segment at 4000 with 200 bytes fails, as 96 are left.
    if (ph.p_offset > size || ph.p_filesz > size - ph.p_offset)
      return "a load segment reaches past the end of the file (truncated?)";
    if (ph.p_filesz > ph.p_memsz) return "a load segment is larger in the file than in memory";
  }
  return std::string();
}

}  // namespace

std::vector<std::string> ElfExportNames(const void* data, size_t size) {
  std::vector<std::string> names;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Answers false for a null image too, so the readers built on it need no check of their own.
  auto has = [&](uint64_t offset, uint64_t count) { return bytes && offset <= size && count <= size - offset; };
  auto get = [&](uint64_t offset, auto& out) {
    if (!has(offset, sizeof out)) return false;
    std::memcpy(&out, bytes + offset, sizeof out);
    return true;
  };
  // A NUL-terminated text that starts at `offset` and ends before `limit`.
  auto text = [&](uint64_t offset, uint64_t limit, std::string& out) {
    if (limit > size || offset >= limit) return false;
    const void* end = std::memchr(bytes + offset, 0, (size_t)(limit - offset));
    if (!end) return false;
    out.assign((const char*)bytes + offset, (const char*)end);
    return true;
  };
  Elf64_Ehdr eh{};
  // Once the whole section table is known to lie inside the image, the reads of single section
  // headers below cannot fail.
  if (!get(0, eh) || eh.e_shnum == 0 || eh.e_shentsize != sizeof(Elf64_Shdr) ||
      !has(eh.e_shoff, (uint64_t)eh.e_shnum * sizeof(Elf64_Shdr)))
    return names;
  for (uint16_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh{}, strSh{};
    get(eh.e_shoff + (uint64_t)i * sizeof(Elf64_Shdr), sh);
    // For a symbol table sh_link is the index of its string table, and it must name an existing
    // section.
    if (sh.sh_type != SHT_DYNSYM || sh.sh_link >= eh.e_shnum) continue;
    get(eh.e_shoff + (uint64_t)sh.sh_link * sizeof(Elf64_Shdr), strSh);
    if (!has(sh.sh_offset, sh.sh_size) || !has(strSh.sh_offset, strSh.sh_size)) continue;
    // An incomplete entry at the end of the table is left out.
    for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= sh.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym sym{};
      get(sh.sh_offset + at, sym);
      const int bind = ELF64_ST_BIND(sym.st_info), type = ELF64_ST_TYPE(sym.st_info);
      // An undefined section index marks an import; local symbols cannot be linked against from
      // outside.
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      if (type != STT_FUNC && type != STT_OBJECT) continue;
      const int visibility = ELF64_ST_VISIBILITY(sym.st_other);
      if (visibility != STV_DEFAULT && visibility != STV_PROTECTED) continue;
      std::string name;
      // The name must start inside the string table and find its NUL before that table ends, or
      // the symbol is skipped.
      if (sym.st_name < strSh.sh_size && text(strSh.sh_offset + sym.st_name, strSh.sh_offset + strSh.sh_size, name))
        names.push_back(name);
    }
  }
  return names;
}

std::string CheckElfImage(const void* data, size_t size) {
  if (!data) return "not an ELF file";
  const auto* bytes = static_cast<const unsigned char*>(data);
  return CheckElf(
      [&](uint64_t offset, void* out, size_t count) {
        if (offset > size || count > size - offset) return false;
        std::memcpy(out, bytes + offset, count);
        return true;
      },
      size);
}

std::string CheckElfFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat st{};
  std::string why;
  if (fstat(fd, &st) != 0) {
    // The message is made before close, which may change errno.
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else {
    why = CheckElf(
        [&](uint64_t offset, void* out, size_t count) {
          if (offset > (uint64_t)st.st_size || count > (uint64_t)st.st_size - offset) return false;
          // A short read counts as failure, for instance when the file shrank after fstat.
          return pread(fd, out, count, (off_t)offset) == (ssize_t)count;
        },
        (uint64_t)st.st_size);
  }
  close(fd);
  return why;
}

}  // namespace qm
