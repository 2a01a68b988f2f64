/*
 * Turns the presets of a block into tab-separated text and back, and lists their names. The table
 * writer and reader both take the components from CollectPresetsByOrder and the program count from
 * the first of them. Reading is all or nothing: the components open scratch copies,
 * ParsePresetTable fills these row by row, and the outcome commits or drops them together. The
 * components that produce text put it in m_text before they fire, because a listener pulls it
 * through R2L_GetString.
 */
#include "components/media/presets/PresetTables.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "base/TextHelpers.h"
#include "engine/pins/CConnectorOut.h"

using namespace qm::presets::detail;

// ---- the table ----

int CInstPresetStorage::WritePresetTable(CString& text, std::vector<CString>& names, bool currentOnly) {
  // Returns the number of programs written. With 8 programs and 3 single-value components the
  // counts are 8 and 3, followed by a heading line and 3 rows of 8 values; with currentOnly the
  // first count is 1 and each row ends in the live value.
  PresetList presets;
  CollectPresetsByOrder(presets);
  const int b = presets.empty() ? 0 : presets[0]->GetProgramCount();
  const int c = presets.empty() ? 0 : presets[0]->GetCurrentProgram();
  const int p = currentOnly ? 1 : b;
  CompleteProgramNames(names, currentOnly, b, c);
  text = "Preset Table Format\r\n";
  text += FormatString("Number of programs = %d\r\n", p);
  text += FormatString("Number of parameters = %d\r\n", (int)presets.size());
  // Without components or programs the text ends after the two counts. The reader turns such a
  // text down, since it asks for at least 1 of each.
  if (presets.empty() || p < 1) return p;
  text += "\r\nParameter\tType";
  for (const CString& name : names) {
    text += '\t';
    AppendEscapedText(text, name);
  }
  text += "\r\n";
  for (CInstPresetBase* preset : presets) {
    AppendEscapedText(text, preset->GetPresetName());
    text += '\t';
    text += preset->GetTypeName();
    text += '\t';
    preset->ValuesToText(text, currentOnly);
    text += "\r\n";
  }
  return p;
}

// Changes names and the stored values only when the whole table parses; on false both stay as they
// were.
bool CInstPresetStorage::ReadPresetTable(const CString& text, std::vector<CString>& names, bool currentOnly) {
  PresetList presets;
  CollectPresetsByOrder(presets);
  if (presets.empty()) return false;
  for (CInstPresetBase* p : presets) p->BeginStaging();
  std::vector<CString> read;
  bool ok = false;
  try {
    ok = ParsePresetTable(text, presets, read, currentOnly);
  } catch (const CArchiveException&) {
    // An archive exception counts as a spoiled table, so that the staging begun above is still
    // ended below.
    ok = false;
  }
  for (CInstPresetBase* p : presets) p->EndStaging(ok);
  if (ok) names.swap(read);
  return ok;
}

// Writes into the components' scratch copies, so staging must have begun. On false the copies may
// be half filled, and the caller has to drop them.
bool CInstPresetStorage::ParsePresetTable(const CString& source, const PresetList& presets,
                                          std::vector<CString>& names, bool currentOnly) {
  TableText text = source.str();
  TrimTableText(text);
  // The longer keyword first: the plain one is its beginning.
  const bool ordering = TakeTableKeyword(text, "Preset Table Format with Ordering");
  if (!ordering && !TakeTableKeyword(text, "Preset Table Format")) return false;
  // The counts are checked but not used: the rows say what is there.
  for (const char* keyword : {"Number of programs", "Number of parameters"}) {
    TrimTableText(text);
    if (!TakeTableKeyword(text, keyword)) return false;
    TrimTableText(text);
    if (!TakeTableKeyword(text, "=")) return false;
    TrimTableText(text);
    int count;
    ReadIntToken(text, count, 0);
    if (count < 1) return false;
  }
  for (const char* keyword : {"Parameter", "Type", "Order"}) {
    if (!ordering && std::string_view(keyword) == "Order") break;
    TrimTableText(text);
    if (!TakeTableKeyword(text, keyword)) return false;
  }
  const int programs = presets[0]->GetProgramCount();
  CString cell;
  // A table of one program has fewer heading cells than the component has programs; the missing
  // ones read as empty and add no name.
  for (int i = 0; i < programs; ++i) {
    TakeTableCell(text, cell, CString());
    if (!cell.IsEmpty()) names.push_back(cell);
  }
  // Drops what is left of the heading line, such as names beyond the program count, so that the
  // rows start on a fresh line.
  TakeTableLine(text, cell, CString());

  std::vector<std::pair<CInstPresetBase*, CString>> unread;
  for (CInstPresetBase* p : presets) unread.push_back({p, p->GetPresetName()});
  // A row whose type names the kind that the table writes as "Float Array (M)" in one
  // cell is read with its count put back in front of the values.
  std::string spliced;
  while (true) {
    TrimTableText(text);
    CString name, type;
    TakeTableCell(text, name, CString());
    name.Trim();
    // An empty name cell ends the table with success. Single-value components still in unread then
    // commit the copy of their own old values.
    if (name.IsEmpty()) return true;
    TakeTableCell(text, type, CString());
    if (ordering) {
      int order;
      ReadIntToken(text, order, 0);
    }
    if (StartsWithNoCase(type, "Float Array (")) {
      // "Float Array (4)" loses its first 12 characters, so reading goes on at "(4)". The string
      // is built apart and then swapped in, because text may still point into spliced from an
      // earlier row.
      std::string next = type.str().substr(12) + std::string(text);
      spliced.swap(next);
      text = spliced;
      type = "Float Array";
    }
    auto found = std::find_if(unread.begin(), unread.end(), [&](const auto& entry) {
      return entry.second == name && entry.first->GetTypeName() == type;
    });
    if (found != unread.end()) {
      if (!found->first->ValuesFromText(text, currentOnly)) return false;
      // Each component takes one row at most: of two components with the same name and type, the
      // second row goes to the second one.
      unread.erase(found);
      continue;
    }
    // A row of no component: the kinds that a table may hold without a component
    // are read and dropped, any other type spoils the table.
    CString kind = type;
    kind.Trim();
    kind.MakeLower();
    if (kind == "float" || kind == "string") {
      TakeTableLine(text, cell, CString());
    } else if (kind == "float array") {
      if (!ReadArrayRows(text, {}, 0, 0.0f)) return false;
    } else {
      return false;
    }
  }
}

// ---- writing a table ----

CInst* CInstPresetToPlainText::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPresetToPlainText((uint16_t)typeId, parent, position);
}

// The names from the input are completed for the table only; they are not sent back.
void CInstPresetToPlainText::L2R_TriggerId(int stamp, int in) {
  if (in != IN_WRITE) return;
  std::vector<CString> names = SplitProgramNames(ReadText(IN_NAMES, stamp));
  WritePresetTable(m_text, names, ReadBool(IN_CURRENT_ONLY, stamp));
  FireOutput(OUT_TEXT, NextStamp());
  FireOutput(OUT_WRITTEN, NextStamp());
}

// ---- reading a table ----

CInst* CInstPresetFromPlainText::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPresetFromPlainText((uint16_t)typeId, parent, position);
}

void CInstPresetFromPlainText::L2R_TriggerId(int stamp, int in) {
  if (in != IN_READ) return;
  const CString text = ReadText(IN_TEXT, stamp);
  const bool currentOnly = ReadBool(IN_CURRENT_ONLY, stamp);
  // The lambda holds text and currentOnly by reference, so it is valid only during this call.
  ReadAsProgramChange([&](std::vector<CString>& names) { return ReadPresetTable(text, names, currentOnly); },
                      nullptr);
}

// ---- the order list ----

CInst* CInstPresetShowOrder::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPresetShowOrder((uint16_t)typeId, parent, position);
}

void CInstPresetShowOrder::L2R_TriggerId(int stamp, int in) {
  if (in != IN_LIST) return;
  PresetList presets;
  if (ReadBool(IN_HOST_ORDER, stamp))
    CollectSortedPresets(presets);
  else
    CollectPresetsByOrder(presets);
  m_text.Empty();
  for (CInstPresetBase* p : presets) {
    if (!m_text.IsEmpty()) m_text += "\r\n";
    m_text += p->GetPresetName();
  }
  FireOutput(OUT_NAMES, NextStamp());
}
