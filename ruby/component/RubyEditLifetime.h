// When a Ruby component may be deleted. Its script object refers to it, so a
// component that leaves the schematic is retired, not deleted: it stays allocated
// until the collector frees its script object, whose free routine hands it back to
// the user-interface thread that retired it, and that thread deletes it (its editor
// windows and drawing resources belong there). A component whose script object was
// never made is deleted at once. Script methods find their component only while it
// is alive.
#pragma once

class CInstRubyEdit;

class CRubyEditLifetime {
 public:
  static void Born(CInstRubyEdit* component);
  static void Died(CInstRubyEdit* component);
  // After Retire has cut the component loose: lets its script object go, or deletes
  // it when there is none and no request of it is under way.
  static void Retired(CInstRubyEdit* component);
  // Interpreter thread: the component may get its script object (false once it is
  // retired); records that it has one.
  static bool MayMakeScriptObject(CInstRubyEdit* component);
  // The collector's free routine of a script object (any interpreter thread).
  static void ScriptObjectFreed(void* component);
  // The component of a script object, while it is alive; null otherwise.
  static CInstRubyEdit* Find(void* component);
  // User-interface thread: deletes the released components that their thread's
  // loop did not take.
  static void DeleteReleased();
  // Released components waiting for deletion.
  static int PendingCount();
};
