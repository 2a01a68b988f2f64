// How a native script method reaches the code of the library that owns the call.
//
// The interpreter calls a native method without any data of the definition's own, so
// the defining library gives each method an entry point of its own: one of a fixed
// set of small functions per argument count, each knowing its place in the order of
// definition. The entry finds the owning library (the library whose free routine the
// receiver carries, for a script object; else the library whose request or audio
// call runs; else its own) and calls that library's method at the same place.
#include "ruby/script/ScriptMethods.h"

#include <array>
#include <cstring>
#include <utility>

#include "platform/log.h"
#include "ruby/CRubyThread.h"
#include "ruby/RubyRendezvous.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyValue.h"

namespace qm::ruby {
namespace {

// Entry points per kind (kind 0: any number of arguments, kind n + 1: n arguments),
// well above what the script classes define today (81, 85, 94, 30, 7, 3, 1).
constexpr size_t kEntries[kMethodKinds] = {160, 160, 160, 64, 24, 16, 8, 8, 8};
constexpr size_t kMostEntries = 160;

// This library's methods and entry (interpreter thread while registering; read-only
// afterwards).
RubyMethodFn g_methods[kMethodKinds][kMostEntries] = {};
SRubyLibrary g_own{nullptr, nullptr, 0, {},
                   {g_methods[0], g_methods[1], g_methods[2], g_methods[3], g_methods[4], g_methods[5],
                    g_methods[6], g_methods[7], g_methods[8]}};
static_assert(kMethodKinds == 9, "one method list per kind above");
bool g_registered = false;
SRubyRendezvous* g_table = nullptr;  // where the libraries are listed, once this library is
int g_undispatched = 0;

// The library whose code runs a call with this receiver.
const SRubyLibrary* OwnerOf(VALUE self) {
  if (const void* freeRoutine = RubyType(self) == RT_DATA ? RubyDataFreeRoutine(self) : nullptr) {
    if (freeRoutine == reinterpret_cast<const void*>(g_own.freeScriptObject)) return &g_own;
    if (g_table)
      for (const SRubyLibrary* library = g_table->libraries.load(std::memory_order_acquire); library;
           library = library->next)
        if (freeRoutine == reinterpret_cast<const void*>(library->freeScriptObject)) return library;
  }
  const SRubyLibrary* current = CRubyThread::Instance().GetCurrentLibrary();
  return current ? current : &g_own;
}

RubyMethodFn MethodOf(VALUE self, int kind, size_t index) {
  const SRubyLibrary* owner = OwnerOf(self);
  if (owner != &g_own && index < owner->counts[kind]) return owner->methods[kind][index];
  return g_own.methods[kind][index];
}

template <size_t Index>
VALUE AnyCountEntry(int argc, VALUE* argv, VALUE self) {
  using Fn = VALUE (*)(int, VALUE*, VALUE);
  return reinterpret_cast<Fn>(MethodOf(self, 0, Index))(argc, argv, self);
}

template <size_t>
using Value = VALUE;

template <size_t Index, class Arguments>
struct SFixedEntry;
template <size_t Index, size_t... A>
struct SFixedEntry<Index, std::index_sequence<A...>> {
  static VALUE Call(VALUE self, Value<A>... args) {
    using Fn = VALUE (*)(VALUE, Value<A>...);
    return reinterpret_cast<Fn>(MethodOf(self, (int)sizeof...(A) + 1, Index))(self, args...);
  }
};

template <size_t Kind, size_t... Index>
std::array<RubyMethodFn, kMostEntries> MakeEntries(std::index_sequence<Index...>) {
  if constexpr (Kind == 0)
    return {reinterpret_cast<RubyMethodFn>(&AnyCountEntry<Index>)...};
  else
    return {reinterpret_cast<RubyMethodFn>(&SFixedEntry<Index, std::make_index_sequence<Kind - 1>>::Call)...};
}

template <size_t... Kind>
std::array<std::array<RubyMethodFn, kMostEntries>, kMethodKinds> MakeAllEntries(std::index_sequence<Kind...>) {
  return {MakeEntries<Kind>(std::make_index_sequence<kEntries[Kind]>())...};
}

const std::array<std::array<RubyMethodFn, kMostEntries>, kMethodKinds>& Entries() {
  static const auto entries = MakeAllEntries(std::make_index_sequence<kMethodKinds>());
  return entries;
}

// The registration's state (interpreter thread).
const FlatApi* g_registering = nullptr;  // the table the registration started with
bool g_defining = false;

void AddToSignature(const char* name, int arity) {
  uint64_t hash = g_own.signature ? g_own.signature : 1469598103934665603ull;
  for (const char* c = name; *c; ++c) hash = (hash ^ (unsigned char)*c) * 1099511628211ull;
  hash = (hash ^ (unsigned char)(arity + 2)) * 1099511628211ull;
  g_own.signature = hash;
}

// Records the method; answers what the interpreter is to call for it: its entry
// point, or the method itself when it has none.
RubyMethodFn Record(const char* name, RubyMethodFn fn, int arity) {
  AddToSignature(name, arity);
  const int kind = arity + 1;
  if (kind < 0 || kind >= kMethodKinds || g_own.counts[kind] >= kEntries[kind]) {
    if (g_defining) {
      ++g_undispatched;
      DebugPrintf("Ruby: the script method %s runs the defining library's code for every script\n", name);
    }
    return fn;
  }
  const uint32_t index = g_own.counts[kind]++;
  g_methods[kind][index] = fn;
  return Entries()[kind][index];
}

void DefineMethod(VALUE klass, const char* name, RubyMethodFn fn, int arity) {
  fn = Record(name, fn, arity);
  if (g_defining) g_registering->rb_define_method(klass, name, fn, arity);
}
void DefinePrivateMethod(VALUE klass, const char* name, RubyMethodFn fn, int arity) {
  fn = Record(name, fn, arity);
  if (g_defining) g_registering->rb_define_private_method(klass, name, fn, arity);
}
void DefineSingletonMethod(VALUE object, const char* name, RubyMethodFn fn, int arity) {
  fn = Record(name, fn, arity);
  if (g_defining) g_registering->rb_define_singleton_method(object, name, fn, arity);
}
void DefineGlobalFunction(const char* name, RubyMethodFn fn, int arity) {
  fn = Record(name, fn, arity);
  if (g_defining) g_registering->rb_define_global_function(name, fn, arity);
}

// Lists this library in the process's table, unless its methods are not the ones
// the listed libraries recorded.
void ListOwnLibrary() {
  SRubyRendezvous* table = FindRendezvous();
  if (!table || !IsOwnBuild(*table)) return;
  if (const SRubyLibrary* listed = table->libraries.load(std::memory_order_acquire);
      listed && (listed->signature != g_own.signature ||
                 std::memcmp(listed->counts, g_own.counts, sizeof g_own.counts) != 0)) {
    DebugPrintf("Ruby: this library's script methods differ from the shared interpreter's; its scripts run the "
                "defining library's code\n");
    return;
  }
  AddRendezvousLibrary(*table, g_own);
  g_table = table;
}

}  // namespace

void RegisterScriptMethods(bool defining, void (*freeScriptObject)(void*), const std::function<void()>& body) {
  const FlatApi* current = GetRubyApi();
  if (!current || g_registered) return;
  g_registered = true;
  static FlatApi recording;
  recording = *current;
  recording.rb_define_method = &DefineMethod;
  recording.rb_define_private_method = &DefinePrivateMethod;
  recording.rb_define_singleton_method = &DefineSingletonMethod;
  recording.rb_define_global_function = &DefineGlobalFunction;
  g_registering = current;
  g_defining = defining;
  g_own.freeScriptObject = freeScriptObject;
  SwapRubyApi(&recording);
  body();
  SwapRubyApi(current);
  g_registering = nullptr;
  ListOwnLibrary();
}

const SRubyLibrary* OwnRubyLibrary() { return &g_own; }

int UndispatchedScriptMethods() { return g_undispatched; }

}  // namespace qm::ruby
