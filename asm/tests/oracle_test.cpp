// An independent check of the encoder: Capstone decodes the bytes of one sample of
// every form, for each target, and must read back the instruction that was written,
// with the same length. The few places where the two must differ are listed below.
#include <gtest/gtest.h>

#include <capstone/capstone.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "asm/CAsmOperand.h"
#include "asm/tests/asm_helpers.h"

namespace {

std::vector<std::string> SplitOperands(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t comma = s.find(", ", start);
    if (comma == std::string::npos) comma = s.size();
    out.push_back(s.substr(start, comma - start));
    start = comma + 2;
  }
  return out;
}

std::string Join(const std::string& m, const std::vector<std::string>& ops) {
  std::string s = m;
  for (size_t i = 0; i < ops.size(); ++i) s += (i ? ", " : " ") + ops[i];
  return s;
}

bool IsNumber(const std::string& s) { return !s.empty() && (isdigit((unsigned char)s[0]) || s[0] == '-'); }

std::string CapstoneNumber(long long v) {
  char buf[32];
  if (v >= 0 && v < 10) snprintf(buf, sizeof buf, "%lld", v);
  else snprintf(buf, sizeof buf, "0x%llx", v);
  return buf;
}

// The sample instruction as Capstone writes it (Intel syntax, canonical mnemonics).
std::string Expected(const std::string& sample, int target, int length) {
  static const std::map<std::string, std::string> kAliases = {
      {"sal", "shl"},          {"jc", "jb"},           {"jnae", "jb"},         {"jnb", "jae"},
      {"jnc", "jae"},          {"jz", "je"},           {"jnz", "jne"},         {"jna", "jbe"},
      {"jnbe", "ja"},          {"jng", "jle"},         {"jnge", "jl"},         {"jnl", "jge"},
      {"jnle", "jg"},          {"cmovnae", "cmovb"},   {"cmovc", "cmovb"},     {"cmovnb", "cmovae"},
      {"cmovnc", "cmovae"},    {"cmovz", "cmove"},     {"cmovnz", "cmovne"},   {"cmovna", "cmovbe"},
      {"cmovnbe", "cmova"},    {"cmovpe", "cmovp"},    {"cmovpo", "cmovnp"},   {"cmovnge", "cmovl"},
      {"cmovnl", "cmovge"},    {"cmovng", "cmovle"},   {"cmovnle", "cmovg"},   {"cmpgtps", "cmpnleps"},
      {"cmpgteps", "cmpnltps"}, {"cmpgtpd", "cmpnlepd"}, {"cmpgtepd", "cmpnltpd"},
  };
  static const std::set<std::string> kArith = {"fadd", "fmul", "fsub", "fsubr", "fdiv", "fdivr"};
  const std::string insn = sample.substr(0, sample.find(';'));
  const size_t blank = insn.find(' ');
  std::string m = insn.substr(0, blank);
  std::vector<std::string> ops = blank == std::string::npos ? std::vector<std::string>() : SplitOperands(insn.substr(blank + 1));
  if (kAliases.count(m)) m = kAliases.at(m);
  if (m.size() > 2 && m[0] == 'd' && m[1] == 'f') m = m.substr(1);  // the 64-bit memory forms
  const std::string base = m.back() == 'p' && kArith.count(m.substr(0, m.size() - 1)) ? m.substr(0, m.size() - 1) : m;
  if (kArith.count(base)) {
    if (ops.empty()) {
      m = base + "p";
      ops = {"st(1)"};
    } else if (ops.size() == 2 && ops[0] == "st(0)") {
      ops = {ops[1]};
    } else if (m != base && ops.size() == 2) {
      ops = {ops[0]};
    }
  }
  if (m == "fxch" && ops.empty()) ops = {"st(1)"};
  if ((m == "fcomi" || m == "fucomi" || m == "fcomip" || m == "fucomip") && ops.size() == 2) {
    if (m.back() != 'p') m += "p";
    ops = {ops[1]};
  }
  if ((m == "cmpps" || m == "cmppd") && ops.size() == 3) {
    // Capstone names the predicate in the mnemonic.
    static const char* const kPredicates[] = {"eq", "lt", "le", "unord", "neq", "nlt", "nle", "ord"};
    m = "cmp" + std::string(kPredicates[std::stoi(ops[2]) & 7]) + m.substr(3);
    ops.pop_back();
  }
  if (m == "imul" && ops.size() == 2 && IsNumber(ops[1])) ops = {ops[0], ops[0], ops[1]};
  if (m == "mov" && ops.size() == 2 && (ops[0] == "cl" || ops[1] == "cl")) {
    for (std::string& o : ops)
      if (o != "cl" && o[0] != '[') o = std::string(GetRegisterName(GetRegisterNumber(o.c_str()), kRegByte));
  }
  const bool branch = m == "call" || m == "jmp" || m[0] == 'j';
  for (std::string& o : ops) {
    if (branch && o == "target") {
      o = CapstoneNumber(0x1000 + length);
    } else if (branch && IsNumber(o)) {
      o = CapstoneNumber(0x1000 + length + std::stoll(o));
    } else if (IsNumber(o)) {
      o = CapstoneNumber(std::stoll(o));
    } else if (o[0] == '[') {
      o = std::regex_replace(o, std::regex("\\+"), " + ");
    } else if (target == 2 && (m == "push" || m == "pop" || m == "call" || m == "jmp") && o[0] == 'e') {
      o[0] = 'r';  // the processor pushes, pops and branches through 64-bit registers
    }
  }
  if (m == "xchg") std::sort(ops.begin(), ops.end());
  return Join(m, ops);
}

// Capstone's text with the operand sizes left out and 64-bit address registers
// written as the language writes them.
std::string Decoded(const cs_insn& i) {
  std::string m = i.mnemonic;
  if (m == "movabs") m = "mov";
  std::string ops = i.op_str;
  ops = std::regex_replace(ops, std::regex("(byte|word|dword|qword|xmmword|tbyte) ptr "), "");
  ops = std::regex_replace(ops, std::regex("\\[r([a-z]{2})"), "[e$1");
  std::vector<std::string> list = ops.empty() ? std::vector<std::string>() : SplitOperands(ops);
  if (m == "xchg") std::sort(list.begin(), list.end());
  return Join(m, list);
}

struct Oracle {
  csh handle[3] = {};
  Oracle() {
    cs_open(CS_ARCH_X86, CS_MODE_32, &handle[1]);
    cs_open(CS_ARCH_X86, CS_MODE_64, &handle[2]);
  }
  ~Oracle() {
    cs_close(&handle[1]);
    cs_close(&handle[2]);
  }
};

TEST(EncoderOracle, CapstoneReadsBackEveryFormForEachTarget) {
  Oracle oracle;
  int checked = 0;
  for (const auto& f : qm::assembler::detail::InstructionForms()) {
    for (int target : {1, 2}) {
      if (!qm::test::Offers(f, target)) continue;
      const std::string sample = qm::test::SampleText(f);
      SCOPED_TRACE(testing::Message() << "'" << sample << "' target " << target);
      auto code = qm::test::Compile(sample, target);
      ASSERT_EQ(code->m_error, 0);
      const int length = code->GetStageSize(1) - 1;  // without the trailing ret
      cs_insn* insn = nullptr;
      const size_t n = cs_disasm(oracle.handle[target], code->GetStageData(1), (size_t)length, 0x1000, 0, &insn);
      const std::string mnemonic = f.mnemonic;
      if (target == 1 && f.rexW) {
        // Expected difference: 32-bit code reads REX.W as "dec eax" and then the
        // instruction without it (kept: these forms exist in every section).
        ASSERT_EQ(n, 2u);
        EXPECT_EQ(Decoded(insn[0]), "dec eax");
        EXPECT_EQ(insn[0].size + insn[1].size, length);
        EXPECT_EQ(std::string(insn[1].mnemonic), mnemonic == "movsxd" ? "arpl" : mnemonic);
      } else if (target == 1 && mnemonic == "movsxd") {
        // Expected difference: opcode 63 is ARPL in 32-bit code.
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(std::string(insn[0].mnemonic), "arpl");
      } else if (target == 2 && mnemonic == "movsxd" && !f.rexW) {
        // Expected difference: Capstone names the destination by its 64-bit name
        // although no REX.W is present.
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(Decoded(insn[0]), "movsxd rcx, edx");
        EXPECT_EQ((int)insn[0].size, length);
      } else {
        ASSERT_EQ(n, 1u);
        EXPECT_EQ((int)insn[0].size, length);
        EXPECT_EQ(Decoded(insn[0]), Expected(sample, target, length));
      }
      if (insn) cs_free(insn, n);
      ++checked;
    }
  }
  EXPECT_GT(checked, 780);
}

}  // namespace
