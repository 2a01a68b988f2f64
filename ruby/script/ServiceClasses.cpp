// Registry (small values a script keeps in the registry store, under a root and a
// sub-key it chooses, in every run mode) and DropListItems (the parsed form of a
// drop-list item text, "A,<<,B,C,>>,D": "<<" and ">>" nest, "-----" separates).
//
// No method raises on its own: failures answer false, nil or the default. Argument
// conversions (the interpreter's own, for a too large Integer) run before any C++
// object that would need destruction exists, so the interpreter's jump leaks nothing.
#include <algorithm>
#include <string>
#include <vector>

#include "base/CDropListItems.h"
#include "base/CRegistryKey.h"
#include "platform/registry.h"
#include "ruby/CRubyThread.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyValue.h"
#include "ruby/script/NativeMethods.h"
#include "ruby/script/ScriptClasses.h"

namespace qm::ruby {
namespace {

VALUE Bool(bool b) { return b ? kQtrue : kQfalse; }

// Guards the casts in KeyOf and DropListOf: a record is handed out only after the object proves to
// be a data object of that class or a subclass. Callers turn the null for anything else into
// false, nil or an empty result.
void* RecordOfClass(VALUE object, ERubyClass which) {
  const VALUE klass = CRubyThread::Instance().GetClass(which);
  if (!klass || RubyType(object) != RT_DATA || Rb().rb_obj_is_kind_of(object, klass) != kQtrue) return nullptr;
  return RubyDataPointer(object);
}

// ---- Registry ----

// The store is reached for the script's own reads and writes in every run mode. Only
// calls that cannot raise run inside: the interpreter's jump would skip the scope's end.
template <class F>
auto InStore(F f) {
  // The access lasts until the callback has returned, so arguments are converted before the call
  // and results turned into Ruby values after it.
  qm::CRegistryStoreAccess access;
  return f();
}

void FreeKey(void* record) { delete static_cast<CRegistryKey*>(record); }

CRegistryKey* KeyOf(VALUE self) { return static_cast<CRegistryKey*>(RecordOfClass(self, RUBY_CLASS_REGISTRY)); }

struct SRootName {
  const char* name;
  HKEY root;
};
// HKEY_CURRENT_CONFIG is named so that it is recognised, but the key refuses it.
const SRootName kRootNames[] = {
    {"HKEY_CURRENT_USER", HKEY_CURRENT_USER}, {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKEY_USERS", HKEY_USERS},               {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};

// "ROOT\sub\key", "ROOT" or "sub\key" (under the current root). A root alone answers
// whether it was set and keeps the stored sub-key.
bool OpenPath(CRegistryKey& key, const std::string& path, bool create) {
  // An empty path is a failure here; RegistryNew skips the call for one, while setKey answers
  // false.
  if (path.empty()) return false;
  const size_t slash = path.find('\\');
  // With no backslash, slash is npos and the whole path becomes the word. For
  // "hkey_current_user\Tools\A", slash is 17, the word becomes "HKEY_CURRENT_USER" and the sub-key
  // "Tools\A". For "Tools\A" no root matches, and the whole path is the sub-key.
  std::string word = path.substr(0, slash);
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return (char)std::toupper(c); });
  std::string subKey = path;
  bool rootSet = false;
  for (const SRootName& r : kRootNames) {
    if (word == r.name && key.SetRootKey(r.root)) {
      rootSet = true;
      subKey = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    }
  }
  // Reached with an empty sub-key by a root alone or by a root with just a trailing backslash;
  // nothing is opened then.
  if (subKey.empty()) return rootSet;
  return key.OpenOrCreate(CString(subKey.c_str()), create, false);
}

// Replaces the class's own "new", so neither allocate nor initialize takes part and a path that
// cannot be opened can answer nil in place of an object. Without a path, the object is made with
// no key opened yet. Wrapping with klass lets a subclass get its own instances.
VALUE RegistryNew(int argc, VALUE* argv, VALUE klass) {
  // Only the value true asks for creation; other truthy values, such as 1, count as false.
  const bool create = argc > 1 && argv[1] == kQtrue;
  std::string path = argc > 0 ? RubyValueToString(argv[0]).str() : std::string();
  auto* key = new CRegistryKey;
  key->SetNoFlush(1);
  // The key has no Ruby owner yet, so the failure branch has to delete it; after the wrap below,
  // FreeKey does.
  if (!path.empty() && !InStore([&] { return OpenPath(*key, path, create); })) {
    delete key;
    return kQnil;
  }
  return Rb().rb_data_object_wrap(klass, key, nullptr, &FreeKey);
}

// Moves an existing object to another path by the same rules as "new", but reports failure as
// false and keeps the object.
VALUE RegistrySetKey(int argc, VALUE* argv, VALUE self) {
  CRegistryKey* key = KeyOf(self);
  if (!key || argc < 1) return kQfalse;
  const bool create = argc > 1 && argv[1] == kQtrue;
  const std::string path = RubyValueToString(argv[0]).str();
  return Bool(InStore([&] { return OpenPath(*key, path, create); }));
}

enum EWrite { WRITE_BOOL, WRITE_INT, WRITE_FLOAT, WRITE_STRING };

// One body for the four writers, with the kind fixed at compile time. The receiver is checked
// first, then the value and name are converted, and only the finished C++ values enter the store.
template <EWrite kind>
VALUE RegistryWrite(VALUE self, VALUE name, VALUE v) {
  CRegistryKey* key = KeyOf(self);
  if (!key) return kQfalse;
  // Numbers first: their conversion may raise.
  const int32_t i = kind == WRITE_INT ? RubyValueToInt(v) : 0;
  // The value passes through single precision before it is stored as a double, so 0.1 is written
  // as about 0.1000000015.
  const float f = kind == WRITE_FLOAT ? RubyValueToFloat(v) : 0.0f;
  const CString text = RubyValueToString(name);
  if (text.IsEmpty()) return kQfalse;
  const CString value = kind == WRITE_STRING ? RubyValueToString(v) : CString();
  return Bool(InStore([&] {
    switch (kind) {
      // Only true is stored as 1; nil, false and other values, even truthy ones, are stored as 0.
      case WRITE_BOOL: return key->WriteBinaryDword(text, v == kQtrue ? 1 : 0);
      // Negative numbers keep their bits: -1 is stored as 0xFFFFFFFF, and readInt turns it back
      // into -1.
      case WRITE_INT: return key->WriteBinaryDword(text, (DWORD)i);
      case WRITE_FLOAT: return key->WriteDouble(text, (double)f);
      case WRITE_STRING: return key->WriteString(text, value);
    }
    return false;
  }));
}

// Without a name, or with an empty one, the answer is nil; otherwise it is true or false, and a
// stored number other than 0 reads as true.
VALUE RegistryReadBool(int argc, VALUE* argv, VALUE self) {
  CRegistryKey* key = KeyOf(self);
  if (!key || argc < 1) return kQnil;
  const DWORD fallback = argc > 1 && argv[1] == kQtrue ? 1 : 0;
  const CString name = RubyValueToString(argv[0]);
  if (name.IsEmpty()) return kQnil;
  return Bool(InStore([&] { return key->ReadDword(name, fallback); }) != 0);
}

VALUE RegistryReadInt(int argc, VALUE* argv, VALUE self) {
  CRegistryKey* key = KeyOf(self);
  if (!key || argc < 1) return kQnil;
  // The default is converted before the name's CString exists, since a too large Integer raises
  // here.
  const int32_t fallback = argc > 1 ? RubyValueToInt(argv[1]) : 0;
  const CString name = RubyValueToString(argv[0]);
  if (name.IsEmpty()) return kQnil;
  const DWORD value = InStore([&] { return key->ReadDword(name, (DWORD)fallback); });
  // The step through int32_t restores the sign before widening: 0xFFFFFFFF becomes -1, not
  // 4294967295.
  return Rb().rb_int2inum((intptr_t)(int32_t)value);
}

VALUE RegistryReadFloat(int argc, VALUE* argv, VALUE self) {
  CRegistryKey* key = KeyOf(self);
  if (!key || argc < 1) return kQnil;
  // A default given by the script is narrowed to single precision, while a stored value comes back
  // as the full double.
  const double fallback = argc > 1 ? (double)RubyValueToFloat(argv[1]) : 0.0;
  const CString name = RubyValueToString(argv[0]);
  if (name.IsEmpty()) return kQnil;
  const double value = InStore([&] { return key->ReadDouble(name, fallback); });
  return Rb().rb_float_new(value);
}

VALUE RegistryReadString(int argc, VALUE* argv, VALUE self) {
  CRegistryKey* key = KeyOf(self);
  if (!key || argc < 1) return kQnil;
  const CString name = RubyValueToString(argv[0]);
  if (name.IsEmpty()) return kQnil;
  const CString fallback = argc > 1 ? RubyValueToString(argv[1]) : CString();
  const CString value = InStore([&] { return key->ReadString(name, fallback); });
  return StringToRubyValue(value);
}

void RegisterRegistry() {
  const VALUE klass = Rb().rb_define_class("Registry", *Rb().rb_cObject);
  // KeyOf looks the class up by this handle, so the methods find no record until it is set.
  CRubyThread::Instance().SetClass(RUBY_CLASS_REGISTRY, klass);
  Rb().rb_define_singleton_method(klass, "new", NativeMethod(&RegistryNew), -1);
  // The writers have a fixed arity of 2, so the interpreter itself rejects a wrong argument count.
  // Methods with -1 accept any count and check argc themselves.
  const SNativeMethod methods[] = {
      {"setKey", NativeMethod(&RegistrySetKey), -1},
      {"writeBool", NativeMethod(&RegistryWrite<WRITE_BOOL>), 2},
      {"writeInt", NativeMethod(&RegistryWrite<WRITE_INT>), 2},
      {"writeFloat", NativeMethod(&RegistryWrite<WRITE_FLOAT>), 2},
      {"writeString", NativeMethod(&RegistryWrite<WRITE_STRING>), 2},
      {"readBool", NativeMethod(&RegistryReadBool), -1},
      {"readInt", NativeMethod(&RegistryReadInt), -1},
      {"readFloat", NativeMethod(&RegistryReadFloat), -1},
      {"readString", NativeMethod(&RegistryReadString), -1},
  };
  DefineNativeMethods(klass, methods);
}

// ---- DropListItems ----

// The parsed text is the drop list component's own item list.
using SDropList = CDropListItems;

void FreeDropList(void* record) { delete static_cast<SDropList*>(record); }

// Gives each object an empty list at allocation, before initialize runs, so a subclass that skips
// super and the target of a dup both have a record.
VALUE AllocateDropList(VALUE klass) { return Rb().rb_data_object_wrap(klass, new SDropList, nullptr, &FreeDropList); }

SDropList* DropListOf(VALUE self) { return static_cast<SDropList*>(RecordOfClass(self, RUBY_CLASS_DROPLISTITEMS)); }

// Called without an argument, it parses an empty text.
VALUE DropListInitialize(int argc, VALUE* argv, VALUE self) {
  if (SDropList* list = DropListOf(self)) list->Parse(argc > 0 ? RubyValueToString(argv[0]) : CString());
  return self;
}

// Serves dup and clone: the interpreter allocates the target, and this fills it by parsing the
// source's text again, so the two objects share no entries.
VALUE DropListInitializeCopy(VALUE self, VALUE other) {
  const SDropList* from = DropListOf(other);
  // rb_raise does not return, so from is not null below; no C++ object needing destruction exists
  // yet at this point.
  if (!from) Rb().rb_raise(*Rb().rb_eTypeError, "initialize_copy should take same class object");
  // Copying an object onto itself is skipped, so a list never parses the text it is holding.
  if (SDropList* list = DropListOf(self); list && list != from) list->Parse(from->GetText());
  return self;
}

VALUE DropListItemsText(VALUE self) {
  const SDropList* list = DropListOf(self);
  return StringToRubyValue(list ? list->GetText() : CString());
}

// Marshal passes a depth limit, which is ignored: the item text is the whole saved state, and
// _load rebuilds the entries from it.
VALUE DropListDump(VALUE self, VALUE) { return DropListItemsText(self); }

VALUE DropListLoad(VALUE klass, VALUE text) {
  SDropList* list = new SDropList;
  // The wrap comes before the text is converted and parsed, so the list already has an owner that
  // frees it. The klass argument makes a subclass load as itself.
  const VALUE object = Rb().rb_data_object_wrap(klass, list, nullptr, &FreeDropList);
  list->Parse(RubyValueToString(text));
  return object;
}

// Counts the entries marked isPopup too, unlike highestIndex, so the two results need not agree.
VALUE DropListCount(VALUE self) {
  const SDropList* list = DropListOf(self);
  return FixnumFrom(list ? (long)list->GetEntries().size() : 0);
}

VALUE OptionHash(const CDropListItems::Entry& item) {
  const VALUE hash = Rb().rb_hash_new();
  Rb().rb_hash_aset(hash, Rb().rb_id2sym(Intern("text")), StringToRubyValue(item.label));
  Rb().rb_hash_aset(hash, Rb().rb_id2sym(Intern("index")), FixnumFrom(item.index));
  Rb().rb_hash_aset(hash, Rb().rb_id2sym(Intern("level")), FixnumFrom(item.level));
  Rb().rb_hash_aset(hash, Rb().rb_id2sym(Intern("isPopup")), Bool(item.isPopup));
  return hash;
}

// Builds a new array of new hashes at each call, so a script may change the result without
// touching the list.
VALUE DropListOptions(VALUE self) {
  const VALUE array = Rb().rb_ary_new();
  if (const SDropList* list = DropListOf(self))
    for (const CDropListItems::Entry& item : list->GetEntries()) Rb().rb_ary_push(array, OptionHash(item));
  return array;
}

VALUE DropListHighestIndex(VALUE self) {
  // Starting at 0 makes 0 the answer for an empty list or one of popups only. Indexes 1, 2 and 7
  // beside a popup with 9 give 7.
  int32_t highest = 0;
  if (const SDropList* list = DropListOf(self))
    for (const CDropListItems::Entry& item : list->GetEntries())
      if (!item.isPopup) highest = std::max(highest, item.index);
  return FixnumFrom(highest);
}

// Answers the same kind of hash as options does, or nil when no entry is found.
VALUE DropListOptionByIndex(VALUE self, VALUE i) {
  const int32_t index = RubyValueToInt(i);
  if (const SDropList* list = DropListOf(self))
    if (const CDropListItems::Entry* item = list->FindByIndex(index, true)) return OptionHash(*item);
  return kQnil;
}

void RegisterDropListItems() {
  const VALUE klass = Rb().rb_define_class("DropListItems", *Rb().rb_cObject);
  CRubyThread::Instance().SetClass(RUBY_CLASS_DROPLISTITEMS, klass);
  // The allocator is not among the recorded methods and is skipped while adopting, so allocation
  // runs the code of the library that defined the class.
  Rb().rb_define_alloc_func(klass, &AllocateDropList);
  const SNativeMethod methods[] = {
      {"initialize", NativeMethod(&DropListInitialize), -1},
      {"initialize_copy", NativeMethod(&DropListInitializeCopy), 1},
      {"items", NativeMethod(&DropListItemsText), 0},
      {"_dump", NativeMethod(&DropListDump), 1},
      {"count", NativeMethod(&DropListCount), 0},
      {"options", NativeMethod(&DropListOptions), 0},
      {"highestIndex", NativeMethod(&DropListHighestIndex), 0},
      {"getOptionByIndex", NativeMethod(&DropListOptionByIndex), 1},
  };
  DefineNativeMethods(klass, methods);
  // Defined on the singleton class because Marshal calls _load on the class itself, which arrives
  // as the klass argument.
  Rb().rb_define_method(Rb().rb_singleton_class(klass), "_load", NativeMethod(&DropListLoad), 1);
}

}  // namespace

void RegisterServiceClasses() {
  RegisterRegistry();
  RegisterDropListItems();
}

}  // namespace qm::ruby
