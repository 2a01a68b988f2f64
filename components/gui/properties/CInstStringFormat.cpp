/*
 * Makes a GDI+ string format from three input texts, and turns a format back into words. In the
 * builder a trigger runs Build, which reads the texts and hands the numbers to MakeFormat; a
 * change in the property panel and a stored record end in MakeFormat too, so m_format has one way
 * to be filled. The splitter works from a cache of three words: a trigger refills it through
 * Refresh before the outputs fire, and R2L_GetString answers from it.
 */
#include "components/gui/properties/CInstStringFormat.h"

#include <new>

#include "base/StoredValues.h"
#include "base/TextHelpers.h"
#include "catalogue/TypeTexts.h"
#include "components/gui/properties/PropertyControl.h"
#include "components/gui/properties/PropertyText.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "platform/archive.h"

using qm::gui::CTextValues;

namespace {

constexpr int kBuilderName = 25292, kBuilderDescription = 25293;
constexpr int kSplitterName = 25302, kSplitterDescription = 25303;
constexpr int kControlModule = 4007;

// The flags with words of their own, in the order the words are listed.
struct CFlagWord {
  int bit;
  const char* word;
};
constexpr CFlagWord kFlagWords[] = {{1, "righttoleft"}, {2, "vertical"}, {4096, "nowrap"}};

CString InputText(CInst* inst, int in, int stamp) {
  CConnectorIn* pin = inst->GetInput(in);
  return pin ? pin->R2L_GetString(stamp) : CString();
}

// Alignment 1 is the centre and 2 the far side; any other value gives the near word. The caller
// passes the words, since far means "right" along the line and "bottom" across it.
const char* AlignmentWord(int alignment, const char* near, const char* far) {
  return alignment == 1 ? "center" : alignment == 2 ? far : near;
}

}  // namespace

// ---- the builder ----

CInst* CInstStringFormat::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStringFormat((uint16_t)typeId, parent, position);
}

CString CInstStringFormat::GetName() { return LoadTypeText(kBuilderName); }
CString CInstStringFormat::GetDescription() { return LoadTypeText(kBuilderDescription); }

void CInstStringFormat::MakeFormat(int flags, int alignment, int lineAlignment) {
  // The old format is destroyed here, so a pointer lent earlier by R2L_GetStringFormat is not
  // valid after this call.
  m_format.reset();
  auto format = std::make_unique<Gdiplus::StringFormat>(0, 0);
  format->SetFormatFlags(flags);
  // Codes from a record or a pin may be anything; an unknown one aligns near.
  constexpr int kNear = Gdiplus::StringAlignmentNear, kFar = Gdiplus::StringAlignmentFar;
  format->SetAlignment((Gdiplus::StringAlignment)qm::StoredCode(alignment, kNear, kFar, kNear));
  format->SetLineAlignment((Gdiplus::StringAlignment)qm::StoredCode(lineAlignment, kNear, kFar, kNear));
  m_format = std::move(format);
}

void CInstStringFormat::Build(int stamp) {
  MakeFormat(CTextValues::ReadFormatField(0, InputText(this, 0, stamp)),
             CTextValues::ReadFormatField(1, InputText(this, 1, stamp)),
             CTextValues::ReadFormatField(2, InputText(this, 2, stamp)));
}

void CInstStringFormat::L2R_TriggerId(int stamp, int) {
  // The format is built first so that a panel or receiver that pulls during its trigger gets the
  // new one.
  Build(stamp);
  if (m_isProperty && m_layout) m_layout->L2R_TriggerId(NextStamp(), 1);
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
}

void CInstStringFormat::PropertyChanged(int stamp, int) {
  if (!m_layout) return;
  CInstCustom* panel = m_layout->GetModule();
  GpStringFormat* chosen = panel ? panel->R2L_GetStringFormat(stamp, 0) : nullptr;
  // The panel's format is read for its three values and a new one is made from them, so m_format
  // never shares the panel's object. Without a panel or a choice the format goes back to no flags
  // and near alignment.
  if (chosen)
    MakeFormat(Gdiplus::StringFormat::GetFormatFlags(chosen), Gdiplus::StringFormat::GetAlignment(chosen),
               Gdiplus::StringFormat::GetLineAlignment(chosen));
  else
    MakeFormat(0, 0, 0);
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
}

int CInstStringFormat::GetControlModule() const { return kControlModule; }

GpStringFormat* CInstStringFormat::R2L_GetStringFormat(int, int) { return m_format ? m_format->Native() : nullptr; }

void CInstStringFormat::LoadValue(CArchive& ar, int) {
  int32_t flags = 0, alignment = 0, lineAlignment = 0;
  ar >> flags >> alignment >> lineAlignment;
  MakeFormat(flags, alignment, lineAlignment);
}

void CInstStringFormat::SaveData(CArchive& ar) {
  CInstProperty::SaveData(ar);
  // Without a format three zeros are stored, which load as no flags and near alignment.
  GpStringFormat* format = m_format ? m_format->Native() : nullptr;
  ar << (int32_t)(format ? Gdiplus::StringFormat::GetFormatFlags(format) : 0)
     << (int32_t)(format ? Gdiplus::StringFormat::GetAlignment(format) : 0)
     << (int32_t)(format ? Gdiplus::StringFormat::GetLineAlignment(format) : 0);
}

// ---- the splitter ----

CInst* CInstStringFormatAttributes::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStringFormatAttributes((uint16_t)typeId, parent, position);
}

CString CInstStringFormatAttributes::GetName() { return LoadTypeText(kSplitterName); }
CString CInstStringFormatAttributes::GetDescription() { return LoadTypeText(kSplitterDescription); }

CString CInstStringFormatAttributes::FlagsText(int flags) {
  int worded = 0;
  CString text;
  for (const CFlagWord& flag : kFlagWords) {
    worded |= flag.bit;
    if (!(flags & flag.bit)) continue;
    if (!text.IsEmpty()) text += ", ";
    text += flag.word;
  }
  // Flags 4097 give "righttoleft, nowrap"; flags 5 contain 4, which has no word, so the answer is
  // "5" and the word collected for 1 is dropped.
  if (flags & ~worded) return FormatString("%d", flags);
  return text;
}

void CInstStringFormatAttributes::Refresh(int stamp) {
  CConnectorIn* pin = GetInput(0);
  GpStringFormat* format = pin ? pin->R2L_GetStringFormat(stamp) : nullptr;
  if (!format) {
    // These match what a near-aligned format gives, and since they are not empty R2L_GetString
    // does not refresh again.
    m_alignmentText = "left";
    m_lineAlignmentText = "top";
    m_flagsText = CString();
    return;
  }
  m_alignmentText = AlignmentWord(Gdiplus::StringFormat::GetAlignment(format), "left", "right");
  m_lineAlignmentText = AlignmentWord(Gdiplus::StringFormat::GetLineAlignment(format), "top", "bottom");
  m_flagsText = FlagsText(Gdiplus::StringFormat::GetFormatFlags(format));
}

void CInstStringFormatAttributes::L2R_TriggerId(int stamp, int) {
  Refresh(stamp);
  for (int out = 0; out < 3; ++out)
    if (CConnectorOut* pin = GetOutput(out)) pin->L2R_TriggerId(stamp);
}

CString CInstStringFormatAttributes::R2L_GetString(int stamp, int out) {
  if (out < 0 || out > 2) return CString();
  // Refresh never leaves this text empty, so it is empty only before the first refresh; later
  // pulls keep the cached words until a trigger comes.
  if (m_alignmentText.IsEmpty()) Refresh(stamp);
  return out == 0 ? m_flagsText : out == 1 ? m_alignmentText : m_lineAlignmentText;
}
