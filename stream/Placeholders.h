// The stream component classes that the factory table names: those that exist so
// far as stand-ins (listed in data/placeholders.def; each has its class name, is
// created under the id it was called with and takes its pins from its type
// descriptor), then the classes that are built.
#pragma once
#define QM_PLACEHOLDER_LIST "stream/data/placeholders.def"
#include "components/PlaceholderList.h"

// The classes that are built.
#include "stream/CInstStreamCode.h"
#include "stream/CInstStreamVstInput.h"
#include "stream/CInstStreamVstOutput.h"
#include "stream/PluginShellComponents.h"
#include "stream/endpoints/CInstSignalAnalyser.h"
#include "stream/endpoints/StreamEndPoints.h"
#include "stream/HostValueStreams.h"
#include "stream/HostInfoComponents.h"
