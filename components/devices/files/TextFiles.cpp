/*
 * Loads and saves whole text files when a trigger arrives. Both components pull their path at that
 * moment and resolve it by the shared component path rule. A load keeps the text in a member that
 * the output hands out on request; a save keeps nothing. Failures are silent: no output fires.
 */
#include "components/devices/files/TextFiles.h"

#include <cstdio>
#include <new>

#include "base/Files.h"
#include "base/FolderTree.h"
#include "base/Paths.h"
#include "components/devices/files/FilePaths.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

namespace {

CString ReadInputText(CInst* inst, int in, int stamp) {
  CConnectorIn* pin = inst->GetInput(in);
  return pin ? pin->R2L_GetString(stamp) : CString();
}

void FireOutput(CInst* inst, int out) {
  if (CConnectorOut* pin = inst->GetOutput(out)) pin->L2R_TriggerId(inst->NextStamp());
}

}  // namespace

CInstTextLoad::CInstTextLoad(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInst* CInstTextLoad::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstTextLoad(typeId, parent, position);
}

void CInstTextLoad::L2R_TriggerId(int stamp, int in) {
  if (in != IN_LOAD) return;
  const CString path = qm::files::ResolveComponentPath(this, ReadInputText(this, IN_PATH, stamp));
  // The old text is dropped before the read, and a failed read returns without telling receivers.
  m_text.Empty();
  if (!ReadTextFile(path, m_text)) return;
  // The text is complete before either trigger, and receivers of the text hear of it before the
  // loaded signal.
  FireOutput(this, OUT_TEXT);
  FireOutput(this, OUT_LOADED);
}

CInstTextSave::CInstTextSave(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInst* CInstTextSave::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstTextSave(typeId, parent, position);
}

// Fires only when the file was opened, written, flushed and closed: a full disk or a
// failing device must not report a save.
void CInstTextSave::L2R_TriggerId(int stamp, int in) {
  if (in != IN_SAVE) return;
  const CString text = ReadInputText(this, IN_TEXT, stamp);
  const CString path = qm::files::ResolveComponentPath(this, ReadInputText(this, IN_PATH, stamp));
  const CString folder = GetFolderPart(path);
  int kib = 0;
  // The need is rounded up to whole KiB and must be exceeded: 5000 characters ask for more than 6
  // KiB. A failed query does not stop the save, and a path without a folder is checked against the
  // current one.
  if (qm::files::QueryFreeSpace(folder.IsEmpty() ? CString(".") : folder, kib) && kib <= text.GetLength() / 1000 + 1)
    return;
  if (!folder.IsEmpty()) CreateFolderPath(folder);
  FILE* file = std::fopen(OsPathOf(path).c_str(), "wb");
  if (!file) return;
  bool ok = std::fwrite(text.GetString(), 1, (size_t)text.GetLength(), file) == (size_t)text.GetLength();
  // The call stands before "&& ok" here and below, so flush and close run even after a failed
  // write; otherwise the file handle would leak.
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (ok) FireOutput(this, OUT_SAVED);
}
