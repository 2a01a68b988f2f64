/*
 * Turns native functions into Ruby classes and converts between script objects and the C++ records
 * they wrap. A component method finds its component through ScriptComponentOf, from the receiver's
 * record or, for a global call, from the running request, and answers nil or an empty text when
 * there is none. Registration fills file-level handles and symbols that later calls read, so it
 * has to run first. It runs either to define the classes or, with g_adopting set, to collect
 * handles and record methods for classes that already exist; both runs must make the same
 * definitions in the same order.
 */
#include "ruby/script/ScriptClasses.h"

#include <memory>
#include <mutex>

#include "engine/modules/CInstCustom.h"
#include "ruby/CRubyThread.h"
#include "ruby/component/CInstRubyEdit.h"
#include "ruby/component/RubyEditLifetime.h"
#include "ruby/component/RubyRoots.h"
#include "ruby/graphics/GraphicsClasses.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyCalls.h"
#include "ruby/runtime/RubyValue.h"
#include "ruby/script/ScriptMethods.h"
#include "ruby/script/ScriptTexts.h"
#include "platform/log.h"

namespace qm::ruby {
namespace {

// Stays 0 until RegisterCustomModule has run; Parent answers nil until then.
VALUE g_customModuleClass = 0;
// LineFormat's token kinds, by position.
constexpr const char* kTokenNames[] = {
    "ident",   "delimeter", "operator", "keyword", "class",   "method",  "comment", "class_variable",
    "instance_variable", "global_variable", "symbol", "constant", "integer", "float", "char", "content",
    "string",  "regexp",    "shell",    "schematic",
};
// Filled at registration and parallel to kTokenNames: the position of a symbol here is the token
// number stored in a HighlightRange.
VALUE g_tokenSymbols[std::size(kTokenNames)] = {};

// The record of an object that this layer wrapped; null for an object a script made
// itself (a subclass's or an allocated one holds none).
void* RecordOf(VALUE object) { return RubyType(object) == RT_DATA ? RubyDataPointer(object) : nullptr; }

// The overloads accept only these signatures and erase them to one pointer type. The arity given
// at definition must therefore match: 0, 1 or 3 for the fixed forms, -1 for the argc/argv form.
RubyMethodFn Native(VALUE (*fn)(VALUE)) { return reinterpret_cast<RubyMethodFn>(fn); }
RubyMethodFn Native(VALUE (*fn)(VALUE, VALUE)) { return reinterpret_cast<RubyMethodFn>(fn); }
RubyMethodFn Native(VALUE (*fn)(VALUE, VALUE, VALUE, VALUE)) { return reinterpret_cast<RubyMethodFn>(fn); }
RubyMethodFn Native(VALUE (*fn)(int, VALUE*, VALUE)) { return reinterpret_cast<RubyMethodFn>(fn); }

// An instance method of the class and a global function under the same name.
template <class Fn>
void DefineBoth(VALUE klass, const char* name, Fn fn, int arity) {
  // During registration both calls are recorded, so one DefineBoth takes two consecutive places
  // among the methods of its arity.
  Rb().rb_define_method(klass, name, Native(fn), arity);
  Rb().rb_define_global_function(name, Native(fn), arity);
}

// ---- RubyEdit ----

void FreeRubyEditObject(void* component) { CRubyEditLifetime::ScriptObjectFreed(component); }

VALUE Caption(VALUE self) {
  CInstRubyEdit* component = ScriptComponentOf(self);
  return StringToRubyValue(component ? component->GetLabel() : CString());
}

void FreeModuleHandle(void* handle) { delete static_cast<std::shared_ptr<CModuleHandle>*>(handle); }

// The new object holds a shared handle instead of the module's address, so it can outlive the
// module. A component without a parent still yields an object, with an empty handle, whose caption
// is an empty text.
VALUE Parent(VALUE self) {
  CInstRubyEdit* component = ScriptComponentOf(self);
  if (!component || !g_customModuleClass) return kQnil;
  CInstCustom* parent = component->GetParent();
  auto* handle = new std::shared_ptr<CModuleHandle>(parent ? parent->GetHandle() : nullptr);
  return Rb().rb_data_object_wrap(g_customModuleClass, handle, nullptr, &FreeModuleHandle);
}

VALUE SetupInputVariablesMethod(int, VALUE*, VALUE self) {
  if (CInstRubyEdit* component = ScriptComponentOf(self)) component->SetupInputVariables();
  return kQnil;
}

VALUE ClearErrorsMethod(int, VALUE*, VALUE self) {
  if (CInstRubyEdit* component = ScriptComponentOf(self)) component->ClearErrors();
  return kQnil;
}

VALUE ReturnNil(VALUE) { return kQnil; }
VALUE ReturnNil1(VALUE, VALUE) { return kQnil; }

bool g_adopting = false;  // interpreter thread

void EvaluateText(const char* what, const char* text) {
  // While adopting, the shared interpreter has already run the text.
  if (g_adopting) return;
  int state = 0;
  RubyEvalString(text, &state);
  if (state) {
    // The failed evaluation leaves its exception pending; clearing it keeps the error away from
    // later calls, and registration goes on.
    Rb().rb_set_errinfo(kQnil);
    DebugPrintf("Ruby: the %s could not be evaluated\n", what);
  }
}

void RegisterRubyEdit() {
  VALUE klass = Rb().rb_define_class("RubyEdit", *Rb().rb_cObject);
  CRubyThread::Instance().SetClass(RUBY_CLASS_RUBYEDIT, klass);
  DefineRubyEditFlowMethods(klass);
  DefineRubyEditViewMethods(klass);
  DefineBoth(klass, "setupInputVariables", &SetupInputVariablesMethod, -1);
  DefineBoth(klass, "clearErrors", &ClearErrorsMethod, -1);
  DefineBoth(klass, "caption", &Caption, 0);
  DefineBoth(klass, "parent", &Parent, 0);
  DefineTimedCallMethods(klass);
  Rb().rb_define_method(klass, "saveState", Native(&ReturnNil), 0);
  Rb().rb_define_method(klass, "loadState", Native(&ReturnNil1), 1);
  // Runs after the native definitions, so the Ruby text finds those methods in place.
  EvaluateText("RubyEdit prelude", kRubyEditPrelude);
}

// ---- RubyEditConnector ----

void RegisterRubyEditConnector() {
  EvaluateText("RubyEditConnector class", kRubyEditConnectorText);
  int state = 0;
  // Evaluating the bare constant name fetches the class. This bypasses EvaluateText on purpose,
  // since an adopting library needs the handle too.
  VALUE klass = RubyEvalString("RubyEditConnector", &state);
  if (state) {
    Rb().rb_set_errinfo(kQnil);
    return;
  }
  CRubyThread::Instance().SetClass(RUBY_CLASS_RUBYEDITCONNECTOR, klass);
}

// ---- CustomModule ----

VALUE ModuleCaption(VALUE self) {
  CString label;
  if (auto* handle = static_cast<std::shared_ptr<CModuleHandle>*>(RecordOf(self)); handle && *handle) {
    // The lock is held across both the test and GetLabel, because the handle may exist while its
    // module pointer is null.
    std::lock_guard<std::mutex> lock((*handle)->mutex);
    if ((*handle)->module) label = (*handle)->module->GetLabel();
  }
  return StringToRubyValue(label);
}

void RegisterCustomModule() {
  g_customModuleClass = Rb().rb_define_class("CustomModule", *Rb().rb_cObject);
  Rb().rb_define_method(g_customModuleClass, "caption", Native(&ModuleCaption), 0);
}

// ---- LineFormat ----

std::vector<HighlightLine>* LinesOf(VALUE self) {
  return static_cast<std::vector<HighlightLine>*>(RecordOf(self));
}

// Opens the line that addSection and endLine then work on; without one, both do nothing.
VALUE NewLine(VALUE self) {
  if (auto* lines = LinesOf(self)) lines->emplace_back();
  return kQnil;
}

VALUE AddSection(VALUE self, VALUE start, VALUE end, VALUE kind) {
  auto* lines = LinesOf(self);
  if (!lines || lines->empty()) return kQnil;
  // Both conversions come before the allocation below, so a conversion that raises leaves no range
  // behind.
  const int first = RubyValueToInt(start), last = RubyValueToInt(end);
  if (last < first) return kQnil;
  // A kind that matches no symbol stays 0, the same as :ident; :keyword gives 3.
  int token = 0;
  for (size_t i = 0; i < std::size(g_tokenSymbols); ++i)
    if (g_tokenSymbols[i] == kind) token = (int)i;
  lines->back().push_back(new HighlightRange{first, last, token, -1});
  return kQnil;
}

VALUE EndLine(VALUE self, VALUE length) {
  auto* lines = LinesOf(self);
  if (!lines || lines->empty()) return kQnil;
  FillHighlightGaps(lines->back(), RubyValueToInt(length));
  return kQnil;
}

VALUE ClearLines(VALUE self) {
  if (auto* lines = LinesOf(self)) {
    // The ranges were made with new and the line holds plain pointers, so clearing the vector
    // alone would leak them.
    for (HighlightLine& line : *lines) DeleteHighlightRanges(line);
    lines->clear();
  }
  return kQnil;
}

void RegisterLineFormat() {
  for (size_t i = 0; i < std::size(kTokenNames); ++i) g_tokenSymbols[i] = Rb().rb_id2sym(Intern(kTokenNames[i]));
  VALUE klass = Rb().rb_define_class("LineFormat", *Rb().rb_cObject);
  Rb().rb_define_method(klass, "newLine", Native(&NewLine), 0);
  Rb().rb_define_method(klass, "addSection", Native(&AddSection), 3);
  Rb().rb_define_method(klass, "endLine", Native(&EndLine), 1);
  Rb().rb_define_method(klass, "clear", Native(&ClearLines), 0);
  CRubyThread::Instance().SetClass(RUBY_CLASS_LINEFORMAT, klass);
}

}  // namespace

// The order counts beyond this library: a method's place selects its entry point, and names and
// arities are hashed in sequence into the signature that sharing libraries compare.
void RegisterScriptClasses() {
  RegisterRubyRootMarker();
  RegisterRubyEdit();
  RegisterRubyEditConnector();
  RegisterCustomModule();
  RegisterLineFormat();
  RegisterGraphicsClasses();
}

namespace {

// Every class, in the order the set-up has always made them; adopting and defining
// run the same order, which places each native method alike in both libraries.
void RegisterEveryClass() {
  RegisterConsole();
  RegisterScriptClasses();
  // After the drawing classes, as scripts expect them.
  RegisterValueClasses();
  RegisterServiceClasses();
}

}  // namespace

bool IsAdoptingScriptClasses() { return g_adopting; }

void DefineScriptClasses() { RegisterScriptMethods(true, &FreeRubyEditObject, &RegisterEveryClass); }

void AdoptScriptClasses() {
  // The definitions are the first library's already: these functions do nothing
  // here (the method definitions are only recorded), while look-ups, hooks and this
  // library's own collector roots go on.
  const FlatApi* real = GetRubyApi();
  if (!real) return;
  static FlatApi lookups;
  // Starts as a full copy, so look-ups still reach the interpreter. RegisterScriptMethods copies
  // the table in force in its turn, which carries the two blanked functions into its recording
  // table.
  lookups = *real;
  lookups.rb_define_alloc_func = [](VALUE, VALUE (*)(VALUE)) {};
  lookups.rb_undef_method = [](VALUE, const char*) {};
  SwapRubyApi(&lookups);
  g_adopting = true;
  // The method definitions are recorded, not made.
  RegisterScriptMethods(false, &FreeRubyEditObject, &RegisterEveryClass);
  g_adopting = false;
  // RegisterScriptMethods puts back the table it found, which is the blanked copy, so the real one
  // has to be restored here.
  SwapRubyApi(real);
}

VALUE NewRubyEditObject(CInstRubyEdit* component) {
  const VALUE klass = CRubyThread::Instance().GetClass(RUBY_CLASS_RUBYEDIT);
  if (!klass) return 0;
  // The free routine also identifies the object's library: OwnerOf compares this address to decide
  // whose code runs a method call.
  return Rb().rb_data_object_wrap(klass, component, nullptr, &FreeRubyEditObject);
}

VALUE NewLineFormat(std::vector<HighlightLine>* lines) {
  const VALUE klass = CRubyThread::Instance().GetClass(RUBY_CLASS_LINEFORMAT);
  if (!klass) return kQnil;
  // No free routine, because the object only borrows the vector; it must not be used once the
  // vector is gone.
  return Rb().rb_data_object_wrap(klass, lines, nullptr, nullptr);
}

// A RubyEdit receiver is answered from its own record alone, even when that finds no component;
// the running request is used only for other receivers, such as those of the global functions.
CInstRubyEdit* ScriptComponentOf(VALUE receiver) {
  const VALUE klass = CRubyThread::Instance().GetClass(RUBY_CLASS_RUBYEDIT);
  if (klass && Rb().rb_obj_is_kind_of(receiver, klass) == kQtrue)
    return CRubyEditLifetime::Find(RecordOf(receiver));
  return CRubyEditLifetime::Find(CRubyThread::Instance().GetCurrent());
}

}  // namespace qm::ruby
