// What the sanitizers leave out in every test program, however it is started. The
// drawing library (libgdiplus, loaded at run time) and the codec and font libraries
// it uses keep caches for the process, lose memory in their decoders on broken
// pictures (a few bytes for PNG and GIF, the whole decoder state for JPEG), and lay
// out text on a font-matching thread of their own that hands results back through
// synchronisation the race checker cannot see. These lines would also hide a drawing
// object our code fails to free, so check new wrapper code once without them.
// The Ruby interpreter keeps its objects in pages it maps itself, which the leak
// checker does not read: what those objects hold (theirs, the records of our wrapped
// objects, and the OpenSSL state of its extension, the only user of that library here)
// looks lost to it while the interpreter lives; so do the records of objects made
// for scripts from engine values outside a Ruby call (CScriptValue::ToRubyValue).
// The MIDI port library's JACK client keeps ring buffers it never frees when no
// server answers. JACK's ring buffers hand data between threads through index updates
// the race checker cannot see (the library is built without it), so the ring buffer's
// own functions are left out by name; JACK's client threads may outlive a test's last
// look at them. Races are never left out by library: a library's name matches every
// frame of both stacks and the stack that created the thread, which would hide the
// races of our own callbacks on the threads that JACK and the MIDI port library start.
// Leaks are left out by the function that allocates, for the same reason.
#pragma once

extern "C" {
const char* __lsan_default_suppressions() {
  return "leak:libgdiplus.so\nleak:libfontconfig.so\nleak:libjpeg.so\nleak:jack_ringbuffer_create\n"
         // The interpreter's own allocator, and OpenSSL's.
         "leak:ruby_xmalloc\nleak:ruby_xcalloc\nleak:ruby_xrealloc\nleak:CRYPTO_\n"
         "leak:qm::ruby::NewRubyFrame\nleak:qm::ruby::CScriptValue::ToRubyValue\n";
}
const char* __tsan_default_suppressions() {
  return "race:libpangoft2-1.0.so\nrace:libfontconfig.so\n"
         "race:jack_ringbuffer_\nthread:libjack.so\n";
}
const char* __asan_default_options() { return "allocator_may_return_null=1"; }
}
