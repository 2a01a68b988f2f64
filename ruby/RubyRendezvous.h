// How the libraries of ours in one process share the process's one interpreter.
// See RubyRendezvous.cpp for the design.
#pragma once
#include <cstdint>

namespace qm::ruby {

// The process-wide table, as every version of the rendezvous lays it out: a library
// reads magic, version and size before anything else, and shares the interpreter
// only with a table of its own version and build.
struct SRubyRendezvous {
  char magic[8];         // "QMRUBYRV"
  uint32_t version;      // kRendezvousVersion of the library that made the table
  uint32_t size;         // sizeof the table as that library laid it out
  char build[64];        // the build identity of that library (see BuildIdentity)
  void* thread;          // that library's interpreter thread object (CRubyThread)
};

inline constexpr uint32_t kRendezvousVersion = 1;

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

}  // namespace qm::ruby
