/*
 * Turns a plug-in header and schematic into a payload on a copy of a runtime library, and checks
 * both inputs beforehand on request. Packing and the schematic check build their bytes through the
 * same BuildSchematicEntry, so the check reads the layout that an unzipped pack writes. Packing
 * itself runs neither check; a caller that wants them calls them separately. The checks answer
 * with text, where an empty string means success.
 */
#include "tools/PayloadPacker.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/CPayloadContainer.h"
#include "app/CSchematicZip.h"
#include "app/ModuleEntry.h"
#include "app/PluginSchematicLoad.h"
#include "base/ErrorBoundary.h"
#include "base/FolderTree.h"
#include "base/RunMode.h"
#include "engine/root/CSynth.h"
#include "factory/Catalogue.h"
#include "platform/elf_check.h"
#include "platform/log.h"

std::vector<BYTE> BuildSchematicEntry(const CPluginHeader& header, const std::vector<BYTE>& schematic,
                                      bool zipped, int zipLevel) {
  CMemFile out;
  if (zipped) {
    CSchematicZip zip(&out, false, zipLevel);
    WritePluginHeader(zip.Archive(), header);
    zip.Archive().Write(schematic.data(), (UINT)schematic.size());
    // Closed before out.Data() is read below, so that the finished ZIP is what gets returned.
    zip.Close();
  } else {
    CArchive ar(&out, CArchive::store);
    WritePluginHeader(ar, header);
    ar.Write(schematic.data(), (UINT)schematic.size());
  }
  return out.Data();
}

int PackPluginPayload(const CPluginPackRequest& request, CString* failedFile) {
  std::vector<BYTE> entry =
      BuildSchematicEntry(request.header, request.schematic, request.zipped, request.zipLevel);
  // Reads from entry's buffer, so entry has to stay alive and unchanged until the append returns.
  CMemFile schematic(entry.data(), entry.size());
  // The same writer as the export's, with the packer's files in place of what an
  // export carries.
  return AppendSchematicPayload(request.runtimePath, request.outputPath, schematic, [&](CPayloadContainer& writer) {
    for (const CPayloadFileSpec& f : request.files) {
      // The first file that cannot be added ends the loop; failedFile is written only in that
      // case.
      if (!writer.AddFileEntry(f.name, f.role, f.kind, f.path)) {
        if (failedFile) *failedFile = f.path;
        return (int)PACK_FILE_UNREADABLE;
      }
    }
    return (int)PACK_OK;
  });
}

std::string CheckPluginRuntime(const std::string& path, bool vst3) {
  // The ELF check comes first, so export names are only looked up in a file that passed it.
  std::string why = qm::CheckElfFile(path);
  if (!why.empty()) return why;
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::vector<std::string> exports = qm::ElfExportNames(bytes.data(), bytes.size());
  auto exported = [&](const char* name) { return std::find(exports.begin(), exports.end(), name) != exports.end(); };
  // A library exporting both entry points passes for either kind. With vst3 true, one exporting
  // only VSTPluginMain gets the --vst2 hint.
  if (vst3 && !exported("GetPluginFactory"))
    return exported("VSTPluginMain") ? "a VST 2 runtime (pack it with --vst2)" : "not a plug-in runtime";
  if (!vst3 && !exported("VSTPluginMain"))
    return exported("GetPluginFactory") ? "a VST 3 runtime (pack it without --vst2)" : "not a plug-in runtime";
  return std::string();
}

std::string CheckSchematicArchive(const CPluginHeader& header, const std::vector<BYTE>& schematic) {
  // Loaded as the plug-in loads it: in its run mode, with its header in force.
  InitCatalogue();
  SetRunMode(header.m_vst3Target ? RUNMODE_VST3 : RUNMODE_VST2);
  GetMarvikApp().m_header = header;
  const std::vector<BYTE> entry = BuildSchematicEntry(header, schematic, false, 0);
  CMemFile file(entry.data(), entry.size());
  std::unique_ptr<CSynth> engine;
  std::atomic<int> latency{0};
  std::string why;
  // What the load reports on the way goes into the answer, not onto the console.
  std::string reported;
  qm::LogSink previous = qm::SetLogSink([&](const std::string& line) {
    // Keeps the first non-empty line only; later ones are dropped.
    if (reported.empty()) reported = line;
  });
  try {
    CArchive ar(&file, CArchive::load);
    ReadPluginSchematic(ar, engine, nullptr, latency);
    // Bytes left over mean the archive is longer than the schematic it holds, which a load alone
    // would not report.
    if (ar.Remaining() != 0) why = "it goes on after the schematic ends (damaged?)";
  } catch (...) {
    const CCaughtError error = DescribeCurrentException();
    why = std::string("it does not load (") + error.text.GetString() + ")";
  }
  // The engine may exist even after a failed load, so it is shut down on both paths, while the
  // sink still captures messages.
  if (engine) {
    engine->WaitAboutToClose();
    TakeEngine(engine).reset();
  }
  // The sink refers to the local string, so the previous one must be back before returning.
  qm::SetLogSink(previous);
  while (!reported.empty() && (reported.back() == '\n' || reported.back() == '\r')) reported.pop_back();
  // Log output alone is no failure: it is only added to an existing reason.
  if (!why.empty() && !reported.empty()) why += ": " + reported;
  return why;
}
