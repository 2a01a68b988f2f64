// The VST 3 class id of a plug-in that was packed or exported without one: a
// name-based UUID (version 5) over a namespace id of ours and the plug-in's vendor
// and name. Packing the same plug-in again gives the same id, so hosts recall it in
// saved projects; plug-ins of different names get different ids. An all-zero id is
// no id at all: hosts drop such a class or mix up plug-ins that share it.
#pragma once
#include <string_view>

#include "platform/CString.h"
#include "platform/types.h"

// RFC 4122 section 4.3: SHA-1 over the namespace's 16 bytes and the name, the
// version and variant bits set; the 16 bytes in the order the RFC prints them.
void NameBasedUuid(const BYTE (&nameSpace)[16], std::string_view name, BYTE (&out)[16]);

// The id for a plug-in of this vendor and name, in the header's stored order.
GUID DerivePluginClassId(const CString& vendor, const CString& name);

bool IsNullClassId(const GUID& id);
