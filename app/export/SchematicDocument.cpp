/*
 * Saves a schematic's top module with its engine's fonts and pictures to a packed file, loads it
 * back, and finds modules in it by label. Saving and loading must keep the same order: fonts,
 * pictures, then the module record. The picture pool's save stays open while the module is
 * written, because its components refer to the pool's pictures.
 */
#include "app/export/SchematicDocument.h"

#include <stdexcept>
#include <string>

#include "app/CSchematicZip.h"
#include "app/PluginSchematicLoad.h"
#include "base/Paths.h"
#include "base/RunMode.h"
#include "engine/ComponentFactory.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"
#include "platform/archive.h"

namespace {
constexpr int kZipLevel = 5;
}  // namespace

void SaveEngineMedia(CSynth* engine, CArchive& ar) {
  if (!engine) {
    // Two zero counts keep the layout the same for a reader, which expects both stores before the
    // module.
    ar << (int32_t)0 << (int32_t)0;  // no fonts, no pictures
    return;
  }
  engine->GetFontStore().Save(ar);
  engine->GetBitmapPool().BeginSave();
  engine->GetBitmapPool().Save(ar);
}

void SaveSchematicDocument(CInstCustom& top, const CString& path) {
  CSynth* engine = top.GetEngine();
  CSchematicZip zip;
  zip.OpenFile(path, false, kZipLevel);
  CArchive& ar = zip.Archive();
  SaveEngineMedia(engine, ar);
  top.Save(ar);
  // This must follow the module's save, whose picture records still need the pool's open save.
  if (engine) engine->GetBitmapPool().EndSave();
  zip.Close();
}

CInstCustom* LoadSchematicDocument(CSynth& engine, const CString& path) {
  CFile file;
  if (!file.Open(OsPathOf(path).c_str(), CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary))
    throw std::runtime_error(std::string("cannot open ") + path.GetString());
  const int version = GetFileFormatVersion();
  CInstCustom* top = nullptr;
  engine.BeginBulkChange(true, false, false);
  engine.GetLoadState().m_schematicPath = path;
  // The load state is set before the stream is read, so that it already holds while components are
  // created.
  engine.GetLoadState().m_initAfterLoadFlag = true;
  engine.GetLoadState().m_loadingFlag.store(true);
  ReadSchematicStream(file, [&](CArchive& ar) {
    engine.GetFontStore().Load(ar, version, true);
    engine.GetBitmapPool().Load(ar);
    CInst* read = ReadComponent(ar, version, engine.GetRootModule());
    top = dynamic_cast<CInstCustom*>(read);
    if (!top) {
      // The component has no parent list holding it yet, so it is freed here before the throw.
      delete read;
      throw std::runtime_error("File corrupted!");
    }
    engine.GetRootModule()->GetContents()->AddComponent(top);
    // Leftover bytes mean that the records did not match the file. The module already belongs to
    // the root by now, so it is not deleted here.
    if (ar.Remaining() != 0) throw std::runtime_error("File corrupted!");
  });
  engine.RelinkWirelessOutputs();
  FinishPluginSchematicLoad(engine, {});
  return top;
}

CInstCustom* FindModuleByLabelPath(CInstCustom& top, const CString& path) {
  CInstCustom* at = &top;
  const std::string& text = path.str();
  size_t start = 0;
  // For "A//B/" the steps are A, an empty one that is skipped, and B. The start then lies past the
  // end and the loop stops. Labels must match exactly, and one that contains a slash cannot be
  // reached.
  while (at && start < text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string label = text.substr(start, end - start);
    start = end + 1;
    if (label.empty()) continue;
    CInstCustom* next = nullptr;
    CModuleContents* contents = at->GetContents();
    for (int i = 0; contents && i < contents->GetChildCount() && !next; ++i) {
      auto* child = dynamic_cast<CInstCustom*>(contents->GetChild(i));
      if (child && child->GetLabel().str() == label) next = child;
    }
    at = next;
  }
  return at;
}
