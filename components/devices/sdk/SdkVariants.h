// The tagged values that cross between the engine and an external module. Codes 0 to
// 12 hold engine values (the SDK component's output values, saved with the
// schematic); codes 100 to 107 hold the module forms of the interface (input values
// handed to the module), each owning what its pointers reach.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "components/devices/sdk/QmSdk.h"
#include "drawing/CBitmapPool.h"
#include "engine/EngineTypes.h"
#include "platform/archive.h"

enum : int {
  VARIANT_NOTHING = 0, VARIANT_STRING = 1, VARIANT_FLOAT = 2, VARIANT_INT = 3, VARIANT_BOOL = 4,
  VARIANT_POINT = 5, VARIANT_AREA = 6, VARIANT_COLOR = 7, VARIANT_STRING_VECTOR = 8, VARIANT_FLOAT_VECTOR = 9,
  VARIANT_INT_VECTOR = 10, VARIANT_POINT_VECTOR = 11, VARIANT_BITMAP = 12,
  VARIANT_SDK_POINT = 100, VARIANT_SDK_AREA = 101, VARIANT_SDK_COLOR = 102, VARIANT_SDK_STRING_ARRAY = 103,
  VARIANT_SDK_FLOAT_ARRAY = 104, VARIANT_SDK_INT_ARRAY = 105, VARIANT_SDK_POINT_ARRAY = 106,
  VARIANT_SDK_BITMAP = 107,
};

class CVariant {
 public:
  virtual ~CVariant() = default;
  virtual int GetType() const = 0;
  // The address of the value (null for nothing).
  virtual const void* GetValue() const = 0;
  virtual void Save(CArchive& ar) const = 0;
  // Counts and sizes are checked against what the archive holds before anything is
  // allocated: a damaged record raises the archive error.
  virtual void Load(CArchive& ar) = 0;

  // An empty holder of the code; "NewInstance: Not implemented" for any other code.
  static std::unique_ptr<CVariant> NewInstance(int code);
};

// Plain items in the archive: an int32 count, then the items' bytes. The count is
// checked against what the archive holds before anything is allocated.
void SaveVariantItems(CArchive& ar, const void* items, size_t count, size_t itemSize);
size_t LoadVariantCount(CArchive& ar, size_t itemSize);
void LoadVariantItems(CArchive& ar, void* items, size_t count, size_t itemSize);

// The module's forms that own what they point to.
struct CSdkStringArrayValue {
  std::vector<std::string> texts;
  std::vector<char*> pointers;
  QmSdkStringArray value{};
  void Bind();
};
template <class T, class Record>
struct CSdkArrayValue {
  std::vector<T> items;
  Record value{};
  void Bind() {
    value.count = (int32_t)items.size();
    value.values = items.empty() ? nullptr : items.data();
  }
};
struct CSdkBitmapValue {
  std::vector<uint8_t> pixels;
  QmSdkBitmap value{};
  void Bind() { value.pixels = pixels.empty() ? nullptr : pixels.data(); }
};
// An engine bitmap owned by its holder.
struct CBitmapValue {
  std::unique_ptr<CPoolBitmap> bitmap;
};

struct CNothing {};

// The address that a holder hands out and the archive form of each value type.
const void* VariantAddress(const CNothing&);
const void* VariantAddress(const CString& v);
const void* VariantAddress(const CBitmapValue& v);
const void* VariantAddress(const CSdkStringArrayValue& v);
template <class T, class Record>
const void* VariantAddress(const CSdkArrayValue<T, Record>& v) { return &v.value; }
const void* VariantAddress(const CSdkBitmapValue& v);
template <class T>
const void* VariantAddress(const T& v) { return &v; }

#define QM_VARIANT_ARCHIVE(Type)           \
  void SaveVariantValue(CArchive& ar, const Type& v); \
  void LoadVariantValue(CArchive& ar, Type& v);
QM_VARIANT_ARCHIVE(CNothing)
QM_VARIANT_ARCHIVE(CString)
QM_VARIANT_ARCHIVE(float)
QM_VARIANT_ARCHIVE(int32_t)
QM_VARIANT_ARCHIVE(uint32_t)
QM_VARIANT_ARCHIVE(bool)
QM_VARIANT_ARCHIVE(CPointF)
QM_VARIANT_ARCHIVE(CRectF)
QM_VARIANT_ARCHIVE(std::vector<CString>)
QM_VARIANT_ARCHIVE(std::vector<float>)
QM_VARIANT_ARCHIVE(std::vector<int>)
QM_VARIANT_ARCHIVE(std::vector<CPointF>)
QM_VARIANT_ARCHIVE(CBitmapValue)
QM_VARIANT_ARCHIVE(QmSdkPoint)
QM_VARIANT_ARCHIVE(QmSdkArea)
QM_VARIANT_ARCHIVE(CSdkStringArrayValue)
QM_VARIANT_ARCHIVE(CSdkBitmapValue)
#undef QM_VARIANT_ARCHIVE
template <class T, class Record>
void SaveVariantValue(CArchive& ar, const CSdkArrayValue<T, Record>& v) {
  SaveVariantItems(ar, v.items.data(), v.items.size(), sizeof(T));
}
template <class T, class Record>
void LoadVariantValue(CArchive& ar, CSdkArrayValue<T, Record>& v) {
  v.items.assign(LoadVariantCount(ar, sizeof(T)), T{});
  LoadVariantItems(ar, v.items.data(), v.items.size(), sizeof(T));
  v.Bind();
}

template <class T, int Code>
class CVariantT : public CVariant {
 public:
  CVariantT() = default;
  explicit CVariantT(T value) : m_value(std::move(value)) {}
  int GetType() const override { return Code; }
  const void* GetValue() const override { return VariantAddress(m_value); }
  void Save(CArchive& ar) const override { SaveVariantValue(ar, m_value); }
  void Load(CArchive& ar) override { LoadVariantValue(ar, m_value); }
  T& Value() { return m_value; }
  const T& Value() const { return m_value; }

 private:
  T m_value{};
};

using CVariantNothing = CVariantT<CNothing, VARIANT_NOTHING>;
using CVariantString = CVariantT<CString, VARIANT_STRING>;
using CVariantFloat = CVariantT<float, VARIANT_FLOAT>;
using CVariantInt = CVariantT<int32_t, VARIANT_INT>;
using CVariantBool = CVariantT<bool, VARIANT_BOOL>;
using CVariantPoint = CVariantT<CPointF, VARIANT_POINT>;
using CVariantArea = CVariantT<CRectF, VARIANT_AREA>;
using CVariantColor = CVariantT<uint32_t, VARIANT_COLOR>;
using CVariantStringVector = CVariantT<std::vector<CString>, VARIANT_STRING_VECTOR>;
using CVariantFloatVector = CVariantT<std::vector<float>, VARIANT_FLOAT_VECTOR>;
using CVariantIntVector = CVariantT<std::vector<int>, VARIANT_INT_VECTOR>;
using CVariantPointVector = CVariantT<std::vector<CPointF>, VARIANT_POINT_VECTOR>;
using CVariantBitmap = CVariantT<CBitmapValue, VARIANT_BITMAP>;
using CVariantSdkPoint = CVariantT<QmSdkPoint, VARIANT_SDK_POINT>;
using CVariantSdkArea = CVariantT<QmSdkArea, VARIANT_SDK_AREA>;
using CVariantSdkColor = CVariantT<uint32_t, VARIANT_SDK_COLOR>;
using CVariantSdkStringArray = CVariantT<CSdkStringArrayValue, VARIANT_SDK_STRING_ARRAY>;
using CVariantSdkFloatArray = CVariantT<CSdkArrayValue<float, QmSdkFloatArray>, VARIANT_SDK_FLOAT_ARRAY>;
using CVariantSdkIntArray = CVariantT<CSdkArrayValue<int32_t, QmSdkIntArray>, VARIANT_SDK_INT_ARRAY>;
using CVariantSdkPointArray = CVariantT<CSdkArrayValue<QmSdkPoint, QmSdkPointArray>, VARIANT_SDK_POINT_ARRAY>;
using CVariantSdkBitmap = CVariantT<CSdkBitmapValue, VARIANT_SDK_BITMAP>;

// A 32-bit ARGB copy of a bitmap (converted from any other pixel format); all zero
// for an empty or missing one.
void CopyBitmapPixels(Gdiplus::Bitmap* bitmap, CSdkBitmapValue& out);
// A new 32-bit ARGB bitmap holding a copy of a module's pixels; null when width,
// height or pixels are missing, the stride is too small for the width, or the
// picture is larger than pictures may be.
Gdiplus::Bitmap* BitmapFromModulePixels(const QmSdkBitmap& value);
