// The Ruby component class that exists so far as a stand-in (listed in
// data/placeholders.def): each has its class name, is created under the id it was
// called with and takes its pins from its type descriptor.
#pragma once
#define QM_PLACEHOLDER_LIST "ruby/data/placeholders.def"
#include "components/PlaceholderList.h"
