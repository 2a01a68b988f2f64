// qm_pack: appends a plug-in payload to a copy of a runtime library.
//
//   qm_pack [options] RUNTIME OUTPUT
//
// OUTPUT is the library to write, or a bundle folder NAME.vst3 whose folders are
// created around NAME.so.
// The header record takes its values from the options (defaults as a fresh
// record, with format version 175, VST 3 and x86-64 targets set); the schematic
// archive that follows it comes from --schematic (empty otherwise).
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/CPayloadContainer.h"
#include "app/PluginClassId.h"
#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "tools/CommandLine.h"
#include "tools/PayloadPacker.h"
#include "tools/detail/ToolPaths.h"

namespace {

namespace fs = std::filesystem;

// main prints this to stdout with exit status 0 for --help, and to stderr with status 1 when the
// number of paths is not two. The options are matched one by one in main, so an option added or a
// default changed there needs its line here too.
const char* const kUsage =
    "usage: qm_pack [options] RUNTIME OUTPUT\n"
    "\n"
    "Makes a plug-in: copies RUNTIME and appends a payload to the copy, which the\n"
    "plug-in reads when a host loads it. The runtime and the schematic are checked\n"
    "first: a damaged one, or a runtime of the other plug-in kind, is refused.\n"
    "\n"
    "  RUNTIME  the built plug-in library the copy is made from, for VST 3 the build's\n"
    "           marvik/marvik.vst3/Contents/x86_64-linux/marvik.so\n"
    "  OUTPUT   the plug-in to write: a bundle folder NAME.vst3 (its folders are\n"
    "           created and the library is written as NAME.vst3/Contents/x86_64-linux/\n"
    "           NAME.so), or the path of the library itself\n"
    "\n"
    "The payload's schematic entry holds the plug-in header, made from the options\n"
    "below, followed by the schematic archive: the bytes of a schematic saved in the\n"
    "engine's archive format (--schematic). The entry is ZIP-packed unless --plain.\n"
    "\n"
    "  --schematic FILE        the schematic archive (without it: the header alone)\n"
    "  --plain                 store the schematic entry unpacked (default: ZIP)\n"
    "  --level N               ZIP compression level (default 5; 0 stores)\n"
    "  --name, --vendor, --email, --url, --unique-id TEXT\n"
    "  --version N, --modules N, --programs N, --parameters N\n"
    "  --code-buffer N, --script-timeout N, --zoom F, --editor WxH\n"
    "  --kind N                0 an effect (default), 1 an instrument; a VST 3\n"
    "                          instrument without --sub-category is filed as \"Instrument\"\n"
    "  --sub-category TEXT     how VST 3 hosts file the plug-in: \"Fx\" (default),\n"
    "                          \"Fx|Delay\", \"Instrument|Synth\" and the other texts of\n"
    "                          the VST 3 sub-category list, or its index 0 to 25\n"
    "  --colour RRGGBB         front-panel colour (hex)\n"
    "  --class-id HEX32        VST 3 class id, 16 bytes in stored order, not all zero\n"
    "                          (default: derived from the vendor and the name, so\n"
    "                          the same plug-in packed again keeps its id)\n"
    "  --overwrite             replace an output that exists (default: kept, nothing\n"
    "                          written)\n"
    "  --vst2, --x86, --resizable, --no-wavetable-cache\n"
    "                          (--vst2 writes the VST 2 header: give a four-character --unique-id)\n"
    "  --file NAME=PATH        a file written below the temporary folder (role 3)\n"
    "  --cert PATH             the certificate bundle \"cert.pem\" (role 4)\n"
    "  --module NAME=PATH      a component module kept in memory (role 1)\n"
    "  --image NAME=PATH       a module image loaded from memory at start-up\n"
    "\n"
    "Example, from the source folder after a build (qm_example writes the example\n"
    "synthesiser's schematic archive):\n"
    "  build/tools/qm_example build/export/synth.schematic\n"
    "  build/tools/qm_pack --name \"Demo Synth\" --vendor \"Me\" --version 1 --kind 1 \\\n"
    "      --programs 4 --parameters 5 --schematic build/export/synth.schematic \\\n"
    "      build/marvik/marvik.vst3/Contents/x86_64-linux/marvik.so \\\n"
    "      build/export/DemoSynth.vst3\n"
    "writes build/export/DemoSynth.vst3/Contents/x86_64-linux/DemoSynth.so, which\n"
    "build/tools/qm_play plays.\n";

using qm::tools::CCommandLine;
using qm::tools::ParseHexBytes;
using qm::tools::ParseNumber;
using qm::tools::ParseSubCategory;

// Cuts NAME=PATH at the first equals sign, so "a=b=c" gives the name "a" and the path "b=c". A
// text with no equals sign, nothing before it or nothing after it returns false and leaves name
// and path as they were.
bool SplitSpec(const char* text, CString& name, CString& path) {
  const char* eq = std::strchr(text, '=');
  if (!eq || eq == text || !eq[1]) return false;
  name = CString(text, (int)(eq - text));
  path = eq + 1;
  return true;
}

// Returns the exit status so that main can end with "return Fail(...)". The detail is joined on
// without a separator, so a message that takes one ends in its own space.
int Fail(const char* message, const char* detail = "") {
  std::fprintf(stderr, "qm_pack: %s%s\n", message, detail);
  return 1;
}

// "qm_pack: cannot read the runtime PATH: reason"
int FailOn(const char* what, const std::string& path, const std::string& why) {
  std::fprintf(stderr, "qm_pack: cannot %s %s: %s\n", what, path.c_str(), why.c_str());
  return 1;
}

// Empty when the file can be read, else why not.
std::string WhyUnreadable(const std::string& path) {
  std::error_code ec;
  // The folder test comes first because on Linux fopen with "rb" succeeds on a folder, and the
  // trouble would show only at the first read.
  if (fs::is_directory(path, ec)) return "it is a folder";
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::strerror(errno);
  std::fclose(f);
  return std::string();
}

// Replaces whatever out held before. An empty file counts as a success and gives an empty vector.
bool ReadFile(const std::string& path, std::vector<BYTE>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// A path ending in NAME.vst3 names a bundle: the library goes inside it.
std::string LibraryPathOf(const std::string& output) {
  // "out/Demo.vst3/" ends in a separator and so has no file name; its parent path is
  // "out/Demo.vst3", the extension matches, and the result is
  // "out/Demo.vst3/Contents/x86_64-linux/Demo.so".
  fs::path p(output);
  if (!p.has_filename()) p = p.parent_path();  // "NAME.vst3/"
  // The comparison is exact, so "Demo.VST3" counts as a plain library path, as does a full path
  // that already ends in "Demo.so" inside a bundle; both come back unchanged.
  if (p.extension() != ".vst3") return output;
  return (p / "Contents" / "x86_64-linux" / (p.stem().string() + ".so")).string();
}

// Compares the files themselves rather than the spelling of their paths, so a symbolic or hard
// link to b is found as well. An output that does not exist yet gives false at the first test.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::exists(a, ec) && fs::equivalent(a, b, ec);
}

bool InsideBundle(const fs::path& path) {
  // Looks at each path component by itself: "out/Demo.vst3/Contents/x86_64-linux" gives true
  // through its second one. A folder named just ".vst3" does not count, because a leading dot
  // starts no extension.
  for (const fs::path& part : path)
    if (part.extension() == ".vst3") return true;
  return false;
}

// Makes the folders that a bundle path needs; any other output goes into a folder
// that exists already. Empty when the output can be written, else why not.
std::string PrepareOutput(const std::string& library) {
  // A bare "demo.so" has an empty parent path, which would fail the folder test below although the
  // current folder is meant.
  fs::path folder = fs::path(library).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  // With an error code passed in, a path that does not exist yields false instead of an exception,
  // so a new output goes on to the next test.
  if (fs::is_directory(library, ec)) return "it is a folder";
  if (!fs::is_directory(folder, ec)) {
    // Keeps a mistyped folder from being created: with no folder "buld", "buld/demo.so" is refused
    // here, while "buld/Demo.vst3" gets its folders made.
    if (!InsideBundle(folder)) return "its folder " + folder.string() + " does not exist";
    fs::create_directories(folder, ec);
    if (ec) return "cannot create the folder " + folder.string() + ": " + ec.message();
  }
  if (access(folder.c_str(), W_OK) != 0) return std::strerror(errno);
  return std::string();
}

}  // namespace

// The options fill the request, then the header fields that depend on several options are settled,
// then inputs and output are checked, and PackPluginPayload runs last. A failure returns 1 after a
// message on stderr; 0 means packed or help shown.
int main(int argc, char** argv) {
  CPluginPackRequest request;
  CPluginHeader& h = request.header;
  h.m_formatVersion = (WORD)GetFileFormatVersion();
  h.m_vst3Target = true;
  h.m_target64 = true;
  std::vector<const char*> positional;
  std::string schematicPath;
  // The starting value keeps an explicit 0 apart from an option left out. For VST 3 the
  // sub-category wins and --kind is consulted without it; for VST 2 --kind wins and the
  // sub-category is the fallback.
  int instrument = -1, subCategory = -1;  // -1: not given
  bool classIdGiven = false;
  bool overwrite = false;

  CCommandLine args(argc, argv);
  // A value that fails its check does not leave the loop; args.Error() is consulted once after it.
  // Until then the request may hold half-read values, so nothing inside the loop should act on
  // them.
  while (args.Next()) {
    const char* v = nullptr;
    if (args.Help()) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (args.Flag("--overwrite")) {
      overwrite = true;
    } else if (args.Flag("--plain")) {
      request.zipped = false;
    } else if (args.Flag("--vst2")) {
      h.m_vst3Target = false;
    } else if (args.Flag("--x86")) {
      h.m_target64 = false;
    } else if (args.Flag("--resizable")) {
      h.m_editorResizable = true;
    } else if (args.Flag("--no-wavetable-cache")) {
      h.m_waveTableCache = false;
    } else if ((v = args.Value("--level"))) {
      args.Check(ParseNumber(v, request.zipLevel) && request.zipLevel >= 0 && request.zipLevel <= 9);
    } else if ((v = args.Value("--schematic"))) {
      schematicPath = v;
    } else if ((v = args.Value("--name"))) {
      h.m_name = v;
    } else if ((v = args.Value("--vendor"))) {
      h.m_vendor = v;
    } else if ((v = args.Value("--email"))) {
      h.m_email = v;
    } else if ((v = args.Value("--url"))) {
      h.m_webAddress = v;
    } else if ((v = args.Value("--unique-id"))) {
      h.m_uniqueId = v;
    } else if ((v = args.Value("--version"))) {
      args.Check(ParseNumber(v, h.m_version));
    } else if ((v = args.Value("--kind"))) {
      // Read into a BYTE and then widened to int, so that the number given can never be mistaken
      // for the -1 that means no option.
      BYTE kind = 0;
      args.Check(ParseNumber(v, kind));
      instrument = kind;
    } else if ((v = args.Value("--sub-category"))) {
      args.Check(ParseSubCategory(v, subCategory));
    } else if ((v = args.Value("--modules"))) {
      args.Check(ParseNumber(v, h.m_moduleCount));
    } else if ((v = args.Value("--programs"))) {
      args.Check(ParseNumber(v, h.m_programCount));
    } else if ((v = args.Value("--parameters"))) {
      args.Check(ParseNumber(v, h.m_parameterCount));
    } else if ((v = args.Value("--code-buffer"))) {
      args.Check(ParseNumber(v, h.m_codeBufferSize));
    } else if ((v = args.Value("--script-timeout"))) {
      args.Check(ParseNumber(v, h.m_scriptTimeout));
    } else if ((v = args.Value("--zoom"))) {
      args.Check(ParseNumber(v, h.m_zoom));
    } else if ((v = args.Value("--editor"))) {
      const std::string size = v;
      const size_t x = size.find('x');
      // "800x600" splits at index 3 into "800" and "600". The npos test has to stay first: npos +
      // 1 wraps to 0, and the height would then be read from the whole text.
      args.Check(x != std::string::npos && ParseNumber(size.substr(0, x).c_str(), h.m_editorWidth) &&
                 ParseNumber(size.substr(x + 1).c_str(), h.m_editorHeight));
    } else if ((v = args.Value("--colour"))) {
      DWORD rgb = 0;
      // The length test makes short forms such as "F80" an error instead of a different colour.
      // "FF8000" becomes 0xFF8000, and the line below sets the top byte, giving 0xFFFF8000.
      args.Check(std::strlen(v) == 6 && ParseNumber(v, rgb, 16));
      h.m_backgroundColour = 0xFF000000u | rgb;
    } else if ((v = args.Value("--class-id"))) {
      // The class id is filled as raw bytes, in the order in which the digits are typed, without
      // regard to any fields inside its type.
      args.Check(ParseHexBytes(v, reinterpret_cast<BYTE*>(&h.m_classId), sizeof(h.m_classId)));
      classIdGiven = true;
    } else if (const int role = args.Flag("--file") ? 3 : args.Flag("--module") ? 1 : args.Flag("--image") ? 0 : -1;
               role >= 0 && (v = args.Value(args.Arg().c_str()))) {
      // The three NAME=PATH options share this branch. The condition turns the option into its
      // role number, with -1 for none of them, and then asks for the value under the name just
      // matched.
      CPayloadFileSpec spec;
      args.Check(SplitSpec(v, spec.name, spec.path));
      spec.role = role;
      // The role decides how the entry is kept: 3 gives a file, 1 a memory entry and 0 a module. A
      // new role in the condition above needs its own case here, or it would be packed as a
      // module.
      spec.kind = role == 3 ? PAYLOAD_KIND_FILE : role == 1 ? PAYLOAD_KIND_MEMORY : PAYLOAD_KIND_MODULE;
      request.files.push_back(spec);
    } else if ((v = args.Value("--cert"))) {
      // The entry name is fixed, so this option takes a bare path. Being in the same list, the
      // certificate goes through the same readability and same-file checks as the other payload
      // files.
      request.files.push_back(CPayloadFileSpec{"cert.pem", 4, PAYLOAD_KIND_FILE, CString(v)});
    } else {
      args.Other(positional);
    }
  }
  // Comes before the count of paths, so that a bad option gets its own message rather than the
  // whole usage text.
  if (!args.Error().empty()) return Fail(args.Error().c_str());
  if (positional.size() != 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  // A VST 2 plug-in is known to hosts by its four-character id.
  if (!h.m_vst3Target && h.m_uniqueId.GetLength() != 4)
    return Fail("a VST 2 plug-in (--vst2) needs a four-character --unique-id, not ", h.m_uniqueId.GetString());
  // Hosts drop a class whose id is all zero, or mix up plug-ins that share one.
  if (classIdGiven && IsNullClassId(h.m_classId))
    return Fail("--class-id 00000000000000000000000000000000 is no class id: hosts drop such a plug-in; "
                "leave the option out to derive one from the vendor and the name");
  // Has to wait until the loop is over, because --vendor and --name may come in either order.
  // Changing either text gives the id a different input, so a renamed plug-in needs --class-id to
  // be sure of keeping its old id.
  if (!classIdGiven) h.m_classId = DerivePluginClassId(h.m_vendor, h.m_name);
  // The kind byte: VST 2 hosts read it as the instrument flag, VST 3 hosts get the
  // sub-category it indexes.
  if (h.m_vst3Target)
    h.m_kind = (BYTE)(subCategory >= 0 ? subCategory : instrument > 0 ? kMarvikInstrumentSubCategory : 0);
  else
    h.m_kind = (BYTE)(instrument >= 0 ? instrument : IsMarvikInstrumentSubCategory(subCategory) ? 1 : 0);
  const std::string runtime = positional[0];
  // From here on the library path, not the bundle folder typed by the user, is what gets checked,
  // written and named in messages.
  const std::string library = LibraryPathOf(positional[1]);

  // Everything that is read is checked first, so that a failure names its path.
  std::string why = WhyUnreadable(runtime);
  if (!why.empty()) return FailOn("read the runtime (the built plug-in library)", runtime, why);
  if (!schematicPath.empty()) {
    why = WhyUnreadable(schematicPath);
    // ReadFile runs only when the first check found nothing, so an empty reason at this point
    // means that the reading itself failed. Without --schematic the vector stays empty and the
    // header is packed alone.
    if (!why.empty() || !ReadFile(schematicPath, request.schematic))
      return FailOn("read the schematic archive", schematicPath, why.empty() ? "read error" : why);
  }
  for (const CPayloadFileSpec& f : request.files) {
    why = WhyUnreadable(f.path.str());
    if (!why.empty()) return FailOn("read the payload file", f.path.str(), why);
  }
  // Writing over an input would append the payload to it in place.
  if (SameFile(library, runtime)) return FailOn("write", library, "it is the runtime itself");
  // The path is empty when the option was not given, and there is then no file to compare with.
  if (!schematicPath.empty() && SameFile(library, schematicPath))
    return FailOn("write", library, "it is the schematic archive itself");
  for (const CPayloadFileSpec& f : request.files)
    if (SameFile(library, f.path.str())) return FailOn("write", library, "it is a payload file itself");
  // A runtime or a schematic that no host could load is refused here, not in the
  // user's host.
  why = CheckPluginRuntime(runtime, h.m_vst3Target);
  if (!why.empty()) return FailOn("use the runtime", runtime, why);
  if (!schematicPath.empty()) {
    // The header goes in along with the archive, so this call belongs after the class id and the
    // kind byte have been settled above.
    why = CheckSchematicArchive(h, request.schematic);
    if (!why.empty()) return FailOn("use the schematic archive", schematicPath, why);
  }
  // The export's rule: a tool without a window asks nobody, and a target that
  // exists is kept unless the command says to overwrite it.
  std::error_code ec;
  // An existing folder is let through here on purpose: PrepareOutput refuses it as a folder, with
  // or without --overwrite, which is the clearer message.
  if (!overwrite && fs::exists(library, ec) && !fs::is_directory(library, ec))
    return Fail((library + " exists; not overwritten (--overwrite replaces it), nothing written").c_str());
  // For "A.vst3/B.vst3/Contents/x86_64-linux/B.so" the first lookup finds B.vst3, and the second,
  // begun at its parent, finds A.vst3, so the output is refused. It must run before PrepareOutput,
  // which would accept that path and create the folders.
  if (const fs::path bundle = qm::tools::BundleHolding(library); !bundle.empty()) {
    if (const fs::path outer = qm::tools::BundleHolding(bundle.parent_path()); !outer.empty())
      return FailOn("write", library, "its bundle would lie inside the bundle " + outer.string());
  }
  // Last of the checks because it may create folders; a command refused further up therefore
  // leaves no empty bundle behind.
  why = PrepareOutput(library);
  if (!why.empty()) return FailOn("write", library, why);

  request.runtimePath = runtime.c_str();
  request.outputPath = library.c_str();
  CString failed;
  // Library calls set errno when they fail but do not clear it on success, so a value left by the
  // checks above could otherwise be reported as the reason.
  errno = 0;
  const int result = PackPluginPayload(request, &failed);
  // Taken before the switch, since getenv, string building and printing may all change errno. If
  // it is still zero, the plain word "failed" stands in.
  const std::string reason = errno ? std::strerror(errno) : "failed";
  switch (result) {
    case PACK_OK: return 0;
    case PACK_FILE_UNREADABLE: return FailOn("read the payload file", failed.str(), reason);
    case PACK_COPY_FAILED: return FailOn("copy the runtime to", library, reason);
    case PACK_WRITE_FAILED: return FailOn("write the payload onto a copy of", runtime, reason);
    case PACK_NO_TEMP_FOLDER: {
      // A TMPDIR that is unset or relative, such as "tmp", is not named in the message; "/tmp" is
      // given instead.
      const char* tmp = std::getenv("TMPDIR");
      return FailOn("create a temporary folder under", tmp && tmp[0] == '/' ? tmp : "/tmp", reason);
    }
    default: return Fail("nothing to pack");
  }
}
