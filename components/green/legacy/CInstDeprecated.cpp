/*
 * Stands in for an obsolete component by loading a built-in module and carrying the old stored
 * data over to it. The constructor picks and loads the module while m_loadingReplacement is set,
 * which makes Load read a module's record. The schematic's own Load then reads the old layout for
 * m_oldTypeId, leaving skipped bytes in m_oldData and drag coordinates in m_storedX and m_storedY.
 * Initialise turns those coordinates into a drag position and re-sends some inputs; OnAfterLoad
 * re-sends others. Each layout must be consumed to the exact byte, because the next component
 * follows in the same archive.
 */
#include "components/green/legacy/CInstDeprecated.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "base/ConnectorCodes.h"
#include "catalogue/ConnectorTypes.h"
#include "components/gui/mouse/MouseDrags.h"
#include "engine/ComponentFactory.h"
#include "engine/modules/BuiltInModules.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/log.h"

namespace {

struct ReplacementRow {
  int oldTypeId;
  int resourceId;
};
// Each REPLACEMENT entry of the .def file expands to one row here, so the macro must be defined
// just around the include.
constexpr ReplacementRow kReplacements[] = {
#define REPLACEMENT(oldId, resource) {oldId, resource},
#include "components/green/legacy/data/replacements.def"
#undef REPLACEMENT
};

// Inner component types that the translation looks for.
enum : int {
  // kFftType also serves as a base: Load adds 1 to 3 to it for ids 480, 503 and 504.
  kArrayType = 391, kDragAccumulatorType = 397, kSampleSwitchType = 1053, kModuleGuiType = 1191,
  kFftType = 1195, kModuleInputType = 138, kModuleOutputType = 139,
};

float BitsToFloat(int bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// A coordinate within its range, 0 when the range is empty.
float Normalise(float value, float low, float high) { return high == low ? 0.0f : (value - low) / (high - low); }

}  // namespace

// The first matching row wins; a later row with the same id has no effect.
int CInstDeprecated::ReplacementOf(int oldTypeId) {
  for (const ReplacementRow& row : kReplacements)
    if (row.oldTypeId == oldTypeId) return row.resourceId;
  return kDefaultReplacement;
}

// The base class gets type 1, the module type, which is why the component is saved as a module;
// the obsolete id lives on only in m_oldTypeId.
CInstDeprecated::CInstDeprecated(int typeId, CInstCustom* parent, const float* position)
    : CInstCustom(1, parent, position), IAfterLoadListener(m_engine), m_oldTypeId((int16_t)typeId) {
  const int resource = ReplacementOf(typeId);
  if (FindAnyBuiltInModule(resource)) {
    // The replacement is read as the module it is, not as the old component.
    m_loadingReplacement = true;
    LoadBuiltInModule(resource);
    // The flag must be down again before the schematic's own Load, which would otherwise read the
    // old record as a module.
    m_loadingReplacement = false;
    m_hasReplacement = true;
  } else {
    DebugPrintf("Obsolete component type %d: its replacement module %d is not carried; an empty module stands in\n",
                typeId, resource);
  }
  // The loaded module's own position gives way to the one the component was made at.
  if (position) {
    // Fractions are cut and negatives become 0 before the cast, since converting a negative float
    // to an unsigned type is undefined: 12.7 gives 12 and -3 gives 0.
    m_x = (uint16_t)std::max(0.0f, std::trunc(position[0]));
    m_y = (uint16_t)std::max(0.0f, std::trunc(position[1]));
  }
  if (m_engine) IAfterLoadListener::Register();
  AddToInitAfterLoad();
}

CInstDeprecated::~CInstDeprecated() {
  if (GetBoundEngine()) IAfterLoadListener::Unregister();
}

CInst* CInstDeprecated::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstDeprecated(typeId, parent, position);
}

// ---- the old data ----

// Counts are checked against what the archive still holds before anything is read
// or allocated.
void CInstDeprecated::Keep(CArchive& ar, unsigned long long count) {
  if (count > ar.Remaining()) ar.ThrowException(CArchiveException::endOfFile);
  // New bytes go to the end, so m_oldData holds the kept fields in reading order and its last
  // bytes are those just read.
  const size_t at = m_oldData.size();
  m_oldData.resize(at + (size_t)count);
  if (count) ar.ReadExact(m_oldData.data() + at, (UINT)count);
}

int CInstDeprecated::KeepInt(CArchive& ar) {
  Keep(ar, 4);
  int v;
  std::memcpy(&v, m_oldData.data() + m_oldData.size() - 4, 4);
  return v;
}

// The text is returned but not added to m_oldData; a caller that ignores the result only moves the
// archive past it.
CString CInstDeprecated::KeepString(CArchive& ar) {
  CString text;
  ReadArchiveString(ar, text);
  return text;
}

void CInstDeprecated::ReadInnerData(CArchive& ar, int version, int innerType) {
  if (CInst* inner = FindInstByType(innerType)) {
    inner->LoadData(ar, version);
    return;
  }
  // The archive stays in step: a component of the type reads what it stored.
  std::unique_ptr<CInst> reader(CreateComponent((unsigned)innerType, nullptr, nullptr));
  // Without a reader the length of the data is unknown, so the archive could not be kept in step
  // and loading has to fail.
  if (!reader) ar.ThrowException(CArchiveException::badClass);
  reader->LoadData(ar, version);
}

void CInstDeprecated::Load(CArchive& ar, int fileVersion) {
  if (m_loadingReplacement) {
    CInstCustom::Load(ar, fileVersion);
    return;
  }
  const int version = (int16_t)fileVersion;
  // The common part overwrites the label, so the replacement's own is put back when the old record
  // stored an empty one.
  const CString label = m_label;
  CInst::Load(ar, version);
  if (m_label.IsEmpty()) m_label = label;

  m_oldData.clear();
  // A negative count is refused before the cast would turn it into a huge one. The product is
  // taken in 64 bits, so Keep checks the true size: 0x7FFFFFFF elements of 8 bytes do not wrap.
  auto keepCounted = [&](unsigned long long elementSize) {
    const int count = KeepInt(ar);
    if (count < 0) ar.ThrowException(CArchiveException::endOfFile);
    Keep(ar, (unsigned long long)count * elementSize);
  };
  switch (m_oldTypeId) {
    case 26: case 48: case 51: Keep(ar, 8); break;
    case 50: Keep(ar, 24); break;
    case 71: Keep(ar, 12); break;
    case 87: case 182: ReadInnerData(ar, version, kArrayType); break;
    case 146: ReadInnerData(ar, version, kModuleGuiType); break;
    case 479: ReadInnerData(ar, version, kFftType); break;
    case 480: ReadInnerData(ar, version, kFftType + 1); break;
    case 503: ReadInnerData(ar, version, kFftType + 2); break;
    case 504: ReadInnerData(ar, version, kFftType + 3); break;
    case 108: m_storedY = BitsToFloat(KeepInt(ar)); break;
    case 110: m_storedX = BitsToFloat(KeepInt(ar)); break;
    case 111:
      m_storedX = BitsToFloat(KeepInt(ar));
      m_storedY = BitsToFloat(KeepInt(ar));
      break;
    case 120:
      keepCounted(4);
      keepCounted(4);
      break;
    case 156: keepCounted(8); break;
    case 492: case 1019:
      // Only versions 111 to 174 stored these four bytes; reading them for 175 would eat into the
      // next component.
      if (version > 110 && version <= 174) Keep(ar, 4);
      break;
    case 538: Keep(ar, 4); break;
    case 526:
      if (version > 114) Keep(ar, 1);
      break;
    case 1069:
      KeepString(ar);
      KeepString(ar);
      keepCounted(4);
      break;
    case 1070: {
      KeepString(ar);
      KeepString(ar);
      const int count = KeepInt(ar);
      // Each stored pin takes at least three bytes: its type and an empty name.
      if (count < 0 || (unsigned long long)count * 3 > ar.Remaining()) ar.ThrowException(CArchiveException::endOfFile);
      std::vector<StoredPin> pins;
      for (int i = 0; i < count; ++i) {
        WORD type = 0;
        ar >> type;
        StoredPin pin{type, KeepString(ar)};
        if (version >= 135) {
          Keep(ar, 1);
          // The last kept byte is the flag just read; when it is not zero, a count and that many
          // bytes follow.
          if (m_oldData.back() != 0) keepCounted(1);
        }
        pins.push_back(pin);
      }
      // Pins are built only after the whole list was read, so a failing archive adds none of them.
      BuildStoredPins(pins);
      break;
    }
    default: break;
  }
}

// One outer input and one outer output per stored pin, with the stored types and names.
void CInstDeprecated::BuildStoredPins(const std::vector<StoredPin>& pins) {
  for (size_t i = 0; i < pins.size(); ++i) {
    // A stored type without a mapping comes back negative and becomes CT_TEMPLATE, so the pin is
    // still made.
    const int mapped = MapStoredConnectorType(pins[i].type);
    const int type = mapped < 0 ? CT_TEMPLATE : mapped;
    const float y = 44.0f + 4.0f * (float)i;
    const float inAt[2] = {40, y}, outAt[2] = {53, y};
    if (CInst* in = CreateComponent(kModuleInputType, this, inAt)) {
      // Seen from inside the module, an input component delivers through its output pin, so the
      // type is set there; for the output component it is the input pin.
      in->SetOutputType(0, type);
      in->SetLabel(pins[i].name);
      GetContents()->AddComponent(in);
    }
    if (CInst* out = CreateComponent(kModuleOutputType, this, outAt)) {
      out->SetInputType(0, type);
      out->SetLabel(pins[i].name);
      GetContents()->AddComponent(out);
    }
  }
  UpdatePinOrder();
}

// ---- after loading ----

void CInstDeprecated::Resend(int input, bool onlyWhenLinked) {
  CConnectorIn* pin = GetInput(input);
  if (!pin || (onlyWhenLinked && pin->GetLinkCount() == 0)) return;
  pin->L2R_TriggerId(NextStamp());
}

void CInstDeprecated::RestoreDragPosition() {
  auto* accumulator = dynamic_cast<CInstMouseDragAccu*>(FindInstByType(kDragAccumulatorType));
  if (!accumulator) return;
  auto read = [&](int input, float fallback) {
    CConnectorIn* pin = GetInput(input);
    return pin ? pin->R2L_GetFloat(NextStamp()) : fallback;
  };
  // An axis that the old type did not store keeps the range 0 to 1 and the stored 0, which gives
  // position 0. For type 111, x = 3 within 2 to 6 gives 0.25.
  float xLow = 0, xHigh = 1, yLow = 0, yHigh = 1;
  if (m_oldTypeId == 108) {
    yLow = read(1, 0);
    yHigh = read(2, 1);
  } else {
    xLow = read(1, 0);
    xHigh = read(2, 1);
    if (m_oldTypeId == 111) {
      yLow = read(5, 0);
      yHigh = read(6, 1);
    }
  }
  accumulator->SetValue(CPointF{Normalise(m_storedX, xLow, xHigh), Normalise(m_storedY, yLow, yHigh)});
  // The sample-and-hold switches take the values that follow from the position once
  // their own component can sample; until then nothing more is restored here.
}

void CInstDeprecated::Initialise() {
  CInstCustom::Initialise();
  // While the constructor loads the replacement, the old data has not been read, so there is
  // nothing to restore yet.
  if (m_loadingReplacement) return;
  switch (m_oldTypeId) {
    case 108: case 110: case 111: RestoreDragPosition(); break;
    case 146:
      if (auto* gui = dynamic_cast<CInstModuleGui*>(FindInstByType(kModuleGuiType)))
        if (CConnectorIn* pin = GetInput(1))
          if (CRectF* area = pin->R2L_GetArea(NextStamp()))
            gui->SetArea(false, CRectF{area->x, area->y, area->w + 4, area->h + 2});
      break;
    case 168: Resend(0, true); break;
    case 178:
      if (CInst* fft = FindInstByType(kFftType)) fft->L2R_TriggerId(NextStamp(), 2);
      break;
    case 230:
      Resend(3, false);
      Resend(4, true);
      break;
    case 446: case 447:
      Resend(3, false);
      Resend(4, false);
      break;
    case 618: Resend(5, true); break;
    default: break;
  }
  const int stamp = NextStamp();
  for (CConnectorIn* in : m_inputs) {
    const int type = in->GetType();
    if (type == CT_POLY || type == CT_MONO) in->R2L_SetInOutType(stamp, type);
  }
}

void CInstDeprecated::OnAfterLoad() {
  switch (m_oldTypeId) {
    case 365: case 486: Resend(1, true); break;
    case 492: case 1019:
      Resend(1, true);
      Resend(2, false);
      Resend(4, false);
      break;
    default: break;
  }
}
