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
// for scripts from engine values outside a Ruby call (CScriptValue::ToRubyValue) and
// of the View a draw call hands a script (NewDrawCallView): the interpreter frees them
// when it collects their objects.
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
// Leaks inside the interpreter are still left out by library: its own functions carry
// no names in Debian's build and the leak checker's stacks end in its first frame, so
// only the library's name tells its allocations apart. The interpreter gives each of
// its threads an alternate signal stack from its own heap, which the address checker
// would take for its own at the thread's end and fail to unmap: the checker sets up
// none of its own.
#pragma once

extern "C" {
const char* __lsan_default_suppressions() {
  return "leak:libgdiplus.so\nleak:libfontconfig.so\nleak:libjpeg.so\nleak:jack_ringbuffer_create\n"
         "leak:libruby-3.1.so\nleak:libcrypto.so\nleak:qm::ruby::NewRubyFrame\n"
         "leak:qm::ruby::CScriptValue::ToRubyValue\nleak:qm::ruby::NewDrawCallView\n"
         "leak:^gp_port_\n";
}
const char* __tsan_default_suppressions() {
  return "race:^Fc\nrace:jack_ringbuffer_\nthread:libjack.so\n";
}
const char* __asan_default_options() { return "allocator_may_return_null=1:use_sigaltstack=0"; }
}
