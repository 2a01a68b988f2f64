// The console a script writes to: `$stdout` is a ConsoleOut, whose methods act on the
// component whose request is running, and the start-up text that sets it up after the
// global functions of the interpreter's embedded use.
#include <mutex>
#include <string>
#include <vector>

#include "base/RunMode.h"
#include "base/SystemFolders.h"
#include "platform/codepage.h"
#include "ruby/CRubyThread.h"
#include "ruby/component/CInstRubyEdit.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyCalls.h"
#include "ruby/script/ScriptClasses.h"
#include "ruby/runtime/RubyValue.h"
#include "ruby/script/NativeMethods.h"
#include "ruby/script/ScriptClasses.h"
#include "ruby/script/ScriptTexts.h"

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

// ---- start-up ----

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

// The folder steps of the start-up. D is the library's folder, W the folder the
// payload's files were written to (may be empty), I the installation folder (empty
// outside the authoring mode). The working folder moves (to W, else D) only where the
// process is ours (a program, the authoring mode), since a plug-in would move its
// host's. $EXE_PATH names D and $INSTALL_PATH I, else D. The library folders come in
// front of the interpreter's own path, which keeps its standard libraries: D/RubyInc,
// D/RubyBin64, then I's, then W, W/RubyInc and W/RubyBin64. Folder names are kept byte
// for byte: on this system a backslash is part of a name, not a separator.
std::string FolderScript(const std::string& d, const std::string& w, const std::string& i) {
  if (d.empty() && w.empty()) return std::string();
  std::string script;
  const int mode = GetRunMode();
  const std::string home = w.empty() ? d : w;
  if (mode == RUNMODE_AUTHORING || mode == RUNMODE_PROGRAM)
    script += "begin; Dir.chdir(" + RubyLiteral(home) + "); rescue SystemCallError; end\n";
  std::vector<std::string> folders;
  if (!d.empty()) folders = {d + "/RubyInc", d + "/RubyBin64"};
  script += "$EXE_PATH = " + RubyLiteral(d) + "\n";
  script += "$INSTALL_PATH = " + RubyLiteral(i.empty() ? d : i) + "\n";
  if (!i.empty()) folders.insert(folders.end(), {i + "/RubyInc", i + "/RubyBin64"});
  if (!w.empty()) folders.insert(folders.end(), {w, w + "/RubyInc", w + "/RubyBin64"});
  std::string list;
  for (const std::string& folder : folders) list += (list.empty() ? "" : ", ") + RubyLiteral(folder);
  script += "$LOAD_PATH.unshift(" + list + ")\n";
  return script;
}

}  // namespace

void RegisterConsole() {
  const VALUE klass = Rb().rb_define_class("ConsoleOut", *Rb().rb_cObject);
  for (const SNativeMethod& m : kConsoleMethods) Rb().rb_define_method(klass, m.name, m.fn, m.arity);
  // The interpreter's own IO formatting, writing through the receiver's write.
  Rb().rb_define_method(klass, "puts", NativeMethod(Rb().rb_io_puts), -1);
  Rb().rb_define_method(klass, "print", NativeMethod(Rb().rb_io_print), -1);
  Rb().rb_define_method(klass, "printf", NativeMethod(Rb().rb_io_printf), -1);
  RegisterGlobalFunctions();
  // The start-up definitions and folders are the first library's.
  if (IsAdoptingScriptClasses()) return;
  int state = 0;
  RubyEvalString(kStartupScript, &state);
  // The start-up text is reported nowhere: the interpreter goes on with what succeeded.
  if (state) Rb().rb_set_errinfo(kQnil);
  const std::string folders = FolderScript(Cp1252ToUtf8(GetModuleFolder().str()),
                                           Cp1252ToUtf8(CRubyThread::Instance().GetFolder().str()),
                                           Cp1252ToUtf8(GetInstallFolder().str()));
  if (!folders.empty()) {
    state = 0;
    RubyEvalString(folders.c_str(), &state);
    if (state) Rb().rb_set_errinfo(kQnil);
  }
}

}  // namespace qm::ruby
