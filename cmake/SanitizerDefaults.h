// What the sanitizers leave out in every test program, however it is started. The
// drawing library (libgdiplus, loaded at run time) and the codec and font libraries
// it uses keep caches for the process, lose memory in their decoders on broken
// pictures (a few bytes for PNG and GIF, the whole decoder state for JPEG), and lay
// out text on a font-matching thread of their own that hands results back through
// synchronisation the race checker cannot see. These lines would also hide a drawing
// object our code fails to free, so check new wrapper code once without them.
// The Ruby interpreter keeps its objects in pages it maps itself, which the leak
// checker does not read: what those objects hold (its own blocks, see below, the
// records of our wrapped objects, which the Ruby layer marks as not leaks as it wraps
// them, and the OpenSSL state of its extension, the only user of that library here)
// looks lost to it while the interpreter lives; so do the
// records of objects made for scripts from engine values outside a Ruby call
// (CScriptValue::ToRubyValue), of the View a draw call hands a script
// (NewDrawCallView) and of a script's Bitmap and BitmapData objects (WrapBitmap,
// BitmapLock: whole names, as the symbolizer gives them without their namespace):
// the interpreter frees them when it collects their objects.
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
// The interpreter's own allocations are left out one by one as they are made: a
// malloc hook marks every block whose allocating caller lies in the interpreter's
// library as not a leak. Its functions carry no names in Debian's build and the leak
// checker's stacks end in its first frame, so no suppression line could tell them
// apart from our objects allocated inside a script call (whose stacks end there too);
// those are still reported. The hook looks for the library once, at start-up: the
// sanitizer builds load it then in every program that may run a script.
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
static uintptr_t g_rubyCodeStart = 0, g_rubyCodeEnd = 0;

static int FindRubyCode(dl_phdr_info* info, size_t, void*) {
  if (!info->dlpi_name || !std::strstr(info->dlpi_name, "/libruby-")) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X)) {
      g_rubyCodeStart = info->dlpi_addr + segment.p_vaddr;
      g_rubyCodeEnd = g_rubyCodeStart + segment.p_memsz;
      return 1;
    }
  }
  return 0;
}

// The allocation stack's first frame is the allocator's entry, the second its caller.
static void IgnoreRubyOwnBlock(const volatile void* block, size_t) {
  void* trace[2];
  int thread = 0;
  void* p = const_cast<void*>(block);
  if (__asan_get_alloc_stack(p, trace, 2, &thread) < 2) return;
  const uintptr_t caller = reinterpret_cast<uintptr_t>(trace[1]);
  if (caller >= g_rubyCodeStart && caller < g_rubyCodeEnd) __lsan_ignore_object(p);
}

static void OnFree(const volatile void*) {}

__attribute__((constructor, used)) static void WatchRubyAllocations() {
  dl_iterate_phdr(FindRubyCode, nullptr);
  if (g_rubyCodeEnd) __sanitizer_install_malloc_and_free_hooks(IgnoreRubyOwnBlock, OnFree);
}
}  // namespace qm_sanitizer_defaults
#endif

extern "C" {
const char* __lsan_default_suppressions() {
  return "leak:libgdiplus.so\nleak:libfontconfig.so\nleak:libjpeg.so\nleak:jack_ringbuffer_create\n"
         "leak:libcrypto.so\nleak:qm::ruby::NewRubyFrame\n"
         "leak:qm::ruby::CScriptValue::ToRubyValue\nleak:qm::ruby::NewDrawCallView\nleak:^WrapBitmap$\n"
         "leak:^BitmapLock$\n"
         "leak:^gp_port_\n";
}
const char* __tsan_default_suppressions() {
  return "race:^Fc\nrace:jack_ringbuffer_\nthread:libjack.so\n";
}
const char* __asan_default_options() { return "allocator_may_return_null=1:use_sigaltstack=0"; }
// The tally of suppressions used would end up in the output that tests compare.
const char* __lsan_default_options() { return "print_suppressions=0"; }
}
