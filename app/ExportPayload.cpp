/*
 * Gathers what a schematic needs on another machine and queues it on the caller's payload writer:
 * component modules first, then Ruby library files, then the certificate file. The Ruby files come
 * either from whole folders, which the interpreter names and fixed Debian paths replace when it
 * gives no answer, or from the loaded features matched against the load paths. Questions to the
 * interpreter run as requests posted to the Ruby thread and bring their results back in shared
 * lists. The writer's result for each entry is dropped, so one refused entry does not stop the
 * others.
 */
#include "app/ExportPayload.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "app/CPayloadContainer.h"
#include "base/FolderTree.h"
#include "base/Files.h"
#include "base/Paths.h"
#include "base/TextHelpers.h"
#include "components/devices/sdk/CInstSdk.h"
#include "components/devices/sdk/CSdkModuleList.h"
#include "engine/modules/CInstCustom.h"
#include "platform/msgbox.h"
#include "ruby/CRubyThread.h"
#include "ruby/CRubyThreadEvent.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyValue.h"

const char* const kMissingSdkModulesMessage =
    "These external component modules could not be carried in the export; install them beside it on the "
    "target machine:\n";

namespace {

using qm::kQnil;
using qm::ruby::RubyArrayToStringVector;

enum : int { ROLE_SDK_MEMORY = 1, ROLE_SDK_FILE = 2, ROLE_RUBY_LIBRARY = 3, ROLE_CERTIFICATES = 4 };
// Any export kind other than these two sends the module as a file entry.
enum : int { SDK_EXPORT_MEMORY = 0, SDK_EXPORT_NEVER = 2 };

// Debian's Ruby 3.1, for when no interpreter answers.
constexpr const char* kDebianRubyLibDir = "/usr/lib/ruby/3.1.0";
constexpr const char* kDebianRubyArchDir64 = "/usr/lib/x86_64-linux-gnu/ruby/3.1.0";
constexpr const char* kDebianRubyArchDir32 = "/usr/lib/i386-linux-gnu/ruby/3.1.0";
// OpenSSL's default certificate file on Debian (its OPENSSLDIR + "/cert.pem").
constexpr const char* kOpenSslCertFile = "/usr/lib/ssl/cert.pem";

// Only the text is lowered, so the tail must be given in lower case. A text shorter than the tail
// compares unequal.
bool EndsWithNoCase(const CString& text, const char* tail) {
  CString end = text.Right((int)std::char_traits<char>::length(tail));
  end.MakeLower();
  return end == CString(tail);
}

// A path as the loaded-only mode compares it: '\' separators, full where it names a
// folder. The full path comes back with '/' here, so it is turned back, keeping both
// sides of the prefix comparison in one form.
CString ComparableRubyPath(CString path) {
  path.Replace('/', '\\');
  // A bare feature name such as "thread.rb" names no folder and stays as it is.
  if (path.Find('\\') >= 0) {
    path = GetFullPath(path);
    path.Replace('/', '\\');
  }
  return path;
}

// The found names are relative to the folder, so each serves twice: "set.rb" becomes the entry
// "RubyInc\set.rb" and, behind the base, the path to read. An empty folder name queues nothing.
void QueueRubyFolder(CPayloadContainer& writer, const CString& folder, const CString& prefix) {
  if (folder.IsEmpty()) return;
  std::vector<CString> files;
  FindFiles(folder, files, ".rb", false, CString(), INT_MAX);
  const CString base = AddTrailingBackslash(folder);
  for (const CString& file : files) (void)writer.AddFileEntry(prefix + "\\" + file, ROLE_RUBY_LIBRARY, PAYLOAD_KIND_FILE, base + file);
}

// The interpreter's own folders, asked once; empty until it has answered.
bool AskInterpreterFolders(CString& library, CString& architecture) {
  static std::mutex mutex;
  static std::vector<CString> answer;
  // Held during the request too, so a second caller waits for the first one's answer instead of
  // asking again.
  std::lock_guard<std::mutex> lock(mutex);
  if (answer.size() != 2) {
    // Shared with the request: one that is given up still runs and writes its list.
    auto folders = std::make_shared<std::vector<CString>>();
    auto ask = [folders] {
      int state = 0;
      VALUE value = qm::ruby::Rb().rb_eval_string_protect(
          "require 'rbconfig'; [RbConfig::CONFIG['rubylibdir'].to_s, RbConfig::CONFIG['rubyarchdir'].to_s]", &state);
      if (state) {
        // Clears the exception left pending by the failed evaluation, so that it does not surface
        // in later Ruby code on this thread. The list stays empty, which the size check below
        // treats as no answer.
        qm::ruby::Rb().rb_set_errinfo(kQnil);
        return;
      }
      RubyArrayToStringVector(value, *folders);
    };
    if (!CRubyThread::Instance().Post(new CRubyThreadEventCustom(nullptr, "GetRubyFolders", ask, false))) return false;
    // Only a complete pair is kept. After a failure the static answer stays empty, and the next
    // call asks again.
    if (folders->size() != 2 || (*folders)[0].IsEmpty() || (*folders)[1].IsEmpty()) return false;
    answer = *folders;
  }
  library = answer[0];
  architecture = answer[1];
  return true;
}

}  // namespace

const char* SdkModulePayloadExtension(bool x64) { return x64 ? ".qm64" : ".qm32"; }

CString SdkModulePayloadFile(const CString& modulePath, bool x64) {
  // An empty path stays empty rather than becoming a bare ".qm64", so the caller's empty check
  // still recognises a module without a file.
  if (modulePath.IsEmpty()) return CString();
  return RemoveFileExtension(modulePath) + SdkModulePayloadExtension(x64);
}

void EmbedSdkModules(CInstCustom* module, CPayloadContainer& writer, bool x64) {
  if (!module) return;
  std::vector<CInst*> components;
  module->FindComponentsByType(components, kSdkComponentTypeId, 0);
  const CString ext = SdkModulePayloadExtension(x64);
  CString missing;
  for (CInst* component : components) {
    auto* sdk = dynamic_cast<CInstSdk*>(component);
    CSdkModuleEntry* entry = sdk ? sdk->GetModule() : nullptr;
    // Components without a module entry have nothing to carry and are not listed as missing
    // either.
    if (!entry) continue;
    // A module found by its full path is named by it; the payload carries the plain
    // name, the only form the plug-in's module list looks up and its reader accepts.
    const CString name = GetFileNamePart(entry->GetName()) + ext;
    const QmSdkInfo* info = entry->GetInfo();
    // A module that gives no information is treated as kind 0 and goes as a memory block.
    const int kind = info ? info->exportKind : SDK_EXPORT_MEMORY;
    const CSdkModule* library = entry->GetLibrary();
    // The file looked for lies beside the loaded module: for "/m/Foo.so" and a 64-bit target it is
    // "/m/Foo.qm64". Without a loaded library the name is empty and the module counts as missing.
    const CString file = library ? SdkModulePayloadFile(library->GetLocation().GetFullPath(), x64) : CString();
    if (kind != SDK_EXPORT_NEVER && !file.IsEmpty() && FileExists(file)) {
      if (kind == SDK_EXPORT_MEMORY)
        (void)writer.AddFileEntry(name, ROLE_SDK_MEMORY, PAYLOAD_KIND_MEMORY, file);
      else
        (void)writer.AddFileEntry(name, ROLE_SDK_FILE, PAYLOAD_KIND_FILE, file);
      continue;
    }
    // The separator goes before every name but the first, so the list ends without a blank line. A
    // missing module used by two components appears twice.
    if (!missing.IsEmpty()) missing += '\n';
    missing += name;
  }
  if (!missing.IsEmpty()) AfxMessageBox(CString(kMissingSdkModulesMessage) + missing, MB_OK);
}

CRubyPayloadSources GetRubyPayloadSources(bool x64) {
  CRubyPayloadSources sources;
  CString library, architecture;
  if (AskInterpreterFolders(library, architecture)) {
    sources.libraryFolder = library;
    // The interpreter knows only its own architecture's folder.
    sources.architectureFolder = x64 ? architecture : CString(kDebianRubyArchDir32);
  } else {
    sources.libraryFolder = kDebianRubyLibDir;
    sources.architectureFolder = x64 ? kDebianRubyArchDir64 : kDebianRubyArchDir32;
  }
  const char* certificates = std::getenv("SSL_CERT_FILE");
  // A variable that is set but empty counts as unset.
  sources.certificateFile = certificates && *certificates ? certificates : kOpenSslCertFile;
  return sources;
}

bool GetLoadedRubyLibraries(std::vector<CString>& features, std::vector<CString>& loadPaths) {
  features.clear();
  loadPaths.clear();
  // The request owns the lists with us: one that is given up may still run and write
  // them after this function has returned, so they are read only after a finished run.
  struct SLists {
    std::vector<CString> features, loadPaths;
  };
  auto lists = std::make_shared<SLists>();
  auto read = [lists] {
    // Each global is evaluated on its own: if one fails, its list stays empty, the other is still
    // read and the request still counts as finished.
    for (auto [global, list] : {std::pair{"$LOADED_FEATURES", &lists->features}, std::pair{"$LOAD_PATH", &lists->loadPaths}}) {
      int state = 0;
      VALUE value = qm::ruby::Rb().rb_eval_string_protect(global, &state);
      if (state) {
        qm::ruby::Rb().rb_set_errinfo(kQnil);
        continue;
      }
      RubyArrayToStringVector(value, *list);
    }
  };
  const CString name = "GetLoadedLibs";
  auto* request = new CRubyThreadEventCustom(nullptr, name, read, RequestRunsWhenOff(name));
  // Any result but Done leaves the caller's lists as cleared above, and the shared lists are not
  // touched, since the Ruby thread may still be writing them.
  if (CRubyThread::Instance().PostRequest(request) != CRubyThread::EPosted::Done) return false;
  features = std::move(lists->features);
  loadPaths = std::move(lists->loadPaths);
  return true;
}

void QueueLoadedRubyFeatures(CPayloadContainer& writer, const std::vector<CString>& features,
                             const std::vector<CString>& loadPaths) {
  std::vector<CString> folders;
  folders.reserve(loadPaths.size());
  // The closing separator makes the prefix end at a folder boundary, so that "\lib" does not match
  // a file under "\library".
  for (const CString& path : loadPaths) folders.push_back(AddTrailingBackslash(ComparableRubyPath(path)));
  for (const CString& feature : features) {
    if (!EndsWithNoCase(feature, ".rb")) continue;
    const CString path = ComparableRubyPath(feature);
    if (!FileExists(path)) continue;
    for (const CString& folder : folders) {
      if (folder.IsEmpty() || path.GetLength() <= folder.GetLength() || path.Left(folder.GetLength()) != folder)
        continue;
      (void)writer.AddFileEntry(path.Mid(folder.GetLength()), ROLE_RUBY_LIBRARY, PAYLOAD_KIND_FILE, path);
      // Load path order decides the name, and stopping here keeps a feature that lies under two
      // nested load paths from being queued twice.
      break;
    }
  }
}

void EmbedRubyLibraries(CPayloadContainer& writer, bool loadedOnly, bool x64) {
  EmbedRubyLibraries(writer, loadedOnly, x64, GetRubyPayloadSources(x64));
}

void EmbedRubyLibraries(CPayloadContainer& writer, bool loadedOnly, bool x64, const CRubyPayloadSources& sources) {
  if (loadedOnly) {
    std::vector<CString> features, loadPaths;
    // When the interpreter cannot be asked, no library file is queued, but the certificate below
    // still is.
    if (GetLoadedRubyLibraries(features, loadPaths)) QueueLoadedRubyFeatures(writer, features, loadPaths);
  } else {
    QueueRubyFolder(writer, sources.libraryFolder, "RubyInc");
    QueueRubyFolder(writer, sources.architectureFolder, x64 ? "RubyBin64" : "RubyBin32");
  }
  if (!sources.certificateFile.IsEmpty())
    (void)writer.AddFileEntry("cert.pem", ROLE_CERTIFICATES, PAYLOAD_KIND_FILE, sources.certificateFile);
}

void EmbedExportPayload(CInstCustom* module, CPayloadContainer& writer, bool embedSdkModules, int rubyLibraryMode,
                        bool x64) {
  if (embedSdkModules) EmbedSdkModules(module, writer, x64);
  // Modes 16 and 18 both queue whole folders, 17 the loaded files, and 15 neither libraries nor
  // certificate.
  if (rubyLibraryMode >= RUBY_LIBRARIES_ALL)
    EmbedRubyLibraries(writer, rubyLibraryMode == RUBY_LIBRARIES_LOADED_ONLY, x64);
}
