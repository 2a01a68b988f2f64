// Our declarations of the few C functions of the Ruby 3.1 interpreter that the engine
// calls (Debian's libruby3.1), resolved at run time by the library's soname so that a
// machine without Ruby still loads the plug-in: Ruby components then stay idle. The
// library is opened with RTLD_GLOBAL, since the extensions that scripts require later
// (zlib, openssl, ...) bind to the interpreter's symbols. QM_RUBY_LIBRARY names
// another file in its place.
#pragma once
#include <cstdint>

// The interpreter's value word and symbol id on x86-64 Linux (unsigned long).
using VALUE = uintptr_t;
using ID = uintptr_t;
struct rb_encoding;
// A native method as the interpreter calls it: the receiver, then as many values as
// the definition's argument count says.
using RubyMethodFn = VALUE (*)(...);

namespace qm::ruby {

struct FlatApi {
#define RUBY_FN(ret, name, args) ret(*name) args = nullptr;
#include "platform/data/ruby_functions.def"
#undef RUBY_FN
  // Class and exception values the interpreter exports as variables.
  VALUE* rb_cObject = nullptr;
  VALUE* rb_eTypeError = nullptr;
  // Set by the interpreter once a virtual machine exists in the process.
  void** ruby_current_vm_ptr = nullptr;
};

constexpr const char* kRubySoname = "libruby-3.1.so.3.1";

// The file opened: QM_RUBY_LIBRARY when set and not empty, else the soname.
const char* RubyLibraryName();
// Opens the library on the first call and resolves the table; null, after one log
// line, when it cannot be opened or lacks a function. Later calls answer the same.
const FlatApi* LoadRubyLibrary();
// The table once LoadRubyLibrary has succeeded; null before and without the library.
const FlatApi* GetRubyApi();
// Puts another table in the loaded one's place (the Ruby layer's look-up pass over
// the script classes); answers the table it replaced.
const FlatApi* SwapRubyApi(const FlatApi* api);

}  // namespace qm::ruby
