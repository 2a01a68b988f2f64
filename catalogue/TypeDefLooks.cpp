// The look operations of type descriptors: pins by row with their captions, the
// standard look and its layout, and the preset looks (edit, inline, round, in/out).
// Graphics objects exist in the authoring run mode only; bodies and pins exist in
// every run mode, so components get the same connectors everywhere.
#include <algorithm>
#include <cmath>

#include "base/RunMode.h"
#include "catalogue/CInstTypeDef.h"
#include "catalogue/PrimitiveGraphics.h"
#include "catalogue/TypeTexts.h"

namespace {

bool Authoring() { return GetRunMode() == RUNMODE_AUTHORING; }

// A pin given a single text is named by it and shows no caption.
void SplitTexts(CString& caption, CString& name) {
  if (name.IsEmpty()) {
    name = caption;
    caption.Empty();
  }
}

}  // namespace

// Puts the pin at y 2 * row + 1, so row 1 lands on y 3, below the title. The label object gets the
// row counted from zero, which LayoutTypeDef uses as an index into its row arrays. A pin without a
// caption gets no label object and so takes no width in the layout.
void CInstTypeDef::AddInputWithLabel(int row, int typeCode, const CString& captionText, const CString& nameText,
                                     float extra) {
  CString caption = captionText, name = nameText;
  SplitTexts(caption, name);
  AddInputPin((float)(2 * row + 1), typeCode, caption, name);
  if (Authoring() && !caption.IsEmpty()) guiElements.push_back(new CGOStdPrimitiveInputLabel(row - 1, caption, extra));
}

void CInstTypeDef::AddOutputWithLabel(int row, int typeCode, const CString& captionText, const CString& nameText,
                                      float extra) {
  CString caption = captionText, name = nameText;
  SplitTexts(caption, name);
  AddOutputPin((float)(2 * row + 1), typeCode, caption, name);
  if (Authoring() && !caption.IsEmpty()) guiElements.push_back(new CGOStdPrimitiveOutputLabel(row - 1, caption, extra));
}

void CInstTypeDef::AddInputWithTextIds(int row, int typeCode, int captionId, int nameId, float extra) {
  AddInputWithLabel(row, typeCode, LoadTypeText(captionId), LoadTypeText(nameId), extra);
}

void CInstTypeDef::AddOutputWithTextIds(int row, int typeCode, int captionId, int nameId, float extra) {
  AddOutputWithLabel(row, typeCode, LoadTypeText(captionId), LoadTypeText(nameId), extra);
}

// The group covers count rows from firstRow. It brings no pin of its own, so outside the authoring
// run mode the call changes nothing.
void CInstTypeDef::AddInputGroupLabel(int firstRow, int count, const CString& text) {
  if (Authoring()) guiElements.push_back(new CGOStdPrimitiveInputGroupLabel(firstRow - 1, count, text));
}

void CInstTypeDef::AddOutputGroupLabel(int firstRow, int count, const CString& text) {
  if (Authoring()) guiElements.push_back(new CGOStdPrimitiveOutputGroupLabel(firstRow - 1, count, text));
}

// Starts a standard look and has to come before its other graphics objects, because LayoutTypeDef
// expects the background at index 0 and the title at index 1. The sizes given here are provisional
// until the layout writes the final ones. Body width 0 leaves the width to the title and the rows,
// and body height 2 is the least height the layout starts from.
void CInstTypeDef::AddStdBackgroundAndTitle(const CString& text, int titleFlag) {
  body = {-1.0f, 0.0f, 0.0f, 2.0f};
  label = text;
  if (Authoring()) {
    guiElements.push_back(new CGOStdPrimitiveBackground({0.0f, 0.0f, 9.0f, 11.0f}));
    guiElements.push_back(new CGOStdPrimitiveTitle({0.0f, 0.0f, 9.0f, 0.0f}, text, titleFlag));
  }
}

void CInstTypeDef::AddStdBackgroundAndTitleById(int labelId, int titleFlag) {
  AddStdBackgroundAndTitle(LoadTypeText(labelId), titleFlag);
}

void CInstTypeDef::SetEditLook(int type, const CString& text) {
  float w = type == CT_BOOLEAN ? 10.0f : 14.0f;
  label = text;
  // The body leaves one unit free on both sides of the background: with w 14 it spans x -1 to 13
  // and the background 0 to 12.
  body = {-1.0f, -1.0f, w, 4.0f};
  AddInputPin(1.0f, type, CString(), CString());
  AddOutputPin(1.0f, type, CString(), CString());
  if (!Authoring()) return;
  guiElements.push_back(new CGOEditPrimitiveBackground(0, {0.0f, -0.4f, w - 2.0f, 2.8f}));
  if (type == CT_FLOAT || type == CT_INT) {
    // Numbers get a drag handle to the right of the text.
    guiElements.push_back(new CGOEditPrimitiveEditArea(0, {1.0f, 0.0f, w - 5.0f, 2.0f}));
    // With w 14 the text area spans x 1 to 10 and the handle 10 to 11, which is where the text
    // area of the other types ends.
    guiElements.push_back(new CGOEditPrimitiveDragArea({w - 4.0f, 0.0f, 1.0f, 2.0f}));
  } else {
    guiElements.push_back(new CGOEditPrimitiveEditArea(0, {1.0f, 0.0f, w - 4.0f, 2.0f}));
  }
}

void CInstTypeDef::SetInOutLook(int inType, int outType, int style, const CString& text, float w) {
  label = text;
  body = {-1.0f, 0.0f, w, 2.0f};
  AddInputPin(1.0f, inType, CString(), CString());
  AddOutputPin(1.0f, outType, CString(), CString());
  if (Authoring()) guiElements.push_back(new CGOInOutPrimitiveBackground(style, text, {0.0f, 0.0f, w - 2.0f, 2.0f}));
}

// The outputs lie at y 1 and 3, but the background keeps the height of one row, so only the first
// output is level with it.
void CInstTypeDef::SetInlineLook3(int inType, int outType, int outType2, const CString& text, const CString& inner,
                                  float w) {
  label = text;
  body = {-1.0f, 0.0f, w, 4.0f};
  AddInputPin(1.0f, inType, CString(), CString());
  AddOutputPin(1.0f, outType, CString(), CString());
  AddOutputPin(3.0f, outType2, CString(), CString());
  if (Authoring()) guiElements.push_back(new CGOInlinePrimitiveBackground(0, inner, {0.0f, 0.125f, w - 2.0f, 1.75f}));
}

void CInstTypeDef::SetInlineLook2(int inType, int outType, const CString& text, const CString& inner, float w) {
  label = text;
  body = {-1.0f, 0.0f, w, 2.0f};
  AddInputPin(1.0f, inType, CString(), CString());
  AddOutputPin(1.0f, outType, CString(), CString());
  if (Authoring()) guiElements.push_back(new CGOInlinePrimitiveBackground(0, inner, {0.0f, 0.125f, w - 2.0f, 1.75f}));
}

void CInstTypeDef::SetInlineLook2ById(int inType, int outType, int textId, float w) {
  CString text = LoadTypeText(textId);
  SetInlineLook2(inType, outType, text, text, w);
}

// Without an input the background starts at the left edge of the body and one unit stays free on
// the right only: w 8 gives a background from x -1 to 6 in a body from -1 to 7.
void CInstTypeDef::SetOutputLook(int outType, int style, const CString& text, float w) {
  label = text;
  body = {-1.0f, 0.0f, w, 2.0f};
  AddOutputPin(1.0f, outType, CString(), CString());
  if (Authoring()) guiElements.push_back(new CGOInOutPrimitiveBackground(style, text, {-1.0f, 0.0f, w - 1.0f, 2.0f}));
}

// Mirrors the output look: the free unit is on the left, and with w 8 the background runs from x 0
// to 7, the right edge of the body.
void CInstTypeDef::SetInputLook(int inType, int style, const CString& text, float w) {
  label = text;
  body = {-1.0f, 0.0f, w, 2.0f};
  AddInputPin(1.0f, inType, CString(), CString());
  if (Authoring()) guiElements.push_back(new CGOInOutPrimitiveBackground(style, text, {0.0f, 0.0f, w - 1.0f, 2.0f}));
}

// The output sits at y 2, midway between the inputs and level with the centre of the symbol, which
// spans 1 to 3 in both directions.
void CInstTypeDef::SetRoundLook(int inType1, int inType2, int outType, int style, const CString& text,
                                const CString& symbolText) {
  label = text;
  body = {-1.0f, 0.0f, 6.0f, 4.0f};
  AddInputPin(1.0f, inType1, CString(), CString());
  AddInputPin(3.0f, inType2, CString(), CString());
  AddOutputPin(2.0f, outType, CString(), CString());
  if (Authoring()) guiElements.push_back(new CGORoundPrimitiveBackground(style, symbolText, {1.0f, 1.0f, 2.0f, 2.0f}));
}

// Draws in the order of guiElements, so objects added later cover earlier ones.
void CInstTypeDef::ForEachGuiElement(GpGraphics* graphics, float scale, const CPointF& origin,
                                     bool shadowPass) const {
  for (CGraphicsObj* g : guiElements) {
    if (!g->IsVisible()) continue;
    if (!shadowPass) {
      g->Draw(graphics, scale, origin);
      continue;
    }
    // Objects of other classes give null here and are left out of the shadow pass.
    auto* element = dynamic_cast<CGOPrimitiveElement*>(g);
    if (element && element->CastsShadow()) element->DrawShadowIfVisible(graphics, scale, origin);
  }
}

// Pins without a caption have no label object, so the result can be shorter than the pin list and
// its positions are not pin indexes. The pointers are the ones guiElements holds, not copies.
std::vector<CGraphicsObj*> CInstTypeDef::GetPinGuiElements(bool inputSide) const {
  int kind = inputSide ? GO_STD_INPUT_LABEL : GO_STD_OUTPUT_LABEL;
  std::vector<CGraphicsObj*> found;
  found.reserve(inputSide ? inputs.size() : outputs.size());
  for (CGraphicsObj* g : guiElements)
    if (g->GetTypeId() == kind) found.push_back(g);
  // The cast relies on the filter above, which lets only pin labels through. The stable sort keeps
  // labels of the same row in the order they were added.
  std::stable_sort(found.begin(), found.end(), [](CGraphicsObj* a, CGraphicsObj* b) {
    return static_cast<CGOStdPrimitiveLabel*>(a)->GetRow() < static_cast<CGOStdPrimitiveLabel*>(b)->GetRow();
  });
  return found;
}

// Sizes a standard look in two passes: the first sums the width each row needs, the largest demand
// then fixes W, and the second places the captions against it. All pins and labels have to be in
// place, since later ones are not counted. Without a context the descriptor stays as the look
// operations set it.
void LayoutTypeDef(const CMeasuringContext* context, CInstTypeDef* def) {
  if (!Authoring() || !context) return;
  auto& elements = def->guiElements;
  if (elements.size() < 2 || elements[0]->GetTypeId() != GO_STD_BACKGROUND || elements[1]->GetTypeId() != GO_STD_TITLE)
    throw 42;

  // The lowest pin sets the height. With pins down to row 3 its y is 7, which gives 3 rows,
  // indexes 0 to 2, and a final height of 9. Labels outside these rows are passed over by inRange,
  // as they would index past the vectors.
  float H = def->body.h;
  for (const CPinDef* p : def->inputs) H = std::max(H, p->y);
  for (const CPinDef* p : def->outputs) H = std::max(H, p->y);
  int rows = (int)H / 2;
  std::vector<float> L(rows, 0.0f), R(rows, 0.0f), X(rows, 0.0f);
  auto inRange = [rows](int k) { return k >= 0 && k < rows; };

  auto isLayoutKind = [](int kind) {
    return kind == GO_STD_INPUT_GROUP_LABEL || kind == GO_STD_OUTPUT_GROUP_LABEL || kind == GO_STD_INPUT_LABEL ||
           kind == GO_STD_OUTPUT_LABEL;
  };

  // Pass 1: what each row needs on the left, on the right and kept free.
  for (size_t i = 2; i < elements.size(); ++i) {
    CGraphicsObj* g = elements[i];
    int kind = g->GetTypeId();
    if (!isLayoutKind(kind)) continue;
    // The rectangle is read before measuring and written back after it, so this pass leaves it as
    // it was.
    CRectF r = g->GetRect();
    float p = g->GetPreferredSize(context).w;
    g->SetRect(r);
    if (kind == GO_STD_INPUT_GROUP_LABEL || kind == GO_STD_OUTPUT_GROUP_LABEL) {
      auto* group = static_cast<CGOStdPrimitiveGroupLabel*>(g);
      // An empty group caption asks for no width; pass 2 stretches it over the whole width
      // instead.
      if (group->GetText().IsEmpty()) continue;
      std::vector<float>& side = kind == GO_STD_INPUT_GROUP_LABEL ? L : R;
      // A group caption shares its rows with the pin labels, so its width is added to each row it
      // covers.
      for (int k = group->GetFirstRow(); k < group->GetFirstRow() + group->GetRowCount(); ++k)
        if (inRange(k)) side[k] += p;
    } else {
      auto* pinLabel = static_cast<CGOStdPrimitiveLabel*>(g);
      int k = pinLabel->GetRow();
      if (!inRange(k)) continue;
      (kind == GO_STD_INPUT_LABEL ? L : R)[k] += p;
      X[k] += pinLabel->GetExtraWidth();
    }
  }

  // The title and the body width set beforehand give the starting width, which the rows below can
  // raise.
  float W = std::max(std::ceil(elements[1]->GetPreferredSize(context).w), def->body.w);
  for (int k = 0; k < rows; ++k) {
    if (X[k] > 0) {
      // Space kept free counts as centred, so the same width is reserved on both sides of it. For
      // L 3, R 1 and X 2, a is 6 + 2 + 2 = 10 and b is 2 + 2 + 2 = 6, so the left side decides;
      // without the free space 3 + 1 + 2 = 6 would do.
      float a = 2 * L[k] + X[k] + 2;
      if (a > W) W = std::trunc(a);
      float b = 2 * R[k] + X[k] + 2;
      if (b > W) W = std::trunc(b);
    }
    float c = L[k] + R[k] + 2;
    if (c > W) W = std::trunc(c);
  }

  // Pass 2: group captions take their side's widest row; outputs end at the right edge.
  for (size_t i = 2; i < elements.size(); ++i) {
    CGraphicsObj* g = elements[i];
    int kind = g->GetTypeId();
    if (!isLayoutKind(kind)) continue;
    CRectF r = g->GetRect();
    if (kind == GO_STD_INPUT_GROUP_LABEL || kind == GO_STD_OUTPUT_GROUP_LABEL) {
      auto* group = static_cast<CGOStdPrimitiveGroupLabel*>(g);
      if (group->GetText().IsEmpty()) {
        r.w = W;
      } else {
        const std::vector<float>& side = kind == GO_STD_INPUT_GROUP_LABEL ? L : R;
        float widest = 0.0f;
        for (int k = group->GetFirstRow(); k < group->GetFirstRow() + group->GetRowCount(); ++k)
          if (inRange(k)) widest = std::max(widest, side[k]);
        r.w = widest;
      }
    }
    // This needs the final width of a group caption, so it follows the block above. Captions on
    // the input side keep their x.
    if (kind == GO_STD_OUTPUT_GROUP_LABEL || kind == GO_STD_OUTPUT_LABEL) r.x = W - r.w;
    g->SetRect(r);
  }

  CRectF background = elements[0]->GetRect();
  background.w = W;
  background.h = H + 2;
  elements[0]->SetRect(background);
  CRectF title = elements[1]->GetRect();
  title.w = W;
  elements[1]->SetRect(title);
  // The body starts at x -1, so the 2 extra units leave one free on each side of the background.
  def->body.w = W + 2;
  def->body.h = H + 2;
  // The outputs were placed before W was known and now move to the right edge of the background.
  for (CPinDef* p : def->outputs) p->x = W;
}
