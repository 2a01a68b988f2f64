// The base of the array components that decide their element type themselves
// instead of through a signature table (array, get, fixed size, queue, stack,
// history and their kin): each pin is element-typed, array-typed or fixed; the
// element type is decided from links only while undecided, kept when links go,
// and set by the user through either kind of pin (20 makes it undecided again).
#pragma once
#include <vector>

#include "components/green/arrays/ArrayValues.h"
#include "engine/CInst.h"

class CInstElementTyped : public CInst {
 public:
  enum class PinRole { Fixed, Element, Array };

  int GetElementType() const { return m_elementType; }

  // ---- CInst ----
  std::vector<int> GetInputTypeChoices(int in) override;
  std::vector<int> GetOutputTypeChoices(int out) override;
  bool CanChangeInputType(int in) override;
  bool CanChangeOutputType(int out) override;
  void InputLinkChanged(int in) override;
  void OutputLinkChanged(int out) override;
  CConnectorIn* SetInputType(int in, int type) override;
  CConnectorOut* SetOutputType(int out, int type) override;

 protected:
  CInstElementTyped(int typeId, CInstCustom* parent, const float* position);

  virtual PinRole InputRole(int in) = 0;
  virtual PinRole OutputRole(int out) = 0;
  // Drops what the component keeps of the old element type.
  virtual void FreeValues() = 0;

  // Only while undecided: the first typed input in pin order whose link carries an
  // allowed type, else (with one new stamp) the first typed output whose targets
  // ask for one, decides. Then the typed pins follow the element type.
  virtual void ResolveElementType();
  void TypePins();
  // An older type id's element type: taken when the first typed input allows its
  // pin form.
  void PresetElementType(int elementType);
  // What a pin of that role carries for an element type.
  static int PinTypeFor(PinRole role, int elementType);
  // The element type that a type t seen at a pin of that role stands for.
  static int ElementTypeOf(PinRole role, int t);

  // A command that would leave more than kMaxArrayElements elements is refused:
  // answers true then, logging the first refusal of this component.
  bool RefuseOversized(long long count, const char* what);
  // For IsInputLinked: whether input in has links and carried its element type
  // before the link change under way. The engine tells the component of a new
  // link through the source's notice first, which may decide the type; the link
  // that decided it must not also fire the input.
  bool IsLinkedAndWasDecided(int in);

  // How a stored record of the family begins: what the component keeps is
  // dropped; from version 168 on the record holds the element type, which is read
  // and decided. Answers whether the record held it.
  bool LoadStoredElementType(CArchive& ar, int version);

  int m_elementType = CT_TEMPLATE;

 private:
  void ChangeElementType(int type);
  bool m_loggedOversized = false;
  int m_decidedByLinkAt = -1;  // the input whose link change decided the type
};

// The members that keep one element array and store it with the schematic (array,
// fixed size, queue and stack, history, rotate and section): the array, its record,
// and the array handed out at one output, null at the others.
class CInstElementArrayOwner : public CInstElementTyped {
 public:
  const qm::green::CElementValues& GetValues() const { return m_values; }

  // ---- CInst ----
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override { return Lent<float>(stamp, out); }
  IntArrayRef R2L_GetIntArray(int stamp, int out) override { return Lent<int>(stamp, out); }
  StringArrayRef R2L_GetStringArray(int stamp, int out) override { return Lent<CString>(stamp, out); }
  PointArrayRef R2L_GetPointArray(int stamp, int out) override { return Lent<CPointF>(stamp, out); }
  void SaveData(CArchive& ar) override;

 protected:
  CInstElementArrayOwner(int typeId, CInstCustom* parent, const float* position, int arrayOut)
      : CInstElementTyped(typeId, parent, position), m_arrayOut(arrayOut) {}

  void FreeValues() override { m_values.Free(); }
  // Runs before every read of the array.
  virtual void BeforeRead(int) {}
  // A record as SaveData writes it: the element type as LoadStoredElementType reads
  // it, then the array; reversed: each element read goes before those already read.
  void LoadElementArrayRecord(CArchive& ar, int version, bool reversed = false);

  qm::green::CElementValues m_values;

 private:
  template <class T>
  ArrayRef<T> Lent(int stamp, int out) {
    BeforeRead(stamp);
    return out == m_arrayOut ? m_values.template Lend<T>() : nullptr;
  }

  const int m_arrayOut;
};
