/*
 * Checks how a type definition paints its GUI elements in two passes, shadows and then the
 * elements themselves. Fake elements append a token per paint call to one shared string, so a
 * single comparison covers which were asked, in what order and at what scaled origin.
 */
#include <gtest/gtest.h>

#include <string>

#include "catalogue/CInstTypeDef.h"
#include "catalogue/PrimitiveGraphics.h"
#include "engine/EngineTypes.h"

namespace {

// Records what the descriptor asks of each object.
class RecordingObj : public CGOPrimitiveElement {
 public:
  RecordingObj(int kind, bool background, bool visible, std::string* log)
      : m_kind(kind), m_background(background), m_visible(visible), m_log(log) {}
  int GetTypeId() const override { return m_kind; }
  bool CastsShadow() const override { return m_background; }
  bool IsVisible() const override { return m_visible; }
  void Draw(GpGraphics*, float scale, const CPointF& origin) override {
    *m_log += "d" + std::to_string(m_kind) + "@" + std::to_string((int)(scale * origin.x)) + " ";
  }
  // Logs without testing visibility, so a missing token means the caller skipped the element.
  void DrawShadowIfVisible(GpGraphics*, float, const CPointF&) override {
    *m_log += "s" + std::to_string(m_kind) + " ";
  }

 private:
  int m_kind;
  bool m_background, m_visible;
  std::string* m_log;
};

TEST(TypeDefDrawing, VisibleObjectsDrawInOrderAndBackgroundsCastTheShadow) {
  std::string log;
  CInstTypeDef def(511);
  def.guiElements.push_back(new RecordingObj(1, true, true, &log));
  def.guiElements.push_back(new RecordingObj(2, false, true, &log));
  def.guiElements.push_back(new RecordingObj(3, true, false, &log));
  def.guiElements.push_back(new RecordingObj(4, true, true, &log));
  CPointF origin{3, 0};
  def.ForEachGuiElement(nullptr, 2.0f, origin, true);
  def.ForEachGuiElement(nullptr, 2.0f, origin, false);
  // Element 3 is invisible and leaves no token; element 2 casts no shadow. Draws log 2.0 * 3 = 6.
  EXPECT_EQ(log, "s1 s4 d1@6 d2@6 d4@6 ");
}

}  // namespace
