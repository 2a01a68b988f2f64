#include "stream/poly/voice.h"
