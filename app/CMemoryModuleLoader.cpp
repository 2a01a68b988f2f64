#include "app/CMemoryModuleLoader.h"

#include <dlfcn.h>
#include <link.h>
#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "components/devices/DeviceHooks.h"
#include "platform/elf_check.h"

struct CMemoryModule {
  void* handle = nullptr;                  // the dynamic linker's handle of the image
  int fd = -1;                             // the memory file the image was loaded from
  std::vector<HCUSTOMMODULE> libraries;    // loaded through the load callback
  bool initialised = false;                // the image's initialisers have run
  CustomLoadLibraryFunc loadLibrary = nullptr;
  CustomGetProcAddressFunc getProcAddress = nullptr;
  CustomFreeLibraryFunc freeLibrary = nullptr;
  void* userData = nullptr;
  std::vector<std::string> exports;        // defined dynamic symbols, for case-blind lookup
};

namespace {

thread_local DWORD t_lastError = 0;

// A view of the image that answers only reads inside it.
class ImageView {
 public:
  ImageView(const BYTE* data, size_t size) : m_data(data), m_size(size) {}
  bool Has(uint64_t offset, uint64_t count) const {
    return offset <= m_size && count <= m_size - offset;
  }
  template <class T>
  bool Get(uint64_t offset, T& out) const {
    if (!Has(offset, sizeof(T))) return false;
    std::memcpy(&out, m_data + offset, sizeof(T));
    return true;
  }
  // A NUL-terminated text that starts at `offset` and ends before `limit`.
  bool Text(uint64_t offset, uint64_t limit, std::string& out) const {
    if (limit > m_size || offset >= limit) return false;
    const void* end = std::memchr(m_data + offset, 0, (size_t)(limit - offset));
    if (!end) return false;
    out.assign((const char*)m_data + offset, (const char*)end);
    return true;
  }

 private:
  const BYTE* m_data;
  size_t m_size;
};

struct ElfFacts {
  std::vector<Elf64_Phdr> loads;
  std::vector<std::string> needed;
  std::vector<std::string> exports;
};

bool FileOffsetOf(const ElfFacts& facts, uint64_t vaddr, uint64_t& offset) {
  for (const Elf64_Phdr& ph : facts.loads) {
    if (vaddr >= ph.p_vaddr && vaddr - ph.p_vaddr < ph.p_filesz) {
      offset = ph.p_offset + (vaddr - ph.p_vaddr);
      return true;
    }
  }
  return false;
}

// Reads what the loader needs of the image's headers, checking every position
// against the image's length. False for anything that is not a well-formed
// x86-64 shared object (Windows images included), and for an image whose load
// segments reach past its end: the dynamic linker would map pages with nothing
// behind them, and the first touch would end the host with SIGBUS.
bool ParseElf(const ImageView& image, const BYTE* data, size_t size, ElfFacts& facts) {
  if (!qm::CheckElfImage(data, size).empty()) return false;
  Elf64_Ehdr eh;
  image.Get(0, eh);
  Elf64_Phdr dynamic{};
  bool hasDynamic = false;
  for (uint16_t i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    image.Get(eh.e_phoff + (uint64_t)i * sizeof(Elf64_Phdr), ph);
    if (ph.p_type == PT_LOAD) {
      facts.loads.push_back(ph);
    } else if (ph.p_type == PT_DYNAMIC) {
      if (!image.Has(ph.p_offset, ph.p_filesz)) return false;
      dynamic = ph;
      hasDynamic = true;
    }
  }
  if (facts.loads.empty() || !hasDynamic) return false;

  uint64_t strtabAddr = 0, strSize = 0;
  std::vector<uint64_t> neededOffsets;
  for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.p_filesz; at += sizeof(Elf64_Dyn)) {
    Elf64_Dyn d;
    image.Get(dynamic.p_offset + at, d);
    if (d.d_tag == DT_NULL) break;
    if (d.d_tag == DT_NEEDED) neededOffsets.push_back(d.d_un.d_val);
    if (d.d_tag == DT_STRTAB) strtabAddr = d.d_un.d_ptr;
    if (d.d_tag == DT_STRSZ) strSize = d.d_un.d_val;
  }
  if (!neededOffsets.empty()) {
    uint64_t strOffset = 0;
    if (!FileOffsetOf(facts, strtabAddr, strOffset) || !image.Has(strOffset, strSize)) return false;
    for (uint64_t off : neededOffsets) {
      std::string name;
      if (off >= strSize || !image.Text(strOffset + off, strOffset + strSize, name)) return false;
      facts.needed.push_back(name);
    }
  }
  facts.exports = qm::ElfExportNames(data, size);
  return true;
}

void ReleaseLibraries(CMemoryModule* module) {
  for (HCUSTOMMODULE lib : module->libraries)
    if (lib && module->freeLibrary) module->freeLibrary(lib, module->userData);
  module->libraries.clear();
}

DWORD ClassifyDlError(const char* text) {
  std::string t = text ? text : "";
  if (t.find("undefined symbol") != std::string::npos) return ERROR_PROC_NOT_FOUND;
  if (t.find("cannot open shared object") != std::string::npos) return ERROR_MOD_NOT_FOUND;
  if (t.find("cannot allocate memory") != std::string::npos ||
      t.find("Cannot allocate memory") != std::string::npos)
    return ERROR_OUTOFMEMORY;
  if (t.find("ELF") != std::string::npos || t.find("file too short") != std::string::npos)
    return ERROR_BAD_EXE_FORMAT;
  return ERROR_DLL_INIT_FAILED;
}

bool SameNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A symbol that the image itself defines; lookups through a handle would also
// answer with the symbols of its dependencies.
void* OwnSymbol(CMemoryModule* module, const char* name) {
  void* p = dlsym(module->handle, name);
  if (!p) return nullptr;
  struct link_map* map = nullptr;
  Dl_info info;
  if (dlinfo(module->handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !dladdr(p, &info) ||
      !info.dli_fname || !map->l_name || std::strcmp(info.dli_fname, map->l_name) != 0)
    return nullptr;
  return p;
}

}  // namespace

DWORD GetMemoryModuleLastError() { return t_lastError; }
void SetMemoryModuleLastError(DWORD error) { t_lastError = error; }

HCUSTOMMODULE DefaultLoadLibrary(const char* name, void*) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

void* DefaultGetProcAddress(HCUSTOMMODULE module, const char* name, void*) {
  return module ? dlsym(module, name) : nullptr;
}

void DefaultFreeLibrary(HCUSTOMMODULE module, void*) {
  if (module) dlclose(module);
}

bool BuildDllImportTable(CMemoryModule* module, const BYTE* image, size_t size) {
  ElfFacts facts;
  if (!ParseElf(ImageView(image, size), image, size, facts)) {
    SetMemoryModuleLastError(ERROR_BAD_EXE_FORMAT);
    return false;
  }
  for (const std::string& name : facts.needed) {
    HCUSTOMMODULE lib = module->loadLibrary ? module->loadLibrary(name.c_str(), module->userData) : nullptr;
    if (!lib) {
      SetMemoryModuleLastError(ERROR_MOD_NOT_FOUND);
      ReleaseLibraries(module);
      return false;
    }
    try {
      module->libraries.push_back(lib);
    } catch (const std::bad_alloc&) {
      if (module->freeLibrary) module->freeLibrary(lib, module->userData);
      ReleaseLibraries(module);
      SetMemoryModuleLastError(ERROR_OUTOFMEMORY);
      return false;
    }
  }
  return true;
}

HMEMORYMODULE LoadDllFromMemoryEx(const void* data, size_t size, CustomLoadLibraryFunc loadLibrary,
                                  CustomGetProcAddressFunc getProcAddress,
                                  CustomFreeLibraryFunc freeLibrary, void* userData) {
  const BYTE* image = static_cast<const BYTE*>(data);
  ElfFacts facts;
  if (!image || !ParseElf(ImageView(image, size), image, size, facts)) {
    SetMemoryModuleLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  CMemoryModule* module = new (std::nothrow) CMemoryModule;
  if (!module) {
    SetMemoryModuleLastError(ERROR_OUTOFMEMORY);
    return nullptr;
  }
  module->loadLibrary = loadLibrary;
  module->getProcAddress = getProcAddress;
  module->freeLibrary = freeLibrary;
  module->userData = userData;
  try {
    module->exports = std::move(facts.exports);
  } catch (const std::bad_alloc&) {
    delete module;
    SetMemoryModuleLastError(ERROR_OUTOFMEMORY);
    return nullptr;
  }

  // Dependencies first, through the callbacks, so that a missing one is named by
  // its own error; the dynamic linker then finds them already loaded and binds
  // the image's symbols itself.
  if (!BuildDllImportTable(module, image, size)) {
    delete module;
    return nullptr;
  }

  int fd = memfd_create("qm-module", MFD_CLOEXEC);
  if (fd < 0) {
    ReleaseLibraries(module);
    delete module;
    SetMemoryModuleLastError(ERROR_OUTOFMEMORY);
    return nullptr;
  }
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, image + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += (size_t)n;
  }
  if (done != size) {
    close(fd);
    ReleaseLibraries(module);
    delete module;
    SetMemoryModuleLastError(ERROR_OUTOFMEMORY);
    return nullptr;
  }
  // The dynamic linker knows a loaded object by the name it was opened under; the
  // descriptor stays open while the image is loaded, so that no other image gets
  // the same name and is mistaken for this one.
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  dlerror();
  module->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  DWORD error = module->handle ? 0 : ClassifyDlError(dlerror());
  if (!module->handle) {
    close(fd);
    ReleaseLibraries(module);
    delete module;
    SetMemoryModuleLastError(error);
    return nullptr;
  }
  module->fd = fd;
  module->initialised = true;
  return module;
}

HMEMORYMODULE LoadDllFromMemory(const void* data, size_t size) {
  return LoadDllFromMemoryEx(data, size, DefaultLoadLibrary, DefaultGetProcAddress, DefaultFreeLibrary,
                             nullptr);
}

void* GetDllProcFromMemory(HMEMORYMODULE module, const char* name) {
  if (module && module->handle && name) {
    if (void* p = OwnSymbol(module, name)) return p;
    for (const std::string& exported : module->exports)
      if (SameNoCase(exported, name))
        if (void* p = OwnSymbol(module, exported.c_str())) return p;
  }
  SetMemoryModuleLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

void FreeDllFromMemory(HMEMORYMODULE module) {
  if (!module) return;
  if (module->handle) dlclose(module->handle);
  if (module->fd >= 0) close(module->fd);
  module->initialised = false;
  ReleaseLibraries(module);
  delete module;
}

namespace {

const SdkMemoryLoader kSdkLoader = {
    [](const void* image, size_t size) -> void* { return LoadDllFromMemory(image, size); },
    [](void* handle, const char* name) { return GetDllProcFromMemory(static_cast<HMEMORYMODULE>(handle), name); },
    [](void* handle) { FreeDllFromMemory(static_cast<HMEMORYMODULE>(handle)); },
};

}  // namespace

void InstallSdkModuleLoader() { SetSdkMemoryLoader(&kSdkLoader); }
