// The MIDI, sequencer, preset and media component classes that exist so far as stand-ins (listed in
// data/placeholders.def): each has its class name, is created under the id it was
// called with and takes its pins from its type descriptor.
#pragma once
#define QM_PLACEHOLDER_LIST "components/media/data/placeholders.def"
#include "components/PlaceholderList.h"
