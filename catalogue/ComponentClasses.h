// Every component class that the factory table names, family by family.
#pragma once
#include "catalogue/EnginePlaceholders.h"
#include "components/devices/Placeholders.h"
#include "components/green/Placeholders.h"
#include "components/gui/Placeholders.h"
#include "components/media/Placeholders.h"
#include "engine/CInstAllIn.h"
#include "engine/CInstAllOut.h"
#include "engine/CInstCustom.h"
#include "engine/CInstDeprecated.h"
#include "ruby/Placeholders.h"
#include "stream/Placeholders.h"
