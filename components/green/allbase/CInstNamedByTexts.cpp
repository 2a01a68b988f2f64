/*
 * Answers a component's name and description from two catalogue text ids that the constructor
 * keeps; the text is loaded again on each call.
 */
#include "components/green/allbase/CInstNamedByTexts.h"

#include "catalogue/TypeTexts.h"

CInstNamedByTexts::CInstNamedByTexts(int typeId, CInstCustom* parent, const float* position, int nameId, int helpId)
    : CInst((uint16_t)typeId, parent, position), m_nameId(nameId), m_helpId(helpId) {}

CString CInstNamedByTexts::GetName() { return LoadTypeText(m_nameId); }
CString CInstNamedByTexts::GetDescription() { return LoadTypeText(m_helpId); }
