// Tables assembled from row groups, so that a row shared by several tables is
// written once.
#include "components/green/allbase/SignatureTables.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The names must match the first column of signatures.def, because SIGNATURE_ROW pastes that
// column in as an enumerator.
enum class SignatureGroup {
  Numeric, AreaScale, AreaMove, AddStrings, AddStringArrays, Angles, And, OrXor, Shift,
  OneOperand, Inverse, Abs, Decibel, FromNoteName, ToNoteName, AreaOne,
};

// Collects a group's rows in file order, wherever they stand in the file; a group without rows
// gives an empty table.
SignatureTable Group(SignatureGroup group) {
  static const std::pair<SignatureGroup, std::vector<int>> kRows[] = {
#define SIGNATURE_ROW(group, ...) {SignatureGroup::group, {__VA_ARGS__}},
#include "components/green/allbase/data/signatures.def"
#undef SIGNATURE_ROW
  };
  SignatureTable table;
  for (const auto& row : kRows)
    if (row.first == group) table.push_back(row.second);
  return table;
}

// The first table is taken by value, so the caller's stays unchanged while the copy grows; its
// rows stay ahead of the added ones.
SignatureTable Join(SignatureTable a, const SignatureTable& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Puts the rows in right after the row `after`, which the table holds.
SignatureTable InsertAfter(SignatureTable table, const std::vector<int>& after, const SignatureTable& rows) {
  // Stepping past the found row makes insert, which puts rows before its position, place them
  // after it. Without a match the position is already the end and must not be advanced, and the
  // rows are appended.
  auto at = std::find(table.begin(), table.end(), after);
  if (at != table.end()) ++at;
  table.insert(at, rows.begin(), rows.end());
  return table;
}

std::array<SignatureTable, kSignatureSetCount> BuildTables() {
  using G = SignatureGroup;
  // A set that gets no assignment below would keep an empty table, so a new SignatureSet value
  // needs its own line.
  std::array<SignatureTable, kSignatureSetCount> t;
  // The order of the assignments matters once: Add starts from a copy of the finished Subtract
  // table, so Subtract must be filled first.
  auto set = [&t](SignatureSet s) -> SignatureTable& { return t[(size_t)s]; };
  set(SignatureSet::Numeric) = Group(G::Numeric);
  set(SignatureSet::MultiplyDivide) = Join(Group(G::Numeric), Group(G::AreaScale));
  set(SignatureSet::Subtract) = Join(Group(G::Numeric), Group(G::AreaMove));
  set(SignatureSet::Add) = InsertAfter(InsertAfter(set(SignatureSet::Subtract), {3, 23, 23}, Group(G::AddStrings)),
                                       {24, 23, 23}, Group(G::AddStringArrays));
  set(SignatureSet::Angles) = Group(G::Angles);
  set(SignatureSet::And) = Group(G::And);
  set(SignatureSet::OrXor) = Group(G::OrXor);
  set(SignatureSet::Shift) = Group(G::Shift);
  set(SignatureSet::OneOperand) = Group(G::OneOperand);
  set(SignatureSet::Inverse) = Group(G::Inverse);
  set(SignatureSet::Abs) = Group(G::Abs);
  set(SignatureSet::Decibel) = Group(G::Decibel);
  set(SignatureSet::FromNoteName) = Group(G::FromNoteName);
  set(SignatureSet::ToNoteName) = Group(G::ToNoteName);
  set(SignatureSet::GridPixel) = Join(Group(G::OneOperand), Group(G::AreaOne));
  return t;
}

}  // namespace

const SignatureTable& GetSignatureTable(SignatureSet set) {
  // Built on the first request; the initialisation of a local static is safe
  // against two threads asking at once.
  static const std::array<SignatureTable, kSignatureSetCount> kTables = BuildTables();
  // The reference stays valid for the life of the process, so GetSignatures can hand it on without
  // a copy.
  return kTables[(size_t)set];
}
