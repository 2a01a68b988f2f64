// Small value types and forward declarations shared by the component model: what
// pins carry between components (points, colours, areas, arrays) and the opaque
// objects that later families (drawing, video, rules, sound code) hand through it.
#pragma once
#include <memory>
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "platform/CString.h"
#include "platform/types.h"

class CSynth;
class CInst;
class CInstCustom;
class CInstTypeDef;
class CConnectorBase;
class CConnectorIn;
class CConnectorOut;
class CLink;
class CMonoSoundProcess;
class CTimedEventBase;
class CMidiMessage;
class CPaintTool;
class CGuiMouseEvent;
class CSchematicControlArea;
class CPropertyPanelLayout;
struct MemBuffer;

// Produced by the families that own them; the engine only passes their pointers on.
class CFontDesc;           // a font value
class CPoolBitmap;         // a bitmap value
class CColorMatrix;        // a colour matrix value
class CMousePositionInfo;  // the answer of a hit test
class CGuiItemList;        // GUI items collected down a view chain
class CStateData;          // undo state of one component
class CRuleSlot;           // a parser rule handed up a Rule link
class CInitVariableList;    // sound initialisation of a poly section
struct CBusOffset;         // data offset record of one bus element
class GpGraphics;          // drawing target
class GpPath;              // drawing path
class GpStringFormat;      // string format value
namespace cv {
class Mat;                 // video frame
}

// 32-bit colour, alpha in the top byte.
typedef DWORD ARGB;

// Array values. A reader gets a handle that keeps the array valid for as long as it
// holds it: a component's own array is lent (the handle does not own it and it stays
// valid until the component changes it), a combined array is owned by the handles.
template <class T>
using ArrayRef = std::shared_ptr<const std::vector<T>>;
using FloatArrayRef = ArrayRef<float>;
using IntArrayRef = ArrayRef<int>;
using StringArrayRef = ArrayRef<CString>;
using PointArrayRef = ArrayRef<CPointF>;

// Lends a component's own array to a reader without taking ownership.
template <class T>
ArrayRef<T> LendArray(const std::vector<T>& v) {
  return ArrayRef<T>(std::shared_ptr<void>(), &v);
}
template <class T>
ArrayRef<T> LendArray(const std::vector<T>* v) {
  return v ? ArrayRef<T>(std::shared_ptr<void>(), v) : ArrayRef<T>();
}

using CBitmapArray = std::vector<CPoolBitmap*>;
using CMemArray = std::vector<MemBuffer*>;

// Entries that a request collects as it spreads over links.
using CRequestList = std::vector<CInst*>;
