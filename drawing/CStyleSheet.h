// Style sheets: tables of named theme values (colours, numbers, booleans, texts) that
// drawing code reads by entry number, read from the ".setting" text format. A value may
// refer to another entry and transform it; sheets chain to a parent, and references
// resolve in the sheet that asks, so a child that overrides one base colour changes
// every value its parent derived from it. The theme tables of the window stand on it.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/CString.h"

struct CStyleOperation;

// One theme value. Set when it is a reference or has a value kind.
struct CStyleEntry {
  enum Kind : int { kNone = 0, kFlag = 1, kNumber = 2, kText = 3, kColour = 4 };
  CStyleEntry() = default;
  // An entry of kind colour, everything else fresh (defined below, once the operation
  // type its list holds is complete).
  CStyleEntry(uint32_t colour, const CString& name);
  bool IsSet() const { return m_reference || m_kind != kNone; }

  CString m_name;
  bool m_reference = false;  // the value comes from the entry m_referenceName
  int m_kind = kNone;
  bool m_flag = false;  // the boolean value
  float m_number = 0.0f;
  CString m_text;
  uint32_t m_colour = 0xFF000000u;  // ARGB, alpha in the top byte
  int m_referenceIndex = -1;        // entry number of the target as last found
  int m_stamp = -1;                 // resolution run that last resolved the reference
  CString m_referenceName;
  std::vector<CStyleOperation> m_operations;  // applied in order to the referenced value
  CString m_operationText;                    // the chain as written: ".alpha(50%)"
};

// One step of a reference's chain: a lower-case name and its arguments, each a value of
// the same syntax.
struct CStyleOperation {
  CString m_name;
  std::vector<CStyleEntry> m_arguments;
};

inline CStyleEntry::CStyleEntry(uint32_t colour, const CString& name)
    : m_name(name), m_kind(kColour), m_colour(colour) {}

class CStyleSheet {
 public:
  // keyNames: the names of the entry numbers, shared by the chain and outliving it;
  // parent: not owned, outlives this sheet; either may be null.
  CStyleSheet(const std::vector<CString>* keyNames, const CStyleSheet* parent)
      : m_keyNames(keyNames), m_parent(parent) {}

  // A "SETTING" text among the library's resources (its bytes up to the first NUL);
  // false, with the sheet unchanged, when there is none.
  bool LoadFromResource(int id, const char* typeName);
  // A file that cannot be read parses as an empty text.
  bool LoadFromFile(const CString& path);
  // Replaces this sheet's own entries and resolves it; true when every value line was
  // recognised and every reference resolved. Recognised lines are kept either way.
  bool Parse(const CString& text);
  void Clear() { m_entries.clear(); }

  // What drawing reads: this sheet's entry when set, else the nearest ancestor's; an
  // unset entry when none sets it. Never allocates.
  const CStyleEntry& ResolveEntry(int number) const;
  // Stores a copy, growing the table; a nameless entry takes GetKeyName (number).
  // Ignored for a negative number.
  void SetEntry(int number, const CStyleEntry& entry, bool resolve);
  // The key list's position, else the parent's answer, else this sheet's own; -1.
  int FindIndex(const CString& name) const;
  CString GetKeyName(int number) const;
  int GetEntryCount() const;
  // Copies every inherited entry into this sheet and resolves all references in one
  // run; true when every reference resolved.
  bool ResolveAll();

 private:
  bool ResolveList(std::vector<CStyleEntry>& list, int stamp) const;
  bool ResolveReference(CStyleEntry& entry, int stamp) const;
  bool ApplyOperations(CStyleEntry& entry, int stamp) const;

  CStyleEntry m_default;  // answers numbers outside the table
  const std::vector<CString>* m_keyNames;
  std::vector<CStyleEntry> m_entries;
  const CStyleSheet* m_parent;
};

// Parses one value from the start of text into entry (named name) and removes what it
// read from text. An unrecognised value gives an unset entry and leaves text alone;
// so does an operation argument nested deeper than 32 levels.
void ParseStyleValue(CStyleEntry& entry, const CString& name, CString& text);
