// Damaged sizes and codes in stored records: a resizable component's stored width of
// ±1e30, 40 000, NaN or ±infinity, and style codes of -1, 3, 6 or 2^31 - 1, each load
// (or are refused) with no undefined conversion, put the component's output pins to the
// right of its body, and save back to a record that loads the same.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "drawing/CPaintTool.h"
#include "drawing/GdiplusLibrary.h"
#include "engine/pins/CConnectorOut.h"
#include "factory/tests/ModuleTestKit.h"
#include "components/green/CInstOptionSelector.h"
#include "ruby/component/CInstRubyEdit.h"
#include "platform/gdiplus.h"

using namespace qm::test;

namespace {

constexpr int kVersion = 175;

float FloatAt(const Bytes& b, size_t at) {
  float f;
  std::memcpy(&f, b.data() + at, 4);
  return f;
}

std::vector<int> OutputOffsets(CInst* c) {
  std::vector<int> x;
  for (int j = 0; j < c->GetOutputCount(); ++j) x.push_back(c->GetOutput(j)->m_xOffset);
  return x;
}

// Where a component's record holds its width: the one float that follows a resize
// by 100 grid units between two records saved at the same height; the record of the
// wider of the two.
struct CWidthSpot {
  size_t at = 0;
  Bytes record;
};

std::optional<CWidthSpot> FindWidth(CInst* c) {
  const float height = c->GetRect(1).h;
  c->Resize(CPointF{200, height});
  const Bytes narrow = SaveRecord(c);
  c->Resize(CPointF{300, height});
  const Bytes wide = SaveRecord(c);
  if (narrow.size() != wide.size()) return std::nullopt;
  for (size_t at = 0; at + 4 <= narrow.size(); ++at) {
    const float a = FloatAt(narrow, at), b = FloatAt(wide, at);
    if (a > 150 && a < 250 && b - a == 100) return CWidthSpot{at, wide};
  }
  return std::nullopt;
}

Bytes WithWidth(Bytes b, size_t at, float width) {
  std::memcpy(b.data() + at, &width, 4);
  return b;
}

class StoredValues : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    StartupGdiplus();
    engine = std::make_unique<CSynth>();
    module = engine->GetRootModule();
  }
  std::unique_ptr<CSynth> engine;
  CInstCustom* module = nullptr;
};

// issue 124: a stored width became an int (and then a 16-bit pin offset) unchecked;
// with GCC the pins of 1e30 sat at the body's left edge and those of 40 000 wrapped.
TEST_F(StoredValues, DamagedWidthsLoadWithPinsRightOfTheBodyAndSaveBackTheSame) {
  // Where a record says how many outputs to make, so that pins exist to check.
  enum Count { kNoCount, kByteBeforeWidth, kLastInt };
  const struct {
    const char* name;
    int typeId;
    Count count;
  } types[] = {
      {"edit (118)", 118, kNoCount},
      {"code (22)", 22, kNoCount},
      {"expression (663)", 663, kNoCount},
      {"Ruby (1110)", 1110, kNoCount},
      {"MIDI input selector (144)", 144, kNoCount},
      {"ASIO input (158)", 158, kLastInt},
      {"multi-line edit (236)", 236, kNoCount},
      {"bus extractor (200)", 200, kByteBeforeWidth},
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float widths[] = {1e30f, -1e30f, 40000.0f, std::nanf(""), inf, -inf, 32766.0f};
  for (const auto& type : types) {
    SCOPED_TRACE(type.name);
    CInst* c = Make(type.typeId, module);
    ASSERT_NE(c, nullptr);
    const std::optional<CWidthSpot> spot = FindWidth(c);
    ASSERT_TRUE(spot) << "no stored width found";
    Bytes good = spot->record;
    if (type.count == kByteBeforeWidth) good[spot->at - 1] = 3;
    if (type.count == kLastInt) good[good.size() - 4] = 2;
    // The pins of a sane wide body and of the narrowest one, as loaded.
    auto offsetsAt = [&](float width) {
      std::unique_ptr<CInst> loaded = ReadRecord(WithWidth(good, spot->at, width), kVersion, module);
      return loaded ? OutputOffsets(loaded.get()) : std::vector<int>{};
    };
    const std::vector<int> wide = offsetsAt(FloatAt(good, spot->at)), narrowest = offsetsAt(-1000);
    ASSERT_FALSE(wide.empty());
    for (const float width : widths) {
      SCOPED_TRACE("width " + std::to_string(width));
      const Bytes damaged = WithWidth(good, spot->at, width);
      std::unique_ptr<CInst> loaded;
      try {
        loaded = ReadRecord(damaged, kVersion, module);
      } catch (const CArchiveException&) {
        continue;  // refused as a bad record: clean too
      }
      ASSERT_TRUE(loaded);
      // A huge width gives the widest body, with its pins beyond it; anything else
      // the narrowest.
      const std::vector<int> offsets = OutputOffsets(loaded.get());
      if (width > 300) {
        ASSERT_EQ(offsets.size(), wide.size());
        for (size_t j = 0; j < offsets.size(); ++j) EXPECT_GT(offsets[j], wide[j]) << "output " << j;
      } else {
        EXPECT_EQ(offsets, narrowest);
      }
      const float kept = FloatAt(SaveRecord(loaded.get()), spot->at);
      EXPECT_TRUE(std::isfinite(kept) && std::fabs(kept) <= 32000) << kept;
      const Bytes saved = SaveRecord(loaded.get());
      std::unique_ptr<CInst> again = ReadRecord(saved, kVersion, module);
      ASSERT_TRUE(again);
      EXPECT_EQ(SaveRecord(again.get()), saved);
    }
  }
}

// Codes at the end of a record (the last four bytes): a paint tool's dash, gradient
// wrap, hatch and texture wrap codes, and a string format's line alignment.
Bytes WithLastCode(Bytes b, int code) {
  std::memcpy(b.data() + b.size() - 4, &code, 4);
  return b;
}

int LastCode(const Bytes& b) {
  int code;
  std::memcpy(&code, b.data() + b.size() - 4, 4);
  return code;
}

Bytes SaveTool(const CPaintTool& tool) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  tool.Save(ar);
  return file.Data();
}

CPaintTool LoadTool(const Bytes& bytes) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  CPaintTool tool;
  tool.Load(ar, kVersion);
  return tool;
}

// issue 124: stored style codes went to the drawing library as its enumerations
// unchecked; the custom dash style needs a pattern that a record does not hold.
TEST_F(StoredValues, DamagedStyleCodesLoadAsCodesTheDrawingLibraryKnows) {
  CPaintTool pen, gradient, hatch, texture;
  pen.SetPen(new Gdiplus::Pen(0xFF102030u, 2.0f, Gdiplus::UnitWorld));
  gradient.SetBrush(new CPtLinearGradientBrush(Gdiplus::RectF(0, 0, 4, 4), 0xFF000000u, 0xFFFFFFFFu, 30.0f),
                    CPaintTool::LinearGradient);
  hatch.SetBrush(new Gdiplus::HatchBrush(3, 0xFF000000u, 0xFFFFFFFFu), CPaintTool::Hatch);
  texture.SetBrush(nullptr, CPaintTool::Texture);
  const struct {
    const char* name;
    const CPaintTool* tool;
    int last;  // the last code the library knows
  } tools[] = {{"pen dash", &pen, 4}, {"gradient wrap", &gradient, 4}, {"hatch style", &hatch, 52},
               {"texture wrap", &texture, 4}};
  const int codes[] = {-1, 3, 5, 6, 53, INT_MAX, INT_MIN};
  for (const auto& row : tools) {
    SCOPED_TRACE(row.name);
    const Bytes good = SaveTool(*row.tool);
    for (const int code : codes) {
      SCOPED_TRACE("code " + std::to_string(code));
      const CPaintTool loaded = LoadTool(WithLastCode(good, code));
      const Bytes saved = SaveTool(loaded);
      EXPECT_GE(LastCode(saved), 0);
      EXPECT_LE(LastCode(saved), row.last);
      if (code >= 0 && code <= row.last) {
        EXPECT_EQ(LastCode(saved), code);
      }
      EXPECT_EQ(SaveTool(LoadTool(saved)), saved);
    }
  }

  CInst* format = Make(216, module);
  ASSERT_NE(format, nullptr);
  const Bytes good = SaveRecord(format);
  ASSERT_EQ(LastCode(good), 0);
  for (const int code : codes) {
    SCOPED_TRACE("string format line alignment " + std::to_string(code));
    std::unique_ptr<CInst> loaded = ReadRecord(WithLastCode(good, code), kVersion, module);
    ASSERT_TRUE(loaded);
    const Bytes saved = SaveRecord(loaded.get());
    EXPECT_GE(LastCode(saved), 0);
    EXPECT_LE(LastCode(saved), 2);
    std::unique_ptr<CInst> again = ReadRecord(saved, kVersion, module);
    EXPECT_EQ(SaveRecord(again.get()), saved);
  }
}

// issue 124: a stored mark on line 2^31 - 1 overflowed when the error text named the
// line ("Line -2147483648"); a mark on a line that cannot be named marks nothing.
TEST_F(StoredValues, AMarkOnALineThatCannotBeNamedMarksNothing) {
  CInst* ruby = Make(1110, module);
  ASSERT_NE(ruby, nullptr);
  const Bytes good = SaveRecord(ruby);
  ASSERT_EQ(LastCode(good), 0);  // no marks
  const struct {
    const char* name;
    int line;
    const char* error;
  } rows[] = {{"the first line", 0, "Line 1: error"}, {"line 2^31 - 1", INT_MAX, ""}, {"line -1", -1, ""},
              {"line 2^31 - 2", INT_MAX - 1, "Line 2147483647: error"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes marked = WithLastCode(good, 1);
    Writer pair;
    pair.i32(row.line).i32(1);
    marked.insert(marked.end(), pair.bytes.begin(), pair.bytes.end());
    std::unique_ptr<CInst> loaded = ReadRecord(marked, kVersion, module);
    auto* edit = dynamic_cast<CInstRubyEdit*>(loaded.get());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(std::string(edit->GetErrorText().GetString()), row.error);
  }
}

// issue 124: a negative stored selection of the MIDI device selectors threw "option
// index" and refused the schematic, while a device that is not there was dropped:
// both are dropped alike now.
TEST_F(StoredValues, ANegativeStoredDeviceSelectionIsDroppedLikeAnAbsentDevice) {
  for (const int typeId : {144, 330}) {
    SCOPED_TRACE(typeId);
    CInst* selector = Make(typeId, module);
    ASSERT_NE(selector, nullptr);
    Bytes record = SaveRecord(selector);
    ASSERT_EQ(LastCode(record), 0);  // nothing selected
    record = WithLastCode(record, 2);
    Writer indices;
    indices.i32(-1).i32(90);
    record.insert(record.end(), indices.bytes.begin(), indices.bytes.end());
    std::unique_ptr<CInst> loaded = ReadRecord(record, kVersion, module);
    auto* options = dynamic_cast<CInstOptionSelector*>(loaded.get());
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->GetDroppedOnLoad(), (std::vector<int>{-1, 90}));
    EXPECT_EQ(options->GetSelectedCount(), 0);
  }
}

}  // namespace
