/*
 * Converts colours to and from four integers and supplies colour matrices. The converters work out
 * their result afresh at each pull and merely pass triggers on, while the matrix text is parsed
 * after a load or on a trigger and its result kept. Pulls of that matrix get a copy, which the
 * entry setter changes in place and hands on.
 */
#include "components/gui/colours/ColourComponents.h"

#include <new>

#include "components/gui/ViewInputs.h"
#include "drawing/ColourMath.h"
#include "engine/pins/CConnectorOut.h"

using namespace qm::gui;

QM_GUI_FACTORY(CInstColorFromAHSV)
QM_GUI_FACTORY(CInstColorFromARGB)
QM_GUI_FACTORY(CInstColorToAHSV)
QM_GUI_FACTORY(CInstColorToARGB)
QM_GUI_FACTORY(CInstColorMatrix)
QM_GUI_FACTORY(CInstColorMatrixSet)

namespace {
int Sum(const CInst* inst, int in, int stamp) { return IntOr(inst, in, stamp, 0); }
}  // namespace

// ---- colours from four integers ----

ARGB* CInstColorFromAHSV::R2L_GetColor(int stamp, int) {
  // Alpha arrives at input 0 but is the last argument here, so the arguments do not follow the
  // input order.
  m_colour = AhsvToArgb(Sum(this, 1, stamp), Sum(this, 2, stamp), Sum(this, 3, stamp), Sum(this, 0, stamp));
  return &m_colour;
}

void CInstColorFromAHSV::L2R_TriggerId(int stamp, int) { FireAll(this, stamp); }

ARGB* CInstColorFromARGB::R2L_GetColor(int stamp, int) {
  // The low byte of each, unclamped: 256 gives 0, -1 gives 255.
  auto byte = [&](int in) { return (DWORD)Sum(this, in, stamp) & 0xFFu; };
  // Inputs 255, 255, 128, 0 give 0xFFFF8000.
  m_colour = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
  return &m_colour;
}

void CInstColorFromARGB::L2R_TriggerId(int stamp, int) { FireAll(this, stamp); }

// ---- colours into four integers ----

int CInstColorToAHSV::R2L_GetInt(int stamp, int out) {
  CConnectorIn* in = GetInput(0);
  const ARGB* colour = in ? in->R2L_GetColor(stamp) : nullptr;
  if (!colour) return 0;
  const CAhsv ahsv = ArgbToAhsv(*colour);
  switch (out) {
    case 0: return ahsv.alpha;
    case 1: return ahsv.hue;
    case 2: return ahsv.saturation;
    case 3: return ahsv.value;
    default: return 0;
  }
}

void CInstColorToAHSV::L2R_TriggerId(int stamp, int) { FireAll(this, stamp); }

int CInstColorToARGB::R2L_GetInt(int stamp, int out) {
  CConnectorIn* in = GetInput(0);
  const ARGB* colour = in ? in->R2L_GetColor(stamp) : nullptr;
  // The range check also keeps the shift below between 24 and 0; output 4 would shift by -8, which
  // is undefined.
  if (!colour || out < 0 || out > 3) return 0;
  // For 0xFF336699, output 1 shifts by 16 and masks to 0x33, which is 51.
  return (int)(*colour >> (24 - 8 * out) & 0xFFu);
}

void CInstColorToARGB::L2R_TriggerId(int stamp, int) { FireAll(this, stamp); }

// ---- colour matrices ----

CInstColorMatrix::CInstColorMatrix(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  // Nothing is stored: the matrix is read again from its text after every load.
  AddToInitAfterLoad();
}

void CInstColorMatrix::Initialise() {
  CInst::Initialise();
  // No trigger has arrived at this point, so the pull gets a new stamp.
  Parse(NextStamp());
}

void CInstColorMatrix::L2R_TriggerId(int stamp, int in) {
  if (in == 1) Parse(stamp);
}

void CInstColorMatrix::Parse(int stamp) {
  // The text comes through the trigger's own input, which is how schematics link it.
  const CString text = StringIn(this, 1, stamp);
  // The text is read straight into the held matrix: "2,3" replaces entries 0 and 1, leaves the
  // other 23 as they were and makes the result invalid.
  m_valid = ParseText(std::string_view(text.GetString(), (size_t)text.GetLength()), m_matrix);
  // Fires after a failed reading too, once m_valid is set, so a receiver that pulls output 1 gets
  // the new answer.
  if (CConnectorOut* out = GetOutput(1)) out->L2R_TriggerId(NextStamp());
}

bool CInstColorMatrix::R2L_GetBoolean(int, int out) { return out == 1 && m_valid; }

CColorMatrix* CInstColorMatrix::R2L_GetColorMatrix(int, int) {
  // A fresh copy at every pull: the reader may change it until the next one.
  m_outputMatrix = m_matrix;
  return &m_outputMatrix;
}

CColorMatrix* CInstColorMatrixSet::R2L_GetColorMatrix(int stamp, int) {
  CConnectorIn* in = GetInput(0);
  CColorMatrix* matrix = in ? in->R2L_GetColorMatrix(stamp) : nullptr;
  if (!matrix) return nullptr;
  const int row = IntOr(this, 1, stamp, 0), column = IntOr(this, 2, stamp, 0);
  const float value = FloatOr(this, 3, stamp, 0.0f);
  // Entries lie row by row: row 1, column 2 is entry 7. An index outside 0 to 4 passes the matrix
  // on unchanged.
  if (row >= 0 && row < 5 && column >= 0 && column < 5) matrix->m[row * 5 + column] = value;
  return matrix;
}
