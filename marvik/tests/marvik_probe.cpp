// Extra exports of the test build of the VST 3 library, through which a test
// program that loads it looks at the library's state.
#include <cstring>
#include <string>

#include "app/ModuleEntry.h"
#include "base/RunMode.h"
#include "asm/WaveTables.h"
#include "catalogue/CInstTypeDef.h"
#include "catalogue/ConnectorTypes.h"
#include "engine/root/CSynth.h"
#include "engine/root/CWindowState.h"
#include "platform/CX11Window.h"
#include "platform/msgbox.h"
#include "window/CSchematicWnd.h"

#define QM_PROBE extern "C" __attribute__((visibility("default")))

namespace {
CInstTypeDef** g_types = nullptr;
CGOConnectorSymbol** g_symbols = nullptr;

int CopyOut(const void* data, size_t size, void* out, int capacity) {
  if ((size_t)capacity < size) return -1;
  std::memcpy(out, data, size);
  return (int)size;
}
}  // namespace

QM_PROBE int QmProbeRunMode() { return GetRunMode(); }

// The application object's header as its stream form.
QM_PROBE int QmProbeHeader(void* out, int capacity) {
  CMemFile mem;
  CArchive ar(&mem, CArchive::store);
  WritePluginHeader(ar, GetMarvikApp().m_header);
  return CopyOut(mem.Data().data(), mem.Data().size(), out, capacity);
}

QM_PROBE int QmProbeTempFolder(char* out, int capacity) {
  const CString& folder = GetMarvikApp().m_tempFolder;
  return CopyOut(folder.GetString(), (size_t)folder.GetLength() + 1, out, capacity);
}

QM_PROBE long QmProbeSchematicSize() {
  const auto& file = GetMarvikApp().m_schematicFile;
  return file ? (long)file->GetLength() : -1;
}

// Builds the shared tables (those the exit frees, and the wave tables), and remembers
// where they are.
QM_PROBE void QmProbeFillTables() {
  SetTypeDefBuilder([](CInstTypeDef** table) { NewTypeDef(table, 5); });
  g_types = GetTypeDefTable();
  g_symbols = GetConnectorSymbolTable();
  ResolveWaveTableAddress("sine");
}

QM_PROBE int QmProbeTablesFilled() {
  return g_types && g_types[5] && g_symbols && g_symbols[CT_FLOAT] && AnyWaveTableBuilt();
}

// 1 when the exit freed the shared tables it frees, the wave tables staying (code built
// from them before the exit may run after the next entry).
QM_PROBE int QmProbeTablesFreed() {
  if (!g_types || !g_symbols || !AnyWaveTableBuilt()) return 0;
  for (int i = 0; i < kTypeIdCount; ++i)
    if (g_types[i]) return 0;
  for (int i = 0; i < kConnectorTypeCount; ++i)
    if (g_symbols[i]) return 0;
  return 1;
}

// Keeps message boxes quiet and countable.
QM_PROBE int QmProbeMessageBoxCount() {
  static qm::MessageBoxRecorder recorder;
  return (int)recorder.Boxes().size();
}

// What holds the pointer in the editor open on the calling thread (the one whose
// message boxes it shows): bit 0 the window layer's capture, bit 1 the editor
// window's captured item, bit 2 the engine's captured components or their holder;
// -1 without an open editor.
QM_PROBE int QmProbeEditorCaptures() {
  auto* window = dynamic_cast<CSchematicWnd*>(qm::GetMessageBoxOwner());
  CSynth* engine = window ? window->GetEngine() : nullptr;
  if (!engine) return -1;
  const CWindowState& state = engine->GetWindowState();
  int held = 0;
  if (CX11Window::GetCapture() || window->HasCapture()) held |= 1;
  if (!window->GetCapturedItem().IsNull()) held |= 2;
  if (!state.m_mouseCaptureComponents.empty() || state.m_mouseCaptureHolder) held |= 4;
  return held;
}
