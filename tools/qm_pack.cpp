// qm_pack: appends a plug-in payload to a copy of a runtime library.
//
//   qm_pack [options] RUNTIME OUTPUT
//
// The header record takes its values from the options (defaults as a fresh
// record, with format version 175, VST 3 and x86-64 targets set); the schematic
// archive that follows it comes from --schematic (empty otherwise).
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/CPayloadContainer.h"
#include "base/RunMode.h"
#include "tools/PayloadPacker.h"

namespace {

const char* const kUsage =
    "usage: qm_pack [options] RUNTIME OUTPUT\n"
    "  --plain                 store the schematic entry unpacked (default: ZIP)\n"
    "  --level N               ZIP compression level (default 5; 0 stores)\n"
    "  --schematic FILE        schematic archive bytes that follow the header\n"
    "  --name, --vendor, --email, --url, --unique-id TEXT\n"
    "  --version N, --kind N, --modules N, --programs N, --parameters N\n"
    "  --code-buffer N, --script-timeout N, --zoom F, --editor WxH\n"
    "  --colour RRGGBB         front-panel colour (hex)\n"
    "  --class-id HEX32        VST 3 class id, 16 bytes in stored order\n"
    "  --vst2, --x86, --resizable, --no-wavetable-cache\n"
    "  --file NAME=PATH        a file written below the temporary folder (role 3)\n"
    "  --cert PATH             the certificate bundle \"cert.pem\" (role 4)\n"
    "  --module NAME=PATH      a component module kept in memory (role 1)\n"
    "  --image NAME=PATH       a module image loaded from memory at start-up\n";

template <class T>
bool ParseNumber(const char* text, T& out, int base = 10) {
  const char* end = text + std::strlen(text);
  std::from_chars_result r;
  if constexpr (std::is_floating_point_v<T>)
    r = std::from_chars(text, end, out);
  else
    r = std::from_chars(text, end, out, base);
  return r.ec == std::errc() && r.ptr == end && end != text;
}

bool ParseHexBytes(const char* text, BYTE* out, size_t count) {
  if (std::strlen(text) != count * 2) return false;
  for (size_t i = 0; i < count; ++i) {
    char pair[3] = {text[2 * i], text[2 * i + 1], 0};
    if (!ParseNumber(pair, out[i], 16)) return false;
  }
  return true;
}

bool SplitSpec(const char* text, CString& name, CString& path) {
  const char* eq = std::strchr(text, '=');
  if (!eq || eq == text || !eq[1]) return false;
  name = CString(text, (int)(eq - text));
  path = eq + 1;
  return true;
}

bool ReadFile(const char* path, std::vector<BYTE>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int Fail(const char* message, const char* detail = "") {
  std::fprintf(stderr, "qm_pack: %s%s\n", message, detail);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  CPluginPackRequest request;
  CPluginHeader& h = request.header;
  h.m_formatVersion = (WORD)GetFileFormatVersion();
  h.m_vst3Target = true;
  h.m_target64 = true;
  std::vector<const char*> positional;

  for (int i = 1; i < argc; ++i) {
    std::string opt = argv[i];
    bool hasValue = i + 1 < argc;
    const char* value = hasValue ? argv[i + 1] : "";
    auto take = [&]() -> const char* {
      ++i;
      return value;
    };
    bool ok = true;
    if (opt == "--help" || opt == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (opt == "--plain") {
      request.zipped = false;
    } else if (opt == "--vst2") {
      h.m_vst3Target = false;
    } else if (opt == "--x86") {
      h.m_target64 = false;
    } else if (opt == "--resizable") {
      h.m_editorResizable = true;
    } else if (opt == "--no-wavetable-cache") {
      h.m_waveTableCache = false;
    } else if (opt.rfind("--", 0) == 0 && !hasValue) {
      return Fail("missing value for ", opt.c_str());
    } else if (opt == "--level") {
      ok = ParseNumber(take(), request.zipLevel) && request.zipLevel >= 0 && request.zipLevel <= 9;
    } else if (opt == "--schematic") {
      ok = ReadFile(take(), request.schematic);
    } else if (opt == "--name") {
      h.m_name = take();
    } else if (opt == "--vendor") {
      h.m_vendor = take();
    } else if (opt == "--email") {
      h.m_email = take();
    } else if (opt == "--url") {
      h.m_webAddress = take();
    } else if (opt == "--unique-id") {
      h.m_uniqueId = take();
    } else if (opt == "--version") {
      ok = ParseNumber(take(), h.m_version);
    } else if (opt == "--kind") {
      ok = ParseNumber(take(), h.m_kind);
    } else if (opt == "--modules") {
      ok = ParseNumber(take(), h.m_moduleCount);
    } else if (opt == "--programs") {
      ok = ParseNumber(take(), h.m_programCount);
    } else if (opt == "--parameters") {
      ok = ParseNumber(take(), h.m_parameterCount);
    } else if (opt == "--code-buffer") {
      ok = ParseNumber(take(), h.m_codeBufferSize);
    } else if (opt == "--script-timeout") {
      ok = ParseNumber(take(), h.m_scriptTimeout);
    } else if (opt == "--zoom") {
      ok = ParseNumber(take(), h.m_zoom);
    } else if (opt == "--editor") {
      std::string v = take();
      size_t x = v.find('x');
      ok = x != std::string::npos && ParseNumber(v.substr(0, x).c_str(), h.m_editorWidth) &&
           ParseNumber(v.substr(x + 1).c_str(), h.m_editorHeight);
    } else if (opt == "--colour") {
      DWORD rgb = 0;
      ok = std::strlen(value) == 6 && ParseNumber(take(), rgb, 16);
      h.m_backgroundColour = 0xFF000000u | rgb;
    } else if (opt == "--class-id") {
      ok = ParseHexBytes(take(), reinterpret_cast<BYTE*>(&h.m_classId), sizeof(h.m_classId));
    } else if (opt == "--file" || opt == "--module" || opt == "--image") {
      CPayloadFileSpec spec;
      ok = SplitSpec(take(), spec.name, spec.path);
      spec.role = opt == "--file" ? 3 : opt == "--module" ? 1 : 0;
      spec.kind = opt == "--file" ? PAYLOAD_KIND_FILE : opt == "--module" ? PAYLOAD_KIND_MEMORY : PAYLOAD_KIND_MODULE;
      request.files.push_back(spec);
    } else if (opt == "--cert") {
      request.files.push_back(CPayloadFileSpec{"cert.pem", 4, PAYLOAD_KIND_FILE, CString(take())});
    } else if (opt.rfind("--", 0) == 0) {
      return Fail("unknown option ", opt.c_str());
    } else {
      positional.push_back(argv[i]);
    }
    if (!ok) return Fail("bad value for ", opt.c_str());
  }
  if (positional.size() != 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  request.runtimePath = positional[0];
  request.outputPath = positional[1];

  CString failed;
  switch (PackPluginPayload(request, &failed)) {
    case PACK_OK: return 0;
    case PACK_FILE_UNREADABLE: return Fail("cannot read ", failed);
    case PACK_COPY_FAILED: return Fail("cannot copy the runtime or write ", request.outputPath);
    case PACK_WRITE_FAILED: return Fail("cannot write the payload");
    case PACK_NO_TEMP_FOLDER: return Fail("cannot create a temporary folder");
    default: return Fail("nothing to pack");
  }
}
