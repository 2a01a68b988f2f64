// The typed value slot that change detection and the switches keep: one value of a
// green connector type, with its default, equality, copy from an input pin and its
// stored form. Kinds are connector type codes; types without a kind hold nothing.
#pragma once
#include <memory>
#include <variant>
#include <vector>

#include "base/ConnectorCodes.h"
#include "drawing/CFontStore.h"
#include "drawing/CPaintTool.h"
#include "engine/EngineTypes.h"
#include "platform/archive.h"
#include "platform/gdiplus.h"

// A held string format. Its three stored properties are kept beside the native
// format, so that a host without the drawing library still holds, saves and compares
// them; the native format is then absent.
struct CHeldStringFormat {
  CHeldStringFormat();  // a new format: flags 0, language 0
  std::unique_ptr<Gdiplus::StringFormat> format;
  int flags = 0;
  int alignment = 0;
  int lineAlignment = 0;
  GpStringFormat* Native() const { return format ? format->Native() : nullptr; }
  // Sets the three properties here and on the native format.
  void SetProperties(int newFlags, int newAlignment, int newLineAlignment);
};

class CHeldValue {
 public:
  // How a string format arriving at an input is taken over.
  enum class FormatCopy { Clone, PropertiesOnly };

  CHeldValue() = default;
  CHeldValue(const CHeldValue&) = delete;
  CHeldValue& operator=(const CHeldValue&) = delete;

  // The kind that values of a connector type are held in; 0 (none) for types that
  // carry no value of their own (Template, Trigger, Bitmap, ...).
  static int KindOf(int connectorType);

  int GetKind() const { return m_kind; }
  // Keeps the value when the kind stays; otherwise the default of the new kind.
  void Prepare(int connectorType);
  void Clear();

  // Pulls the input with the stamp as the held kind and keeps the result (a missing
  // result keeps the kind's default).
  void CopyFrom(CConnectorIn* in, int stamp, FormatCopy format = FormatCopy::Clone);
  // Pulls the input as the held kind; keeps the result and answers true when it
  // differs from the held value (a NaN always differs).
  bool TakeIfChanged(CConnectorIn* in, int stamp);
  bool Equals(const CHeldValue& other) const;

  // The held value when the kind matches, else the connector's empty result.
  bool GetBoolean() const;
  int GetInt() const;
  float GetFloat() const;
  CString GetString() const;
  CPointF GetPoint() const;
  CRectF* GetArea();
  ARGB* GetColour();
  CPaintTool* GetPaintTool();
  CFontDesc* GetFont();
  GpStringFormat* GetStringFormat();
  const CHeldStringFormat* GetHeldStringFormat() const;
  FloatArrayRef GetFloatArray() const;
  IntArrayRef GetIntArray() const;
  StringArrayRef GetStringArray() const;
  PointArrayRef GetPointArray() const;

  // Setters used by tests and by components that compute their own value.
  void SetFloat(float v) { Prepare(CT_FLOAT); std::get<float>(m_value) = v; }
  void SetInt(int v) { Prepare(CT_INT); std::get<int>(m_value) = v; }
  void SetString(const CString& v) { Prepare(CT_STRING); std::get<CString>(m_value) = v; }

  // The stored form of the type's kind: the held value, or the kind's default when
  // another kind (or none) is held; nothing for types without a kind.
  void Save(CArchive& ar, int connectorType) const;
  // Prepares for the type and reads its stored form. Areas are stored only from
  // version 128 on: older records leave them zero. Array counts are bounded by what
  // the archive holds, so a corrupt count ends in end-of-file, not a huge allocation.
  void Load(CArchive& ar, int version, int connectorType);

 private:
  using Value = std::variant<std::monostate, CString, float, int, CRectF, ARGB, std::unique_ptr<CPaintTool>, bool,
                             std::unique_ptr<CFontDesc>, std::unique_ptr<CHeldStringFormat>, std::vector<float>,
                             std::vector<int>, std::vector<CPointF>, std::vector<CString>, CPointF>;
  static Value MakeDefault(int kind);

  int m_kind = 0;
  Value m_value;
};
