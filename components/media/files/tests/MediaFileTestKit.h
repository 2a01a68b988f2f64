// What the media file tests share: a scratch folder per test and whole-file reads and
// writes of the bytes the tests make.
#pragma once
#include "platform/tests/ScratchFiles.h"
