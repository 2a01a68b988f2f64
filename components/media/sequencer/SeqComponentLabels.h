// What the sequencer's MIDI and audio track components share about their labels:
// the label rectangle over the in/out body, and a label change that the sequencer
// view hears about once.
#pragma once
#include "catalogue/GraphicsObj.h"
#include "platform/CString.h"

class CInst;
class ISeqIO;

// (x, y - 1.5, w, 2): w is the body graphic's width less 1, or 6 without a body
// graphic (outside the authoring run mode descriptors carry none).
CRectF SeqComponentLabelRect(const CInst* inst, const CPointF& position);
// A label that differs from the current one is stored and the transport told.
void SetSeqComponentLabel(CInst* inst, ISeqIO* io, const CString& text);
