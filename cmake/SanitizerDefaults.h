// What the sanitizers leave out in every test program, however it is started.
// Third-party libraries keep memory for the process that the leak checker cannot see
// being kept: the drawing library (libgdiplus, loaded at run time) and the codec and
// font libraries it uses keep caches and lose memory in their decoders on broken
// pictures (a few bytes for PNG and GIF, the whole decoder state for JPEG); the
// interpreter keeps its objects in pages it maps itself, which the checker does not
// read; OpenSSL keeps the state of the interpreter's extension and of the HTTP
// library. These libraries' own blocks are left out one by one as they are made: a
// malloc hook marks every block whose allocating caller lies in one of them as not a
// leak. Their internal functions carry no names in Debian's builds and the checker's
// fast stacks end in their first frame, so no suppression line could tell their
// blocks apart from ours; a block our code allocates (inside a script call, a decoder
// callback, a font-matching call) is still reported, and so is any drawing wrapper of
// ours left undeleted (a native object it holds is the library's own block). The
// sanitizer builds load these libraries at start-up in every program, so the hook
// finds them once (cmake/QmCommon.cmake).
// Records of our wrapped objects, which the Ruby layer marks as not leaks as it wraps
// them, and the records of objects made for scripts from engine values outside a Ruby
// call (CScriptValue::ToRubyValue), of the View a draw call hands a script
// (NewDrawCallView) and of a script's Bitmap and BitmapData objects (WrapBitmap,
// BitmapLock: whole names, as the symbolizer gives them without their namespace)
// look lost while the interpreter lives: it frees them when it collects their objects.
// Opening a file that is not there, the video library tries it as a camera name too,
// and the camera library's USB port driver loses the device lists it gets (its stacks
// reach the driver only with the slow unwinder, which the video tests use).
// The MIDI port library's JACK client keeps ring buffers it never frees when no
// server answers. JACK's ring buffers hand data between threads through index updates
// the race checker cannot see (the library is built without it), and so does the font
// library (fontconfig) between its callers and the font-matching thread the text
// layout library starts: their functions are left out by name, as are the thread
// leaks of JACK's client threads, which may outlive a test's last look at them. Races
// are never left out by library: a library's name matches every frame of both stacks
// and of the stack that created the thread, which would hide the races of our own
// callbacks on the threads that JACK and the MIDI port library start.
// When the display connection is lost, Xlib's XSync gives up the display's lock on its
// way out through the I/O error handler, which the race checker takes for an unlock
// of a lock not held (XSync is left out by name for that report only).
// The interpreter gives each of its threads an alternate signal stack from its own
// heap, which the address checker would take for its own at the thread's end and fail
// to unmap: the checker sets up none of its own.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <link.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstring>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));

namespace qm_sanitizer_defaults {
// The libraries whose own blocks are not leaks, by a part of their file names.
static const char* const kLibrariesOwningTheirBlocks[] = {"/libruby-", "/libgdiplus.so", "/libfontconfig.so",
                                                         "/libjpeg.so", "/libcrypto.so"};
struct SCodeRange {
  uintptr_t start, end;
};
static SCodeRange g_ownerCode[16];
static int g_ownerCodeCount = 0;

static int FindOwnerCode(dl_phdr_info* info, size_t, void*) {
  if (!info->dlpi_name) return 0;
  bool owner = false;
  for (const char* name : kLibrariesOwningTheirBlocks) owner = owner || std::strstr(info->dlpi_name, name);
  if (!owner) return 0;
  for (int i = 0; i < info->dlpi_phnum && g_ownerCodeCount < 16; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X)) {
      const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
      g_ownerCode[g_ownerCodeCount++] = {start, start + segment.p_memsz};
    }
  }
  return 0;
}

// The allocation stack's first frame is the allocator's entry, the second its caller.
static void IgnoreOwnedBlock(const volatile void* block, size_t) {
  void* trace[2];
  int thread = 0;
  void* p = const_cast<void*>(block);
  if (__asan_get_alloc_stack(p, trace, 2, &thread) < 2) return;
  const uintptr_t caller = reinterpret_cast<uintptr_t>(trace[1]);
  for (int i = 0; i < g_ownerCodeCount; ++i) {
    if (caller >= g_ownerCode[i].start && caller < g_ownerCode[i].end) {
      __lsan_ignore_object(p);
      return;
    }
  }
}

static void OnFree(const volatile void*) {}

__attribute__((constructor, used)) static void WatchOwnedAllocations() {
  dl_iterate_phdr(FindOwnerCode, nullptr);
  if (g_ownerCodeCount) __sanitizer_install_malloc_and_free_hooks(IgnoreOwnedBlock, OnFree);
}
}  // namespace qm_sanitizer_defaults
#endif

extern "C" {
const char* __lsan_default_suppressions() {
  return "leak:jack_ringbuffer_create\nleak:qm::ruby::NewRubyFrame\n"
         "leak:qm::ruby::CScriptValue::ToRubyValue\nleak:qm::ruby::NewDrawCallView\nleak:^WrapBitmap$\n"
         "leak:^BitmapLock$\n"
         "leak:^gp_port_\n";
}
const char* __tsan_default_suppressions() {
  return "race:^Fc\nrace:jack_ringbuffer_\nthread:libjack.so\nmutex:^XSync$\n";
}
const char* __asan_default_options() { return "allocator_may_return_null=1:use_sigaltstack=0"; }
// The tally of suppressions used would end up in the output that tests compare.
const char* __lsan_default_options() { return "print_suppressions=0"; }
}
