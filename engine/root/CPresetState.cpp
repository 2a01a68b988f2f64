/*
 * Defines the host-value depth, one counter shared by the whole process.
 */
#include "engine/root/CPresetState.h"

std::atomic<int> CPresetState::s_hostValueDepth{0};
