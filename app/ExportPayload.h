// What an export carries besides its schematic, queued on the export's payload writer
// (CPayloadContainer): the external component modules of its SDK components, the
// interpreter's Ruby library files and the certificate bundle "cert.pem" for its TLS
// code, where the target machine may lack them.
#pragma once
#include <vector>

#include "platform/CString.h"

class CInstCustom;
class CPayloadContainer;

// The SDK component's type id; the modules of every such component in a tree go along.
inline constexpr int kSdkComponentTypeId = 700;
// The lead-in of the one message that lists the modules an export could not carry
// (string 11205), followed directly by their names, one a line.
inline constexpr int kMissingSdkModulesMessageId = 11205;
extern const char* const kMissingSdkModulesMessage;

// Ruby-library modes of the export options: below 16 nothing, 17 only what the
// interpreter has loaded, 16 and every other value above it all library files.
enum : int { RUBY_LIBRARIES_ALL = 16, RUBY_LIBRARIES_LOADED_ONLY = 17 };

// ".qm64" for a 64-bit target, ".qm32" otherwise: the payload names of modules.
const char* SdkModulePayloadExtension(bool x64);
// The file carried for a module whose file is modulePath: that path without its file
// name's extension, with the target's extension.
CString SdkModulePayloadFile(const CString& modulePath, bool x64);

// Queues the module of every SDK component in the module's tree, one entry per
// component (a module used twice goes twice, under the same name): modules of export
// kind 0 as memory blocks (role 1), others as files (role 2). Modules of kind 2 and
// modules whose file is gone are left out and named in one message; the rest go on.
void EmbedSdkModules(CInstCustom* module, CPayloadContainer& writer, bool x64);

// Where the Ruby payload comes from: the interpreter's library folder (entries named
// "RubyInc\..."), its architecture folder ("RubyBin64\..." or "RubyBin32\...") and
// the certificate bundle.
struct CRubyPayloadSources {
  CString libraryFolder;
  CString architectureFolder;
  CString certificateFile;
};
// The running interpreter's "rubylibdir" and "rubyarchdir" (asked once; Debian's
// Ruby 3.1 folders while no interpreter answers) and OpenSSL's default certificate
// file ($SSL_CERT_FILE when set).
CRubyPayloadSources GetRubyPayloadSources(bool x64);

// Queues the Ruby library files (".rb" only; all of them, or only those the
// interpreter has loaded) and then the certificate bundle as "cert.pem" (role 4).
void EmbedRubyLibraries(CPayloadContainer& writer, bool loadedOnly, bool x64);
void EmbedRubyLibraries(CPayloadContainer& writer, bool loadedOnly, bool x64, const CRubyPayloadSources& sources);

// The interpreter's "GetLoadedLibs" request: $LOADED_FEATURES and $LOAD_PATH as
// texts. False, with both lists empty, when the interpreter is missing, switched off
// or busy beyond its short wait.
bool GetLoadedRubyLibraries(std::vector<CString>& features, std::vector<CString>& loadPaths);
// The loaded-only mode's choice: each existing ".rb" feature under the name it has
// below the first load path that holds it (role 3).
void QueueLoadedRubyFeatures(CPayloadContainer& writer, const std::vector<CString>& features,
                             const std::vector<CString>& loadPaths);

// What an export queues after its schematic entry: the SDK modules when its record
// says so, then the Ruby libraries for a Ruby-library mode of 16 or more.
void EmbedExportPayload(CInstCustom* module, CPayloadContainer& writer, bool embedSdkModules, int rubyLibraryMode,
                        bool x64);
