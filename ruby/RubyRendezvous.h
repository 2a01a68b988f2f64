// How the libraries of ours in one process share the process's one interpreter.
// See RubyRendezvous.cpp for the design.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/ruby_flat.h"

namespace qm::ruby {

// Native script methods by their argument count: kind 0 takes (argc, argv, self),
// kind n + 1 takes self and n values.
inline constexpr int kMethodKinds = 9;

// One library of ours that runs scripts in the shared interpreter: what the library
// that defined the script classes needs to run this library's own code for the
// scripts of this library's components (see RubyRendezvous.cpp). Filled once on the
// interpreter thread, then listed in the table; never changed or freed afterwards.
struct SRubyLibrary {
  SRubyLibrary* next;               // the library listed before this one
  void (*freeScriptObject)(void*);  // the free routine of the script objects (RubyEdit) it makes
  uint64_t signature;               // the names and argument counts of its script methods, in order
  uint32_t counts[kMethodKinds];    // its script methods of each kind, in definition order
  const RubyMethodFn* methods[kMethodKinds];
};

// The process-wide table, as every version of the rendezvous lays it out: a library
// reads magic, version and size before anything else, and shares the interpreter
// only with a table of its own version and build.
struct SRubyRendezvous {
  char magic[8];         // "QMRUBYRV"
  uint32_t version;      // kRendezvousVersion of the library that made the table
  uint32_t size;         // sizeof the table as that library laid it out
  char build[64];        // the build identity of that library (see BuildIdentity)
  void* thread;          // that library's interpreter thread object (CRubyThread)
  std::atomic<SRubyLibrary*> libraries;  // the libraries that run scripts, the latest first
};

inline constexpr uint32_t kRendezvousVersion = 2;

// This library's build identity: the rendezvous version and the build stamp (made
// from all the sources, the compiler and its flags); two libraries with the same
// identity carry the same code.
const char* BuildIdentity();

// The table every library of the process agrees on: the one already published, or
// `offer` when none was. Null when the rendezvous cannot be found (this library
// then keeps an interpreter thread of its own).
SRubyRendezvous* JoinRendezvous(SRubyRendezvous* offer);
// The table published so far, or null.
SRubyRendezvous* FindRendezvous();
// Whether a published table was made by a library of this version and build.
bool IsOwnBuild(const SRubyRendezvous& table);
// Lists the library in the table (interpreter thread).
void AddRendezvousLibrary(SRubyRendezvous& table, SRubyLibrary& library);

}  // namespace qm::ruby
