// One interpreter for every library of ours in a process.
//
// A process has one Ruby interpreter, but a host may load several plug-ins that we
// exported, each a library with its own copy of our code, hidden symbols and
// statics. They share the interpreter this way:
//  - The interpreter thread of the first library that asks (its CRubyThread) serves
//    all of them. Every library posts its requests and audio calls to that object;
//    the code of a request is its poster's own, so each library's components run
//    their own code on the shared thread.
//  - The libraries meet in a process-wide, versioned C table (SRubyRendezvous). It is
//    found without the environment and without exporting a symbol: every library of
//    ours carries an ELF note ("QMRUBY", type kNoteType) whose descriptor points at a
//    word of that library's data. The libraries walk the loaded objects in load order
//    (dl_iterate_phdr) and all use the word of the first object that carries the note;
//    it is set once, by compare-and-swap, to the table of the first library to start
//    Ruby. Objects are never taken out of the load order before it (our libraries are
//    linked -z nodelete), so every library finds the same word.
//  - A library joins only a table of its own version and build: the interpreter's
//    classes and native methods are the first library's code, and they act on every
//    library's components. The build is named by a stamp made at build time from all
//    the sources, the compiler and its flags (RubyBuildStamp.cmake), so a program and
//    the plug-ins exported from the runtime library of the same build share it, as do
//    exports of the same runtime; a library of another build keeps Ruby to itself
//    and, as the interpreter is taken, its Ruby components stay idle with one logged
//    message.
//  - A joining library takes the class handles and hooks of the interpreter into its
//    own statics by running its registration once on the shared thread, with the
//    interpreter's definition functions left out (AdoptScriptClasses), and marks the
//    values its own components keep.
//  - The native script methods must run the code of the library whose component the
//    script acts for: that library's registry knows the component, and its own
//    statics (event pool, engine) make and free what the method makes. So each
//    library lists itself in the table (SRubyLibrary) with the entry points of its
//    script methods, recorded in definition order while its registration runs, and
//    the free routine of its script objects. The defining library gives the
//    interpreter, for each native method, an entry of its own that finds the library
//    owning the call and runs that library's method of the same place in the order:
//    the library whose free routine the receiver (a script object) carries, else
//    the library whose request or audio call is running, else itself
//    (ScriptMethods.cpp). Libraries of one build record the same order; a library
//    whose recorded names differ is not listed and its scripts keep the defining
//    library's code.
//  - The first library's exit only stops its own posting; its thread and table live
//    on for the others. That is safe only because no library of ours is ever unmapped
//    (-z nodelete): after the host's dlclose the thread still runs the first
//    library's code and the table stays where the others found it.
#include "ruby/RubyRendezvous.h"

#include "ruby/RubyBuildStamp.h"

#include <elf.h>
#include <link.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kNoteType = 0x51524231;  // "QRB1"
constexpr char kNoteName[] = "QMRUBY";

}  // namespace

// The word of this library, and the note that points at it. The note's descriptor
// holds the word's distance from the descriptor itself, so it needs no relocation.
extern "C" {
__attribute__((visibility("hidden"))) std::atomic<qm::ruby::SRubyRendezvous*> qm_ruby_rendezvous_word{nullptr};
__attribute__((visibility("hidden"))) extern const char qm_ruby_rendezvous_note[];
}
asm(".pushsection .note.qm.ruby,\"a\",@note\n"
    ".balign 4\n"
    ".globl qm_ruby_rendezvous_note\n"
    ".hidden qm_ruby_rendezvous_note\n"
    "qm_ruby_rendezvous_note:\n"
    ".long 7\n"  // name size, "QMRUBY" and its 0
    ".long 8\n"  // descriptor size
    ".long 0x51524231\n"
    ".asciz \"QMRUBY\"\n"
    ".balign 4\n"
    ".quad qm_ruby_rendezvous_word - .\n"
    ".popsection\n");

namespace qm::ruby {
namespace {

size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

// Calls fn(name, type, descriptor, descriptor size) for each note of the object.
template <class Fn>
void ForEachNote(const dl_phdr_info* info, Fn fn) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_NOTE) continue;
    const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + header.p_vaddr);
    const unsigned char* end = at + header.p_memsz;
    while (at + 12 <= end) {
      uint32_t nameSize, descSize, type;
      std::memcpy(&nameSize, at, 4);
      std::memcpy(&descSize, at + 4, 4);
      std::memcpy(&type, at + 8, 4);
      const unsigned char* name = at + 12;
      const unsigned char* desc = name + Align4(nameSize);
      if (desc + descSize > end) break;
      if (fn(reinterpret_cast<const char*>(name), nameSize, type, desc, descSize)) return;
      at = desc + Align4(descSize);
    }
  }
}

// The word of the first loaded object that carries our note.
std::atomic<SRubyRendezvous*>* FirstWord() {
  std::atomic<SRubyRendezvous*>* word = nullptr;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto** found = static_cast<std::atomic<SRubyRendezvous*>**>(data);
        ForEachNote(info, [&](const char* name, uint32_t nameSize, uint32_t type, const unsigned char* desc,
                              uint32_t descSize) {
          if (type != kNoteType || descSize != 8 || nameSize != sizeof kNoteName ||
              std::memcmp(name, kNoteName, sizeof kNoteName) != 0)
            return false;
          int64_t distance = 0;
          std::memcpy(&distance, desc, 8);
          *found = reinterpret_cast<std::atomic<SRubyRendezvous*>*>(reinterpret_cast<intptr_t>(desc) + distance);
          return true;
        });
        return *found ? 1 : 0;
      },
      &word);
  return word;
}

}  // namespace

const char* BuildIdentity() {
  static const std::string identity = "v" + std::to_string(kRendezvousVersion) + ":" + std::string(QM_RUBY_BUILD_STAMP).substr(0, 50);
  return identity.c_str();
}

SRubyRendezvous* FindRendezvous() {
  std::atomic<SRubyRendezvous*>* word = FirstWord();
  return word ? word->load(std::memory_order_acquire) : nullptr;
}

SRubyRendezvous* JoinRendezvous(SRubyRendezvous* offer) {
  std::atomic<SRubyRendezvous*>* word = FirstWord();
  if (!word) return nullptr;
  SRubyRendezvous* expected = nullptr;
  if (word->compare_exchange_strong(expected, offer, std::memory_order_acq_rel)) return offer;
  return expected;
}

void AddRendezvousLibrary(SRubyRendezvous& table, SRubyLibrary& library) {
  SRubyLibrary* head = table.libraries.load(std::memory_order_acquire);
  do {
    library.next = head;
  } while (!table.libraries.compare_exchange_weak(head, &library, std::memory_order_acq_rel));
}

bool IsOwnBuild(const SRubyRendezvous& table) {
  if (std::memcmp(table.magic, "QMRUBYRV", 8) != 0 || table.version != kRendezvousVersion ||
      table.size != sizeof(SRubyRendezvous))
    return false;
  return std::strncmp(table.build, BuildIdentity(), sizeof table.build) == 0;
}

}  // namespace qm::ruby
