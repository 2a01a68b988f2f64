// The base of the components that keep the values of every preset component of a
// schematic in one block: the preset manager and the preset file components. It
// collects the components below its preset output and writes and reads the preset
// block with the chunk header in front of it, and the preset text table.
#pragma once
#include <vector>

#include "components/media/presets/CInstPresetBase.h"

class CInstPresetStorage : public CInst {
 public:
  using CInst::CInst;

  using PresetList = std::vector<CInstPresetBase*>;
  // The preset components reached from output 0, in collection order.
  void CollectPresets(PresetList& list);
  // Host-visible first, then by order value (the host table's order).
  void CollectSortedPresets(PresetList& list);
  // By order value only (the block's order).
  void CollectPresetsByOrder(PresetList& list);
  int CountHostParameters();

  // Writes the block (tag to records); answers the first component's program count.
  int WritePresetData(CArchive& ar, std::vector<CString>& names, bool currentOnly, bool liveForCurrent);
  // Reads a block into scratch and applies it only when all of it is good: answers
  // the program to select, or -1 when the block is refused (nothing is changed
  // then, the names included).
  int ReadPresetData(CArchive& ar, std::vector<CString>& names, bool currentOnly);

  static void WriteChunkHeader(CArchive& ar, int number);
  // True when the header was there; otherwise the archive is left where it was.
  static bool ReadChunkHeader(CArchive& ar, int& number);

  // The text table of all programs or the current one; answers its program count.
  // The names are completed as for a block.
  int WritePresetTable(CString& text, std::vector<CString>& names, bool currentOnly);
  // Reads a table into scratch and applies it only when all of it is good (nothing
  // is changed otherwise, the names included).
  [[nodiscard]] bool ReadPresetTable(const CString& text, std::vector<CString>& names, bool currentOnly);

  // The names a block or table is written with. Current only: the single entry of a
  // one-entry list, else entry `current`, else "Program". All programs: entries 0 to
  // programs - 1, a missing one as "Program %d" with its index counted from 0.
  static void CompleteProgramNames(std::vector<CString>& names, bool currentOnly, int programs, int current);
  // A names input: comma-separated, each name trimmed; an empty text gives no names.
  static std::vector<CString> SplitProgramNames(const CString& text);

 protected:
  int ReadInt(int in, int stamp);
  bool ReadBool(int in, int stamp);
  CString ReadText(int in, int stamp);
  void FireOutput(int out, int stamp);
  // The accepted range of stored version numbers: the lowest from its input (0 when
  // negative); the highest from its input when that is linked (at least the lowest),
  // else no limit.
  void ReadAcceptedRange(int lowestIn, int highestIn, int stamp, int& lowest, int& highest);
  // A change of stored values made as a program change: a bulk change of the engine
  // shaped by the options bits (bit 0 set: do not mute, bit 1: do not stop the
  // voices, bit 2: do not rebuild the sound afterwards).
  void BeginProgramChange(int options);
  void EndProgramChange(int options);

 private:
  int ParsePresetData(CArchive& ar, const PresetList& presets, std::vector<CString>& names, bool currentOnly);
  bool ParsePresetTable(const CString& source, const PresetList& presets, std::vector<CString>& names,
                        bool currentOnly);
};
