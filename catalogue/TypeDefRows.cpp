// Turns the descriptor rows into descriptors. Each row is one definition block:
// the descriptor, its look (standard look with pins by row, a preset look, or a
// body set directly with objects of its own), the flag word and the categories;
// a standard look is laid out when its block ends, also when the block throws.
#include "catalogue/TypeDefRows.h"

#include <exception>
#include <memory>

#include "base/RunMode.h"
#include "catalogue/PrimitiveGraphics.h"
#include "catalogue/detail/TypeRowModel.h"

namespace qm::catalogue::detail {
namespace {

// The row files are written in these macros, which have to be defined before the includes below.
// They are undefined after the last table, so short names such as IN, OUT and TYPE do not reach
// the code that follows.
#define TXT(n) LabelRef(n)
#define STANDARD(flag) LookRow{LookKind::Standard, flag}
#define STANDARD_W(flag, w) LookRow{LookKind::StandardW, flag, w}
#define EDIT() LookRow{LookKind::Edit}
#define INLINE(text, w) LookRow{LookKind::Inline, 0, w, text}
#define INLINE_TEXT(id, w) LookRow{LookKind::InlineText, 0, w, nullptr, id}
#define INLINE_TWO(text, w) LookRow{LookKind::InlineTwo, 0, w, text}
#define ROUND(style, symbol) LookRow{LookKind::Round, style, 0, symbol}
#define OUTPUT(style, w) LookRow{LookKind::Output, style, w}
#define INPUT(style, w) LookRow{LookKind::Input, style, w}
#define INOUT(style, w) LookRow{LookKind::InOut, style, w}
#define BODY(x, y, w, h) LookRow{LookKind::Body, 0, 0, nullptr, 0, {x, y, w, h}}
#define REP(n, type) PinRun(n, type)
// A bare connector name converts to a run of one, so IN(Float, REP(3, Int)) gives four pins:
// Float, Int, Int, Int.
#define IN(...) MakePins({__VA_ARGS__})
#define OUT(...) MakePins({__VA_ARGS__})
#define CAT(...) MakeList<CatList>({__VA_ARGS__})
#define TYPE(id, label, look, in, out, cats, flags) TypeRow{id, label, look, in, out, cats, flags},

// The compiler evaluates these tables. A row with more than 40 pins on a side or more than 4
// categories would write past the end of its FixedList, which is not allowed in a constant
// expression, so it fails to compile.
constexpr TypeRow kRows1[] = {
#include "catalogue/data/typedefs_1.def"
};
constexpr TypeRow kRows2[] = {
#include "catalogue/data/typedefs_2.def"
};
constexpr TypeRow kRows3[] = {
#include "catalogue/data/typedefs_3.def"
};
constexpr TypeRow kRows4[] = {
#include "catalogue/data/typedefs_4.def"
};
constexpr TypeRow kRows5[] = {
#include "catalogue/data/typedefs_5.def"
};

#define IN_TEXTS(...) MakeList<TextList>({__VA_ARGS__})
#define OUT_TEXTS(...) MakeList<TextList>({__VA_ARGS__})
#define PIN_TEXTS(id, in, out) PinTextsRow{id, in, out},
constexpr PinTextsRow kPinTexts[] = {
#include "catalogue/data/pin_texts.def"
};

#define ROWS(...) MakeRows({__VA_ARGS__})
#define YS(...) MakeList<YList>({__VA_ARGS__})
// One data file fills two tables: it is included twice, and each time the macro of the other table
// expands to nothing.
#define PIN_ROWS(id, in, out, extraIn) PinRowsRow{id, in, out, extraIn},
#define PIN_Y(id, in, out)
constexpr PinRowsRow kPinRows[] = {
#include "catalogue/data/pin_rows.def"
};
#undef PIN_ROWS
#undef PIN_Y
#define PIN_ROWS(id, in, out, extraIn)
#define PIN_Y(id, in, out) PinYRow{id, in, out},
constexpr PinYRow kPinYs[] = {
#include "catalogue/data/pin_rows.def"
};

#define GROUP_LABEL(id, side, firstRow, count, text) GroupLabelRow{id, Side::side, firstRow, count, text},
constexpr GroupLabelRow kGroupLabels[] = {
#include "catalogue/data/group_labels.def"
};

#define BUILDER_OBJECT(id, kind, style, text, x, y, w, h) ObjectRow{id, ObjectKind::kind, style, text, {x, y, w, h}},
constexpr ObjectRow kBuilderObjects[] = {
#include "catalogue/data/builder_objects.def"
};

#undef TXT
#undef STANDARD
#undef STANDARD_W
#undef EDIT
#undef INLINE
#undef INLINE_TEXT
#undef INLINE_TWO
#undef ROUND
#undef OUTPUT
#undef INPUT
#undef INOUT
#undef BODY
#undef REP
#undef IN
#undef OUT
#undef CAT
#undef TYPE
#undef IN_TEXTS
#undef OUT_TEXTS
#undef PIN_TEXTS
#undef ROWS
#undef YS
#undef PIN_ROWS
#undef PIN_Y
#undef GROUP_LABEL
#undef BUILDER_OBJECT

// Returns the first row with the id, so a second row for the same id would have no effect. Null
// means that the type has no such detail row and the caller uses its defaults.
template <typename Row, size_t N>
const Row* FindRow(const Row (&rows)[N], int id) {
  for (const Row& r : rows)
    if (r.id == id) return &r;
  return nullptr;
}

// Runs the layout when a standard block ends. A layout failure while the block is
// already being left by an exception is dropped, so the first error passes on.
class LayoutGuard {
 public:
  // The count is taken at the start because a block may itself be built while an exception is
  // being handled by unwinding; only a higher count at the end means that this block failed.
  LayoutGuard(const CMeasuringContext* context, CInstTypeDef* def)
      : m_context(context), m_def(def), m_pending(std::uncaught_exceptions()) {}
  // Destructors are noexcept by default, and a layout error on the normal path would then end the
  // program instead of reaching the caller.
  ~LayoutGuard() noexcept(false) {
    if (std::uncaught_exceptions() > m_pending) {
      // An exception that left the destructor during unwinding would call std::terminate.
      try {
        LayoutTypeDef(m_context, m_def);
      } catch (...) {
      }
      return;
    }
    LayoutTypeDef(m_context, m_def);
  }

 private:
  const CMeasuringContext* m_context;
  CInstTypeDef* m_def;
  int m_pending;
};

// Has to run before a preset look reads its pins by index. FixedList does not compare an index
// with its count, so in[0] of an empty list would pass the zero fill on as a connector type.
void RequirePins(const TypeRow& row, int ins, int outs) {
  if (row.in.count != ins || row.out.count != outs)
    throw FormatString("Symbol %d: the look takes %d inputs and %d outputs, the row gives %d and %d", row.id, ins,
                       outs, row.in.count, row.out.count);
}

// Objects are appended in table order, which is also their drawing order.
void AddBuilderObjects(CInstTypeDef* def) {
  for (const ObjectRow& o : kBuilderObjects) {
    if (o.id != def->typeId) continue;
    CGraphicsObj* g = nullptr;
    switch (o.kind) {
      case ObjectKind::TriggerButton: g = new CGOTriggerPrimitiveButton(o.rect); break;
      case ObjectKind::EditBackground: g = new CGOEditPrimitiveBackground(o.style, o.rect); break;
      case ObjectKind::EditArea: g = new CGOEditPrimitiveEditArea(o.style, o.rect); break;
      case ObjectKind::InlineBackground: g = new CGOInlinePrimitiveBackground(o.style, o.text, o.rect); break;
      case ObjectKind::RoundBackground: g = new CGORoundPrimitiveBackground(o.style, o.text, o.rect); break;
      case ObjectKind::None: break;
    }
    // A row of kind None stops the build here rather than putting a null pointer into guiElements,
    // which the drawing and layout loops dereference without a check.
    if (!g) throw FormatString("Symbol %d: builder object without a kind", def->typeId);
    def->guiElements.push_back(g);
  }
}

// Called for each pin just before the pin is added, so a group caption comes ahead of the label of
// its first row. A group is added only when a pin on its side sits in its firstRow; a group that
// starts on a row without a pin does not appear.
void AddGroupLabels(CInstTypeDef* def, Side side, int row) {
  for (const GroupLabelRow& g : kGroupLabels) {
    if (g.id != def->typeId || g.side != side || g.firstRow != row) continue;
    if (side == Side::In)
      def->AddInputGroupLabel(g.firstRow, g.count, g.text.Load());
    else
      def->AddOutputGroupLabel(g.firstRow, g.count, g.text.Load());
  }
}

// Adds the inputs, then the outputs, each on its row and with its texts. A type without detail
// rows gets pins on rows 1, 2, 3 and so on, with empty texts.
void AddStandardPins(CInstTypeDef* def, const TypeRow& row) {
  const PinTextsRow* texts = FindRow(kPinTexts, row.id);
  const PinRowsRow* rows = FindRow(kPinRows, row.id);
  if (texts && (texts->in.count != row.in.count || texts->out.count != row.out.count))
    throw FormatString("Symbol %d: pin texts do not match the pins", row.id);
  // A shorter row list would otherwise supply its zero fill as row 0, which puts the pin at y 1,
  // level with the title.
  if (rows && (rows->in.count != row.in.count || rows->out.count != row.out.count))
    throw FormatString("Symbol %d: pin rows do not match the pins", row.id);
  for (int i = 0; i < row.in.count; ++i) {
    // Listed rows may leave gaps: ROWS(R(1, 2), R(4)) puts three pins on rows 1, 2 and 4, at y 3,
    // 5 and 9.
    int r = rows ? rows->in[i] : i + 1;
    TextPair t = texts ? texts->in[i] : TextPair{};
    // The extraIn column lists row numbers, not pin positions. Each listed row gets 2 units that
    // the layout keeps free between its captions.
    float extra = rows && rows->extraIn.Contains(r) ? 2.0f : 0.0f;
    AddGroupLabels(def, Side::In, r);
    def->AddInputWithTextIds(r, row.in[i], t.caption, t.name, extra);
  }
  for (int i = 0; i < row.out.count; ++i) {
    int r = rows ? rows->out[i] : i + 1;
    TextPair t = texts ? texts->out[i] : TextPair{};
    AddGroupLabels(def, Side::Out, r);
    def->AddOutputWithTextIds(r, row.out[i], t.caption, t.name, 0.0f);
  }
}

// Pins of a body set directly: at y 1, 3, 5 ... unless listed, texts as given.
void AddBodyPins(CInstTypeDef* def, const TypeRow& row) {
  const PinTextsRow* texts = FindRow(kPinTexts, row.id);
  const PinYRow* ys = FindRow(kPinYs, row.id);
  if (ys && (ys->in.count != row.in.count || ys->out.count != row.out.count))
    throw FormatString("Symbol %d: pin positions do not match the pins", row.id);
  // These pins start at y 1 because a body set directly has no title row; the first row of a
  // standard look is at y 3. The position is used as given, without the row arithmetic of the
  // standard look.
  for (int i = 0; i < row.in.count; ++i) {
    TextPair t = texts ? texts->in[i] : TextPair{};
    def->AddInputPin(ys ? ys->in[i] : (float)(2 * i + 1), row.in[i], LoadTypeText(t.caption),
                     LoadTypeText(t.name));
  }
  for (int i = 0; i < row.out.count; ++i) {
    TextPair t = texts ? texts->out[i] : TextPair{};
    def->AddOutputPin(ys ? ys->out[i] : (float)(2 * i + 1), row.out[i], LoadTypeText(t.caption),
                      LoadTypeText(t.name));
  }
}

void FinishBlock(CInstTypeDef* def, const TypeRow& row) {
  // The flags are merged, so bits already set in the descriptor stay.
  def->flags |= row.flags;
  for (int i = 0; i < row.cats.count; ++i) def->AddCategory(LoadTypeText(row.cats[i]));
}

// Builds one descriptor from its row. A standard look finishes inside its own case, because its
// layout must come last; the other looks have their sizes from the start and share the FinishBlock
// call at the end.
void BuildRow(CInstTypeDef** table, const CMeasuringContext* context, const TypeRow& row) {
  CInstTypeDef* def = NewTypeDef(table, row.id);
  const LookRow& look = row.look;
  const PinList& in = row.in;
  const PinList& out = row.out;
  switch (look.kind) {
    case LookKind::Standard:
    case LookKind::StandardW: {
      // Declared before anything is added and destroyed at the return below, so the layout sees
      // the complete block. If a check in AddStandardPins throws, the layout still runs, and the
      // text of that check reaches the caller.
      LayoutGuard layout(context, def);
      // A nonzero id means a numbered text; otherwise the literal text of the row is the title.
      if (row.label.id)
        def->AddStdBackgroundAndTitleById(row.label.id, look.flagOrStyle);
      else
        def->AddStdBackgroundAndTitle(row.label.text, look.flagOrStyle);
      // A narrow body before the pins puts the outputs at x 4 outside the authoring
      // run mode; the layout sizes the body anyway.
      if (look.kind == LookKind::StandardW) def->body.w = look.w;
      // These objects come after the background and the title, which keeps those two at indexes 0
      // and 1 for the layout.
      AddBuilderObjects(def);
      AddStandardPins(def, row);
      FinishBlock(def, row);
      return;
    }
    case LookKind::Edit:
      RequirePins(row, 1, 1);
      def->SetEditLook(in[0], row.label.Load());
      break;
    case LookKind::Inline:
      RequirePins(row, 1, 1);
      def->SetInlineLook2(in[0], out[0], row.label.Load(), look.text, look.w);
      break;
    case LookKind::InlineText:
      RequirePins(row, 1, 1);
      // The text number of the look serves as label and as inline text; the label column of the
      // row is not read for this kind.
      def->SetInlineLook2ById(in[0], out[0], look.textId, look.w);
      break;
    case LookKind::InlineTwo:
      RequirePins(row, 1, 2);
      def->SetInlineLook3(in[0], out[0], out[1], row.label.Load(), look.text, look.w);
      break;
    case LookKind::Round:
      RequirePins(row, 2, 1);
      def->SetRoundLook(in[0], in[1], out[0], look.flagOrStyle, row.label.Load(), look.text);
      break;
    case LookKind::Output:
      RequirePins(row, 0, 1);
      def->SetOutputLook(out[0], look.flagOrStyle, row.label.Load(), look.w);
      break;
    case LookKind::Input:
      RequirePins(row, 1, 0);
      def->SetInputLook(in[0], look.flagOrStyle, row.label.Load(), look.w);
      break;
    case LookKind::InOut:
      RequirePins(row, 1, 1);
      def->SetInOutLook(in[0], out[0], look.flagOrStyle, row.label.Load(), look.w);
      break;
    case LookKind::Body:
      def->label = row.label.Load();
      def->body = look.body;
      AddBuilderObjects(def);
      AddBodyPins(def, row);
      break;
    case LookKind::None:
      throw FormatString("Symbol %d: row without a look", row.id);
  }
  FinishBlock(def, row);
}

template <size_t N>
void BuildRows(CInstTypeDef** table, const CMeasuringContext* context, const TypeRow (&rows)[N]) {
  for (const TypeRow& row : rows) BuildRow(table, context, row);
}

}  // namespace
}  // namespace qm::catalogue::detail

void BuildTypeDefs1(CInstTypeDef** table, const CMeasuringContext* context) {
  qm::catalogue::detail::BuildRows(table, context, qm::catalogue::detail::kRows1);
}
void BuildTypeDefs2(CInstTypeDef** table, const CMeasuringContext* context) {
  qm::catalogue::detail::BuildRows(table, context, qm::catalogue::detail::kRows2);
}
void BuildTypeDefs3(CInstTypeDef** table, const CMeasuringContext* context) {
  qm::catalogue::detail::BuildRows(table, context, qm::catalogue::detail::kRows3);
}
void BuildTypeDefs4(CInstTypeDef** table, const CMeasuringContext* context) {
  qm::catalogue::detail::BuildRows(table, context, qm::catalogue::detail::kRows4);
}
void BuildTypeDefs5(CInstTypeDef** table, const CMeasuringContext* context) {
  qm::catalogue::detail::BuildRows(table, context, qm::catalogue::detail::kRows5);
}

// One context serves all five builders. It takes the measurer when it is created, so one installed
// during the build does not affect the descriptors still to come.
void BuildAllTypeDefs(CInstTypeDef** table) {
  // Texts are measured only where the editor shows them.
  std::unique_ptr<CMeasuringContext> context;
  // With a null context LayoutTypeDef returns at once, and standard looks keep the sizes they were
  // given while being built.
  if (GetRunMode() == RUNMODE_AUTHORING) context = std::make_unique<CMeasuringContext>();
  BuildTypeDefs1(table, context.get());
  BuildTypeDefs2(table, context.get());
  BuildTypeDefs3(table, context.get());
  BuildTypeDefs4(table, context.get());
  BuildTypeDefs5(table, context.get());
}

void InstallTypeDefRows() { SetTypeDefBuilder(&BuildAllTypeDefs); }

// Builders are numbered from 1, and any other number gives 0. The counts come from the tables, so
// no descriptor has to be built first.
int GetTypeDefRowCount(int builder) {
  switch (builder) {
    case 1: return (int)std::size(qm::catalogue::detail::kRows1);
    case 2: return (int)std::size(qm::catalogue::detail::kRows2);
    case 3: return (int)std::size(qm::catalogue::detail::kRows3);
    case 4: return (int)std::size(qm::catalogue::detail::kRows4);
    case 5: return (int)std::size(qm::catalogue::detail::kRows5);
    default: return 0;
  }
}
