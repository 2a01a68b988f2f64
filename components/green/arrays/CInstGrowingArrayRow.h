// What the array builder and the array split share: an element type that links
// decide or the user fixes, a growing row of pins (the builder's inputs, the
// split's outputs) captioned with their element index, and a body that grows with
// the longer pin row.
#pragma once
#include <vector>

#include "base/ConnectorCodes.h"
#include "engine/CInst.h"

// A pin caption that a body drew, as the drawing layer will be handed it.
struct CDrawnPinLabel {
  CString text;
  CRectF rect;
};

class CInstGrowingArrayRow : public CInst {
 public:
  int GetElementType() const { return m_elementType; }
  bool IsTypeFixed() const { return m_typeFixed; }
  // The captions the last DrawBody drew.
  const std::vector<CDrawnPinLabel>& GetDrawnLabels() const { return m_drawnLabels; }

  // ---- CInst ----
  bool CanChangeInputType(int) override { return true; }
  bool CanChangeOutputType(int) override { return true; }
  CRectF GetRect(float zoom) override;
  CRectF GetLabelRect(const CPointF& position) override;
  void DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void SaveData(CArchive& ar) override;

 protected:
  CInstGrowingArrayRow(int typeId, CInstCustom* parent, const float* position, bool rowIsOutputs);

  int m_elementType = CT_TEMPLATE;
  bool m_typeFixed = false;

 private:
  // The pins of the growing row, the spare at its end included.
  int RowCount() const { return m_rowIsOutputs ? GetOutputCount() : GetInputCount(); }

  const bool m_rowIsOutputs;
  std::vector<CDrawnPinLabel> m_drawnLabels;
};
