/*
 * Walks back along the links from a display input to its format component and asks that for the
 * text of a value no output has sent; each hop needs exactly one link, and a broken chain yields
 * an empty string.
 */
#include "components/media/presets/PresetReadout.h"

#include "components/green/expressions/CInstMathEvaluator.h"
#include "components/green/text/CInstFormatString.h"
#include "engine/links/CLink.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

namespace {
// The one output an input is linked to; null for none or several (their sum is not
// replayed).
CConnectorOut* OnlySource(CConnectorIn* in) {
  if (!in || in->GetLinkCount() != 1) return nullptr;
  CLink* link = in->GetLink(0);
  return link ? link->GetSource() : nullptr;
}
}  // namespace

CString ReadoutFor(CConnectorIn* display, const CConnectorOut* value, float v) {
  CConnectorOut* text = OnlySource(display);
  auto* format = text ? dynamic_cast<CInstFormatString*>(text->GetOwner()) : nullptr;
  if (!format) return CString();
  CConnectorOut* number = OnlySource(format->GetInput(0));
  if (!number) return CString();
  // Without this test a value linked straight to the format would fail the formula cast below and
  // read as empty.
  if (number == value) return format->FormatFor(v);
  auto* formula = dynamic_cast<CInstMathEvaluator*>(number->GetOwner());
  return formula ? format->FormatFor(formula->EvaluateFor(value, v)) : CString();
}
