#include <gtest/gtest.h>

#include <clocale>

#include "platform/CString.h"
#include "platform/codepage.h"

namespace {

TEST(CString, ClassLibraryEdgeBehaviour) {
  CString s("Hello, World");
  EXPECT_EQ(s.Mid(7), CString("World"));
  EXPECT_EQ(s.Mid(20), CString(""));
  EXPECT_EQ(s.Left(100), s);
  EXPECT_EQ(s.Right(5), CString("World"));
  EXPECT_EQ(s.Find('o'), 4);
  EXPECT_EQ(s.Find('o', 5), 8);
  EXPECT_EQ(s.Find("xyz"), -1);
  EXPECT_EQ(s.ReverseFind('o'), 8);
  CString r("aXbXc");
  EXPECT_EQ(r.Replace("X", "--"), 2);
  EXPECT_EQ(r, CString("a--b--c"));
  CString t("  pad\t\n");
  EXPECT_EQ(t.Trim(), CString("pad"));
  EXPECT_EQ(CString("abc").CompareNoCase("ABC"), 0);
}

TEST(CString, FormatAcceptsWindowsDialectInCLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // may be absent; the C locale result must hold anyway
  // The Windows dialect is spelled through a runtime format text, as stored texts are.
  const char* fmt = "%I64d|%I32d|%g";
  CString s = FormatString(fmt, (long long)1 << 40, 7, 1.5);
  EXPECT_EQ(s, CString("1099511627776|7|1.5"));
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(CodePage, Cp1252RoundTrips) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += (char)b;
  std::string utf8 = qm::Cp1252ToUtf8(all);
  // The five unassigned bytes map to C1 controls and back.
  EXPECT_EQ(qm::Utf8ToCp1252(utf8), all);
  EXPECT_EQ(qm::Cp1252ToUtf8("\xE9"), "\xC3\xA9");
  EXPECT_EQ(qm::Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");
  EXPECT_EQ(qm::Utf8ToCp1252("\xE4\xB8\xAD"), "?");
}

}  // namespace
