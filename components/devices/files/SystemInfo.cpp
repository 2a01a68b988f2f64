/*
 * Answers questions about folders, network adapters and the root disk as text outputs of schematic
 * components. The folder components work their text out anew on each pull, so their triggers only
 * tell receivers to ask again. The adapter and disk components instead keep an answer in a member,
 * refresh it on a trigger at input 0 and then fire output 0; the disk answer is also read once at
 * construction. The adapter list comes through a replaceable function shared by all instances.
 */
#include "components/devices/files/SystemInfo.h"

#include <dirent.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/AppSettings.h"
#include "base/Paths.h"
#include "base/RunMode.h"
#include "base/SystemFolders.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"

namespace {

// An output that does not exist is skipped, and each call takes a fresh stamp, so that two firings
// in a row do not share one.
void FireOutput(CInst* inst, int out) {
  if (CConnectorOut* pin = inst->GetOutput(out)) pin->L2R_TriggerId(inst->NextStamp());
}

// Appends one row for each packet-level address and returns false only when the system gives no
// list. Interfaces may come without an address, hence the null test before the family is read.
bool ListInterfaces(std::vector<std::vector<BYTE>>& rows) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* link = (const sockaddr_ll*)i->ifa_addr;
    // The reported length can be larger than the 8 bytes the structure has room for, so it is cut
    // to avoid reading past the array.
    const size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
    rows.emplace_back(link->sll_addr, link->sll_addr + length);
  }
  ::freeifaddrs(list);
  return true;
}

CInstMAC::InterfaceLister g_lister = nullptr;

}  // namespace

// ---- CInstPluginFolder ----

CInstPluginFolder::CInstPluginFolder(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInst* CInstPluginFolder::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPluginFolder(typeId, parent, position);
}

void CInstPluginFolder::Initialise() {
  CInst::Initialise();
  FireOutput(this, 0);
}

void CInstPluginFolder::L2R_TriggerId(int, int in) {
  if (in == 0) FireOutput(this, 0);
}

// Outside authoring mode the input is ignored and the module's own folder is the answer. While
// authoring, a linked input wins over the folder from the first entry of the plug-in options.
CString CInstPluginFolder::R2L_GetString(int stamp, int) {
  if (GetRunMode() != RUNMODE_AUTHORING) return GetModuleFolder();
  CConnectorIn* pin = GetInput(0);
  if (pin && pin->GetLinkCount() > 0) return pin->R2L_GetString(stamp);
  return GetAppSettings().m_vstOptions[0].m_folder;
}

// ---- CInstSchematicFolder ----

CInstSchematicFolder::CInstSchematicFolder(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), ISynthListener(m_engine) {
  // Must stay paired with the Unregister in the destructor, with the same group 0, or the engine
  // would keep a listener that is gone.
  ISynthListener::Register(0);
}

CInstSchematicFolder::~CInstSchematicFolder() { ISynthListener::Unregister(0); }

CInst* CInstSchematicFolder::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstSchematicFolder(typeId, parent, position);
}

void CInstSchematicFolder::Initialise() {
  CInst::Initialise();
  FireOutput(this, 0);
  FireOutput(this, 1);
}

// Output 0 gives the folder and any other output the file name, both cut from the engine's current
// schematic path; without an engine the text is empty.
CString CInstSchematicFolder::R2L_GetString(int, int out) {
  CSynth* engine = GetEngine();
  if (!engine) return CString();
  const CString& path = engine->GetLoadState().m_schematicPath;
  return out == 0 ? GetFolderPart(path) : GetFileNamePart(path);
}

void CInstSchematicFolder::OnSynthEvent(int group, void*) {
  // Events of other groups say nothing about the path here, and an instance marked as removed must
  // not fire into the schematic any more.
  if (group != 0 || IsRemovedFlag()) return;
  FireOutput(this, 0);
  FireOutput(this, 1);
}

// ---- CInstSystemFolders ----

CInstSystemFolders::CInstSystemFolders(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInst* CInstSystemFolders::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstSystemFolders(typeId, parent, position);
}

void CInstSystemFolders::Initialise() {
  CInst::Initialise();
  for (int out = 0; out < 3; ++out) FireOutput(this, out);
}

void CInstSystemFolders::L2R_TriggerId(int, int in) {
  // Only output 2 depends on the input, so the other two need no new trigger when it changes.
  if (in == 0) FireOutput(this, 2);
}

CString CInstSystemFolders::R2L_GetString(int stamp, int out) {
  switch (out) {
    case 0: return GetDocumentsFolder();
    case 1: return GetAppDataFolder();
    case 2: {
      CConnectorIn* pin = GetInput(0);
      const int id = pin ? pin->R2L_GetInt(stamp) : 0;
      // The id -1 is this component's own value for the install folder. It must be tested before
      // the flag is merged in, because OR-ing a flag into -1 leaves it -1. The flag asks for a
      // missing folder to be created; an absent pin counts as id 0.
      return id == -1 ? GetInstallFolder() : GetSpecialFolder(id | CSIDL_FLAG_CREATE);
    }
    default: return CString();
  }
}

// ---- CInstMAC ----

CInstMAC::CInstMAC(int typeId, CInstCustom* parent, const float* position) : CInst((uint16_t)typeId, parent, position) {}

CInst* CInstMAC::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstMAC(typeId, parent, position);
}

void CInstMAC::SetInterfaceLister(InterfaceLister lister) { g_lister = lister; }

CString CInstMAC::FormatAddresses(const std::vector<std::vector<BYTE>>& rows) {
  CString answer;
  static const BYTE kDest[5] = {'D', 'E', 'S', 'T', 0};
  for (const std::vector<BYTE>& row : rows) {
    if (row.empty()) continue;
    if (row.size() == 5 && std::memcmp(row.data(), kDest, 5) == 0) continue;
    BYTE b[6] = {};
    // Exactly six bytes are printed: a shorter row is filled up with zeros, so the bytes 1 and 2
    // give "01-02-00-00-00-00", and a longer one loses its tail.
    std::memcpy(b, row.data(), std::min<size_t>(row.size(), 6));
    if (!(b[0] | b[1] | b[2] | b[3] | b[4] | b[5])) continue;
    char text[32];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    // A plain text search is enough to find duplicates: all entries have the same 17 characters
    // and no comma inside, so a match can only be a whole earlier address.
    if (answer.IsEmpty())
      answer = text;
    else if (answer.Find(text) < 0)
      answer += CString(",") + text;
  }
  return answer;
}

CString CInstMAC::ReadAddresses() {
  std::vector<std::vector<BYTE>> rows;
  if (!(g_lister ? g_lister : &ListInterfaces)(rows)) return "Not Supported";
  return FormatAddresses(rows);
}

void CInstMAC::L2R_TriggerId(int, int in) {
  if (in != 0) return;
  // Stored before the output fires, because receivers pull the member and would otherwise get the
  // previous answer.
  m_answer = ReadAddresses();
  FireOutput(this, 0);
}

// ---- CInstHDSerial ----

CInstHDSerial::CInstHDSerial(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), m_answer(ReadSerial()) {}

CInst* CInstHDSerial::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstHDSerial(typeId, parent, position);
}

// The block device whose number is that of the root file system names its UUID in
// /dev/disk/by-uuid; its first 8 hex digits stand for a volume serial number.
CString CInstHDSerial::ReadSerial() {
  struct stat root;
  if (::stat("/", &root) != 0) return CString();
  DIR* dir = ::opendir("/dev/disk/by-uuid");
  if (!dir) return CString();
  CString answer;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    struct stat device;
    const std::string link = std::string("/dev/disk/by-uuid/") + entry->d_name;
    // stat follows the link to the device node, so st_rdev is the number of the device itself,
    // while st_dev of "/" is the number of the device that holds the root folder. Equal numbers
    // mean the same volume.
    if (::stat(link.c_str(), &device) != 0 || !S_ISBLK(device.st_mode) || device.st_rdev != root.st_dev) continue;
    std::string digits;
    // Hyphens are passed over and do not count, so "12-34ABCDEF" yields "1234ABCD".
    for (const char* c = entry->d_name; *c && digits.size() < 8; ++c)
      if (std::isxdigit((unsigned char)*c)) digits += *c;
    if (digits.empty()) continue;
    // Going through a number drops leading zeros: "0a1b2c3d" becomes "A1B2C3D".
    answer.Format("%lX", std::strtoul(digits.c_str(), nullptr, 16));
    break;
  }
  ::closedir(dir);
  return answer;
}

void CInstHDSerial::L2R_TriggerId(int, int in) {
  if (in != 0) return;
  m_answer = ReadSerial();
  FireOutput(this, 0);
}
