// The global functions of the interpreter's embedded use (private methods of Kernel,
// in this order): alert, showCursor, messageBox, playSound, extractGoalData,
// schematicLocation and playbackInfo. `console` is the start-up text's.
#include <atomic>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/Files.h"
#include "base/FolderTree.h"
#include "base/Paths.h"
#include "engine/root/CSynth.h"
#include "platform/msgbox.h"
#include "ruby/CRubyThread.h"
#include "ruby/RubyScriptHost.h"
#include "ruby/component/CInstRubyEdit.h"
#include "ruby/events/RubyScriptEvents.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyCalls.h"
#include "ruby/runtime/RubyValue.h"
#include "ruby/script/NativeMethods.h"
#include "ruby/script/ScriptClasses.h"
#include "ruby/script/ScriptSound.h"

namespace qm::ruby {
namespace {

std::atomic<GoalListReader> g_goalListReader{nullptr};

// alert(text): a box with an OK button, at once on the interpreter thread; the script
// (and whoever waits for its request) goes on when it is closed.
VALUE Alert(VALUE, VALUE text) {
  AfxMessageBox(RubyValueToString(text), MB_OK);
  return kQnil;
}

// showCursor(flag): false hides the pointer, anything else (nil too) shows it, on the
// user-interface thread; the system's display counter nests hides and shows. Nothing
// without a component in an engine.
VALUE ShowCursorGlobal(VALUE self, VALUE flag) {
  CInstRubyEdit* component = ScriptComponentOf(self);
  CSynth* engine = component ? component->GetEngine() : nullptr;
  if (!engine) return kQnil;
  auto* event = new CTimedEventShowCursor(flag != kQfalse);
  // Due now, so that it comes after what the script sent before it.
  event->m_dueTime = engine->GetSchedulerTime();
  CRubyThread::Instance().AddDeferredGuiEvent(event);
  return kQnil;
}

struct SStyleWord {
  const char* word;
  UINT style;
};
// Each group's words in the order they are tested; the first found wins ("yesno" is
// looked for after "yesnocancel").
const SStyleWord kButtonWords[] = {{"okcancel", MB_OKCANCEL},     {"retrycancel", MB_RETRYCANCEL},
                                   {"yesnocancel", MB_YESNOCANCEL}, {"yesno", MB_YESNO},
                                   {"abortretryignore", MB_ABORTRETRYIGNORE}};
const SStyleWord kIconWords[] = {{"exclaim", MB_ICONEXCLAMATION}, {"exclamation", MB_ICONEXCLAMATION},
                                 {"warning", MB_ICONEXCLAMATION}, {"information", MB_ICONINFORMATION},
                                 {"question", MB_ICONQUESTION},   {"stop", MB_ICONSTOP},
                                 {"error", MB_ICONSTOP},          {"hand", MB_ICONSTOP}};
const SStyleWord kDefaultWords[] = {{"defbutton1", MB_DEFBUTTON1}, {"defbutton2", MB_DEFBUTTON2},
                                    {"defbutton3", MB_DEFBUTTON3}, {"defbutton4", MB_DEFBUTTON4}};

template <size_t N>
UINT FirstWord(const std::string& options, const SStyleWord (&words)[N]) {
  for (const SStyleWord& w : words)
    if (options.find(w.word) != std::string::npos) return w.style;
  return 0;
}

}  // namespace

UINT MessageBoxStyleOf(const CString& options) {
  CString lower = options;
  lower.MakeLower();
  const std::string& text = lower.str();
  return FirstWord(text, kButtonWords) | FirstWord(text, kIconWords) | FirstWord(text, kDefaultWords);
}

namespace {

// messageBox(text) or (id, text [, title [, options]]): queues the box for the
// user-interface thread, which shows it over the engine's window and passes the
// answer to messageBoxFinished. Nil (nothing queued) without a text or a window.
VALUE MessageBoxGlobal(int argc, VALUE* argv, VALUE self) {
  if (argc < 1) return kQnil;
  // The conversion that may raise comes before anything is made.
  const int32_t id = argc > 1 ? RubyValueToInt(argv[0]) : 0;
  CInstRubyEdit* component = ScriptComponentOf(self);
  CSynth* engine = component ? component->GetEngine() : nullptr;
  if (!engine || !engine->GetWindowState().m_schematicWnd) return kQnil;
  auto* event = new CTimedEventMessageBox();
  event->m_dueTime = engine->GetSchedulerTime();
  event->m_id = id;
  event->m_text = RubyValueToString(argv[argc > 1 ? 1 : 0]);
  event->m_title = argc > 2 ? RubyValueToString(argv[2]) : CString("Alert");
  event->m_style = argc > 3 ? MessageBoxStyleOf(RubyValueToString(argv[3])) : 0;
  event->m_component = component->GetRef();
  CRubyThread::Instance().AddDeferredGuiEvent(event);
  return kQtrue;
}

// playSound([file [, mode]]): no file (or an empty one) stops the sound; "SYNC" waits
// for its end, "LOOP" repeats it until stopped. A name that is no file is looked for
// in the schematic's folder. Always true.
VALUE PlaySoundGlobal(int argc, VALUE* argv, VALUE self) {
  const CString file = argc > 0 ? RubyValueToString(argv[0]) : CString();
  CString mode = argc > 1 ? RubyValueToString(argv[1]) : CString();
  mode.MakeUpper();
  CScriptSound& sound = CScriptSound::Instance();
  if (file.IsEmpty()) {
    sound.Stop();
    return kQtrue;
  }
  CString path;
  if (FileExists(file) && !IsFolder(file)) {
    path = file;
  } else {
    CInstRubyEdit* component = ScriptComponentOf(self);
    CSynth* engine = component ? component->GetEngine() : nullptr;
    const CString folder = engine ? GetFolderPart(engine->GetLoadState().m_schematicPath) : CString();
    if (folder.IsEmpty()) return kQtrue;
    path = folder + "\\" + file;
  }
  const CScriptSound::EMode how = mode == "SYNC"   ? CScriptSound::EMode::Sync
                                  : mode == "LOOP" ? CScriptSound::EMode::Loop
                                                   : CScriptSound::EMode::Async;
  sound.Play(OsPathOf(path), how);
  return kQtrue;
}

// The goal results of one schematic: label => completion time in seconds, or -1 for a
// goal not completed. A file the reader refuses gives none.
VALUE GoalsOfFile(const CString& path) {
  const VALUE goals = Rb().rb_hash_new();
  const GoalListReader reader = g_goalListReader.load();
  if (!reader) return goals;
  std::vector<CString> texts;
  try {
    texts = reader(path);
  } catch (...) {
    return goals;
  }
  for (const CString& text : texts) {
    const int comma = text.Find(',');
    if (comma < 0) continue;
    const bool done = text.GetLength() > comma + 1 && text[comma + 1] == '1';
    const long seconds = done ? std::atol(text.Mid(comma + 3).GetString()) : -1;
    Rb().rb_hash_aset(goals, StringToRubyValue(text.Left(comma)), Rb().rb_int2inum((intptr_t)seconds));
  }
  return goals;
}

// extractGoalData(folder): {name of F => {subfolder => {...}}}; a folder without
// subfolders maps each of its schematic files (by name without extension) to its goal
// results; a folder with subfolders shows only them.
VALUE ExtractGoalData(VALUE, VALUE folderValue) {
  const CString top = RubyValueToString(folderValue);
  std::vector<std::pair<CString, int>> folders{{top, 0}};
  ListSubfolders(top, folders, 0);
  const VALUE result = Rb().rb_hash_new();
  std::vector<VALUE> stack{result};
  int previousDepth = 0;
  for (size_t i = 0; i < folders.size(); ++i) {
    const auto& [folder, depth] = folders[i];
    for (int up = previousDepth - depth; up > 0 && stack.size() > 1; --up) stack.pop_back();
    previousDepth = depth;
    const VALUE parent = stack.back();
    const VALUE name = StringToRubyValue(GetFileNamePart(folder));
    const VALUE entry = Rb().rb_hash_new();
    Rb().rb_hash_aset(parent, name, entry);
    if (i + 1 < folders.size() && folders[i + 1].second > depth) {
      stack.push_back(entry);
      continue;
    }
    std::vector<CString> files;
    FindFiles(folder, files, "qmm", false, CString(), 1);
    for (const CString& file : files)
      Rb().rb_hash_aset(entry, StringToRubyValue(RemoveFileExtension(file)), GoalsOfFile(folder + "\\" + file));
  }
  return result;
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

const SNativeMethod kGlobalFunctions[] = {
    {"alert", NativeMethod(&Alert), 1},
    {"showCursor", NativeMethod(&ShowCursorGlobal), 1},
    {"messageBox", NativeMethod(&MessageBoxGlobal), -1},
    {"playSound", NativeMethod(&PlaySoundGlobal), -1},
    {"extractGoalData", NativeMethod(&ExtractGoalData), 1},
    {"schematicLocation", NativeMethod(&SchematicLocation), 0},
    {"playbackInfo", NativeMethod(&PlaybackInfoNow), 0},
};

}  // namespace

void RegisterGlobalFunctions() {
  // PlaybackInfo is registered later; its global looks the class up when called.
  for (const SNativeMethod& m : kGlobalFunctions) Rb().rb_define_global_function(m.name, m.fn, m.arity);
}

void SetGoalListReader(GoalListReader reader) { g_goalListReader.store(reader); }

}  // namespace qm::ruby
