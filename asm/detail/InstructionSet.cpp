/*
 * Turns the rows of forms.def into lookup tables for the assembler: instruction forms in table
 * order, and per mnemonic the run of forms that belongs to it. The rows are compiled in as plain
 * text and constants, then parsed once, on the first call of any of the three public functions,
 * with malformed rows caught by checks. After that the tables don't change, so the references and
 * pointers handed out stay valid until static destruction.
 */
#include "asm/detail/InstructionSet.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/check.h"

namespace qm::assembler::detail {
namespace {

struct Row {
  const char* mnemonic;
  const char* operands;
  AsmSection section;
  int rex;
  const char* opcode;
  AsmEncoding encoding;
  int digit;
  AsmImmediate immediate;
  int extra;
};

#define FORM(m, ops, sect, rex, opc, enc, digit, imm, extra) \
  {m, ops, AsmSection::sect, rex, opc, AsmEncoding::enc, digit, AsmImmediate::imm, extra},
constexpr Row kRows[] = {
#include "asm/data/forms.def"
};
#undef FORM

// Compares the whole piece, with no trimming: a space after a comma in the operand text gives
// None, which fails the caller's check.
AsmOperandKind KindOf(std::string_view s) {
  static const std::pair<const char*, AsmOperandKind> kKinds[] = {
      {"r32", AsmOperandKind::R32},          {"r64", AsmOperandKind::R64},
      {"rx", AsmOperandKind::RX},            {"xmm", AsmOperandKind::Xmm},
      {"cl", AsmOperandKind::Cl},            {"mem", AsmOperandKind::Mem},
      {"r32|mem", AsmOperandKind::R32OrMem}, {"r64|mem", AsmOperandKind::R64OrMem},
      {"rx|mem", AsmOperandKind::RXOrMem},   {"xmm|mem", AsmOperandKind::XmmOrMem},
      {"r32|r64", AsmOperandKind::R32OrR64}, {"r32|r64|mem", AsmOperandKind::R32OrR64OrMem},
      {"imm", AsmOperandKind::Imm},          {"imm64", AsmOperandKind::Imm64},
      {"imm8", AsmOperandKind::Imm8},        {"pred", AsmOperandKind::Pred},
      {"label", AsmOperandKind::Label},      {"st(i)", AsmOperandKind::StI},
      {"st(0)", AsmOperandKind::St0},
  };
  for (const auto& k : kKinds)
    if (s == k.first) return k.second;
  return AsmOperandKind::None;
}

// The -1 also covers the terminating zero, so an opcode with an odd digit count fails the check in
// Tables instead of being read past its end.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

struct Tables {
  std::vector<AsmForm> forms;
  std::vector<AsmMnemonic> mnemonics;
  std::unordered_map<std::string, int> byName;

  Tables() {
    for (const Row& r : kRows) {
      AsmForm f{};
      f.mnemonic = r.mnemonic;
      f.operandText = r.operands;
      std::string_view ops(r.operands);
      // Takes one operand per pass: "xmm,xmm|mem" gives Xmm, then XmmOrMem. Empty text leaves
      // operandCount at 0.
      while (!ops.empty()) {
        size_t comma = ops.find(',');
        QM_CHECK(f.operandCount < 3, "forms.def: too many operands");
        f.operands[f.operandCount++] = KindOf(ops.substr(0, comma));
        QM_CHECK(f.operands[f.operandCount - 1] != AsmOperandKind::None, "forms.def: unknown operand");
        ops = comma == std::string_view::npos ? std::string_view() : ops.substr(comma + 1);
      }
      f.section = r.section;
      f.rexW = r.rex != 0;
      for (const char* p = r.opcode; *p;) {
        if (*p == ' ') {
          ++p;
          continue;
        }
        QM_CHECK(f.opcodeLength < 4 && HexDigit(p[0]) >= 0 && HexDigit(p[1]) >= 0, "forms.def: an opcode of hex bytes, at most four");
        f.opcode[f.opcodeLength++] = (uint8_t)(HexDigit(p[0]) * 16 + HexDigit(p[1]));
        p += 2;
      }
      f.encoding = r.encoding;
      f.digit = (uint8_t)r.digit;
      f.immediate = r.immediate;
      f.extra = (uint8_t)r.extra;
      // A new name opens a new run. Both indices are taken before the push_back calls, so they
      // name the entries about to be added; firstForm and formCount can describe a mnemonic only
      // while its rows stand together.
      if (mnemonics.empty() || std::strcmp(mnemonics.back().name, r.mnemonic) != 0) {
        QM_CHECK(!byName.count(r.mnemonic), "forms.def: a mnemonic's forms must be adjacent");
        byName[r.mnemonic] = (int)mnemonics.size();
        mnemonics.push_back(AsmMnemonic{r.mnemonic, (int)forms.size(), 0});
      }
      ++mnemonics.back().formCount;
      forms.push_back(f);
    }
  }
};

const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

}  // namespace

const std::vector<AsmForm>& InstructionForms() { return GetTables().forms; }
const std::vector<AsmMnemonic>& Mnemonics() { return GetTables().mnemonics; }

// The match is exact and case-sensitive.
const AsmMnemonic* FindMnemonic(std::string_view name) {
  const Tables& t = GetTables();
  auto it = t.byName.find(std::string(name));
  return it == t.byName.end() ? nullptr : &t.mnemonics[(size_t)it->second];
}

}  // namespace qm::assembler::detail
