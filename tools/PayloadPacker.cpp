#include "tools/PayloadPacker.h"

#include "app/CPayloadContainer.h"
#include "app/CSchematicZip.h"
#include "base/FolderTree.h"

std::vector<BYTE> BuildSchematicEntry(const CPluginHeader& header, const std::vector<BYTE>& schematic,
                                      bool zipped, int zipLevel) {
  CMemFile out;
  if (zipped) {
    CSchematicZip zip(&out, false, zipLevel);
    WritePluginHeader(zip.Archive(), header);
    zip.Archive().Write(schematic.data(), (UINT)schematic.size());
    zip.Close();
  } else {
    CArchive ar(&out, CArchive::store);
    WritePluginHeader(ar, header);
    ar.Write(schematic.data(), (UINT)schematic.size());
  }
  return out.Data();
}

int PackPluginPayload(const CPluginPackRequest& request, CString* failedFile) {
  CString temp = CreateTempFolder();
  if (temp.IsEmpty()) return PACK_NO_TEMP_FOLDER;
  std::vector<BYTE> entry =
      BuildSchematicEntry(request.header, request.schematic, request.zipped, request.zipLevel);
  CMemFile schematic(entry.data(), entry.size());
  int result = PACK_OK;
  {
    CPayloadContainer writer(request.runtimePath, temp);
    writer.AddMemoryEntry("mod.qms", 0, PAYLOAD_KIND_MEMORY, &schematic);
    for (const CPayloadFileSpec& f : request.files) {
      if (!writer.AddFileEntry(f.name, f.role, f.kind, f.path)) {
        if (failedFile) *failedFile = f.path;
        result = PACK_FILE_UNREADABLE;
        break;
      }
    }
    if (result == PACK_OK) result = writer.AppendToFile(request.outputPath);
  }
  DeleteFolderRecursive(temp);
  return result;
}
