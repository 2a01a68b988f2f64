// The console a script writes to: `$stdout` is a ConsoleOut, whose methods act on the
// component whose request is running, and the start-up text that sets it up with the
// global functions of the interpreter's embedded use.
#include <mutex>
#include <string>

#include "base/Paths.h"
#include "base/RunMode.h"
#include "engine/root/CSynth.h"
#include "ruby/CRubyThread.h"
#include "ruby/component/CInstRubyEdit.h"
#include "ruby/events/RubyScriptEvents.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyCalls.h"
#include "ruby/runtime/RubyValue.h"
#include "ruby/script/NativeMethods.h"
#include "ruby/script/ScriptClasses.h"
#include "ruby/script/ScriptTexts.h"
#include "platform/log.h"

namespace qm::ruby {
namespace {

VALUE Write(VALUE self, VALUE x) {
  if (CInstRubyEdit* component = ScriptComponentOf(self)) {
    component->AppendConsoleText(RubyValueToString(x));
    component->InvalidateOutputPane();
  }
  return kQnil;
}

VALUE Clear(VALUE self) {
  if (CInstRubyEdit* component = ScriptComponentOf(self)) {
    component->ClearConsole();
    component->InvalidateOutputPane();
  }
  return kQnil;
}

VALUE SetMaxLines(VALUE self, VALUE n) {
  if (CInstRubyEdit* component = ScriptComponentOf(self)) component->SetConsoleLineLimit(RubyValueToInt(n));
  return n;
}

VALUE MaxLines(VALUE self) {
  CInstRubyEdit* component = ScriptComponentOf(self);
  return FixnumFrom(component ? component->GetConsoleLineLimit() : 0);
}

VALUE ToS(VALUE self) {
  CInstRubyEdit* component = ScriptComponentOf(self);
  return StringToRubyValue(component ? component->GetConsoleText() : CString());
}

VALUE Flush(VALUE self) { return self; }

VALUE SysWrite(VALUE self, VALUE x) {
  VALUE arg = x;
  return Rb().rb_funcallv(self, Intern("write"), 1, &arg);
}

VALUE Append(VALUE self, VALUE x) {
  SysWrite(self, x);
  return self;
}

// write_nonblock(buf, exception: ...): the keywords are ignored.
VALUE WriteNonblock(int argc, VALUE* argv, VALUE self) {
  if (argc < 1) return kQnil;
  return SysWrite(self, argv[0]);
}

const SNativeMethod kConsoleMethods[] = {
    {"write", NativeMethod(&Write), 1},
    {"clear", NativeMethod(&Clear), 0},
    {"maxLines=", NativeMethod(&SetMaxLines), 1},
    {"maxLines", NativeMethod(&MaxLines), 0},
    {"to_s", NativeMethod(&ToS), 0},
    {"flush", NativeMethod(&Flush), 0},
    {"syswrite", NativeMethod(&SysWrite), 1},
    {"<<", NativeMethod(&Append), 1},
    {"write_nonblock", NativeMethod(&WriteNonblock), -1},
};

// ---- global functions ----

// showCursor(flag): false hides the pointer, anything else (nil too) shows it, on the
// user-interface thread; the system's display counter nests hides and shows. Nothing
// without a component in an engine.
VALUE ShowCursorGlobal(VALUE self, VALUE flag) {
  CInstRubyEdit* component = ScriptComponentOf(self);
  if (component && component->GetEngine())
    CRubyThread::Instance().AddDeferredGuiEvent(new CTimedEventShowCursor(flag != kQfalse));
  return kQnil;
}

// {:folder, :filename} of the schematic the running component's engine holds; both ""
// without component or engine. Either separator splits the path.
VALUE SchematicLocation(VALUE self) {
  CInstRubyEdit* component = ScriptComponentOf(self);
  CSynth* engine = component ? component->GetEngine() : nullptr;
  const CString path = engine ? engine->GetLoadState().m_schematicPath : CString();
  const VALUE hash = Rb().rb_hash_new();
  Rb().rb_hash_aset(hash, Rb().rb_id2sym(Intern("folder")), StringToRubyValue(GetFolderPart(path)));
  Rb().rb_hash_aset(hash, Rb().rb_id2sym(Intern("filename")), StringToRubyValue(GetFileNamePart(path)));
  return hash;
}

// A new PlaybackInfo, filled from the host's current values by its allocator.
VALUE PlaybackInfoNow(VALUE) {
  const VALUE klass = CRubyThread::Instance().GetClass(RUBY_CLASS_PLAYBACKINFO);
  return klass ? Rb().rb_funcallv(klass, Intern("new"), 0, nullptr) : kQnil;
}

// A Ruby literal that reads back as exactly these bytes: in single quotes only the
// backslash and the quote itself are escapes.
std::string RubyLiteral(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// The folder steps of the start-up, for the library's folder D: the working folder
// moves to D only where the process is ours (a program, the authoring mode), since a
// plug-in would move its host's; $EXE_PATH and $INSTALL_PATH name D, and D/RubyInc and
// D/RubyBin64 come in front of the interpreter's own library path, which keeps its
// standard libraries.
std::string FolderScript(const std::string& folder) {
  if (folder.empty()) return std::string();
  const std::string d = RubyLiteral(folder);
  std::string script;
  const int mode = GetRunMode();
  if (mode == RUNMODE_AUTHORING || mode == RUNMODE_PROGRAM) script += "begin; Dir.chdir(" + d + "); rescue SystemCallError; end\n";
  script += "$EXE_PATH = " + d + "\n$INSTALL_PATH = $EXE_PATH\n";
  script += "$LOAD_PATH.unshift($EXE_PATH + '/RubyInc', $EXE_PATH + '/RubyBin64')\n";
  return script;
}

const SNativeMethod kGlobalFunctions[] = {
    {"showCursor", NativeMethod(&ShowCursorGlobal), 1},
    {"schematicLocation", NativeMethod(&SchematicLocation), 0},
    {"playbackInfo", NativeMethod(&PlaybackInfoNow), 0},
};

}  // namespace

void RegisterConsole() {
  const VALUE klass = Rb().rb_define_class("ConsoleOut", *Rb().rb_cObject);
  for (const SNativeMethod& m : kConsoleMethods) Rb().rb_define_method(klass, m.name, m.fn, m.arity);
  // The interpreter's own IO formatting, writing through the receiver's write.
  Rb().rb_define_method(klass, "puts", NativeMethod(Rb().rb_io_puts), -1);
  Rb().rb_define_method(klass, "print", NativeMethod(Rb().rb_io_print), -1);
  Rb().rb_define_method(klass, "printf", NativeMethod(Rb().rb_io_printf), -1);
  // PlaybackInfo is registered later; the global looks its class up when called.
  for (const SNativeMethod& m : kGlobalFunctions) Rb().rb_define_global_function(m.name, m.fn, m.arity);
  int state = 0;
  RubyEvalString(kStartupScript, &state);
  // The start-up text is reported nowhere: the interpreter goes on with what succeeded.
  if (state) Rb().rb_set_errinfo(kQnil);
  const std::string folders = FolderScript(CRubyThread::Instance().GetFolder().GetString());
  if (!folders.empty()) {
    state = 0;
    RubyEvalString(folders.c_str(), &state);
    if (state) Rb().rb_set_errinfo(kQnil);
  }
}

}  // namespace qm::ruby
