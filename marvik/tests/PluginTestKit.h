// The plug-in test kit is shared by both shells' tests.
#pragma once
#include "tools/tests/PluginTestKit.h"
