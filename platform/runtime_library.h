// Libraries that serve one feature and that a host may lack are opened at run time by
// their Debian sonames; an environment variable may name another file instead.
#pragma once

// The handle of the library (never closed), or null after one logged line that says
// which feature is off: "<feature> off: <name> could not be loaded".
void* LoadFeatureLibrary(const char* soname, const char* overrideVariable, const char* feature);

// The function of that name in lib, or null.
void* FindLibraryFunction(void* lib, const char* name);

// Looks a function up into fn; ok becomes false when it is missing.
template <class Fn>
void ResolveLibraryFunction(void* lib, Fn& fn, const char* name, bool& ok) {
  fn = reinterpret_cast<Fn>(FindLibraryFunction(lib, name));
  ok = ok && fn;
}
