/*
 * Turns file drags over a rectangle into triggers on the outputs. L2R_Mouse tests the pointer with
 * Hits, runs the event's names through Filter on entry and on a drop, stores what passed and
 * fires; whatever is linked behind then reads the files, position and over flag through the R2L
 * methods. Each value is stored before its own output fires, so a reader answering the trigger
 * gets the new one. m_over carries the state between events and tells an entry from a further
 * drag-over.
 */
#include "components/gui/mouse/CInstMouseDropFiles.h"

#include "base/Files.h"
#include "base/TextHelpers.h"
#include "components/gui/ViewInputs.h"
#include "engine/gui/CGuiMouseEvent.h"

QM_GUI_FACTORY(CInstMouseDropFiles)

namespace {
void Fire(CInst* inst, int stamp, int out) {
  if (CConnectorOut* pin = inst->GetOutput(out)) pin->L2R_TriggerId(stamp);
}

// "*.WAV" and "wav" both name the extension ".wav".
CString Pattern(CString part) {
  // A part with nothing left after the filtering gives ".", which matches only a name that ends in
  // a dot.
  CString kept;
  for (int i = 0; i < part.GetLength(); ++i) {
    const char c = part[i];
    if (CString(" <>|\\/.*?\";,:").Find(c) < 0) kept += c;
  }
  return "." + kept;
}

CString Extension(const CString& name) {
  // Cuts at the last dot and keeps it: "Take.2.WAV" gives ".wav". A name without a dot gives an
  // empty string, which equals no pattern, since each pattern starts with a dot.
  const int dot = name.ReverseFind('.');
  if (dot < 0) return CString();
  CString extension = name.Mid(dot);
  return extension.MakeLower();
}
}  // namespace

bool CInstMouseDropFiles::Hits(const CGuiMouseEvent& event, int stamp) {
  const CRectF* area = qm::gui::AreaIn(this, 1, stamp);
  return area && event.x >= area->x && event.x < area->x + area->w && event.y >= area->y &&
         event.y < area->y + area->h;
}

std::vector<CString> CInstMouseDropFiles::Filter(const std::vector<CString>& names, int stamp) {
  std::vector<CString> passed;
  if (names.empty()) return passed;
  const bool folders = qm::gui::BoolIn(this, 3, stamp);
  CString filter = qm::gui::StringIn(this, 2, stamp);
  filter.Trim();
  // Extension returns lower case and the comparison below is exact, so the filter has to be lower
  // case too.
  filter.MakeLower();
  std::vector<CString> patterns;
  if (!filter.IsEmpty()) {
    std::vector<CString> parts;
    SplitString(filter, parts, ",", false, false);
    for (CString& part : parts) patterns.push_back(Pattern(part.Trim()));
  }
  for (const CString& name : names) {
    const bool folder = IsFolder(name);
    bool pass;
    if (patterns.empty()) {
      pass = folders || !folder;
    } else {
      pass = folders && folder;
      const CString extension = Extension(name);
      for (const CString& p : patterns) pass = pass || extension == p;
    }
    if (pass) passed.push_back(name);
  }
  const int most = qm::gui::IntOr(this, 4, stamp, 0);
  // Anything below 2, the default 0 and negative numbers included, keeps just the first name; 3
  // keeps up to three.
  const size_t keep = most >= 2 ? (size_t)most : 1;
  if (passed.size() > keep) passed.resize(keep);
  return passed;
}

void CInstMouseDropFiles::Leave(int stamp, CGuiMouseEvent& event) {
  // Files that were never accepted leave silently, and their event stays untaken.
  if (!m_over) return;
  m_over = false;
  Fire(this, stamp, 3);
  event.taken = 1;
}

void CInstMouseDropFiles::L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) {
  if (in != 0) return;
  const int kind = event.kind;
  if (kind != CGuiMouseEvent::DragOver && kind != CGuiMouseEvent::DragLeave && kind != CGuiMouseEvent::Drop) return;
  if (kind == CGuiMouseEvent::DragLeave || !Hits(event, stamp)) {
    Leave(NextStamp(), event);
    return;
  }
  const int fire = NextStamp();
  // Files already over the area keep what they were accepted as.
  if (!(m_over && kind == CGuiMouseEvent::DragOver)) {
    // Reached on entry and on each drop, so a drop reports its own names even after an accepted
    // drag-over. If none pass, m_files keeps its old contents and the over state ends.
    std::vector<CString> passed = Filter(event.fileNames, stamp);
    if (passed.empty()) {
      Leave(fire, event);
      return;
    }
    m_files = std::move(passed);
    Fire(this, fire, 0);
  }
  m_position = CPointF{event.x, event.y};
  Fire(this, fire, 1);
  Fire(this, fire, 2);
  if (kind == CGuiMouseEvent::Drop) {
    // The dropped trigger fires while the over flag still reads true. A drop that no accepted
    // drag-over preceded does not fire output 3.
    Fire(this, fire, 4);
    if (m_over) {
      m_over = false;
      Fire(this, fire, 3);
    }
  } else if (!m_over) {
    m_over = true;
    Fire(this, fire, 3);
  }
  event.taken = 1;
}

float CInstMouseDropFiles::R2L_GetFloat(int, int out) {
  return out == 1 ? m_position.x : out == 2 ? m_position.y : 0.0f;
}

StringArrayRef CInstMouseDropFiles::R2L_GetStringArray(int, int out) {
  static const std::vector<CString> kNone;
  return LendArray(out == 0 ? m_files : kNone);
}
