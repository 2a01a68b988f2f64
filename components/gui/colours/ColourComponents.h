// The colour components: colours from alpha, hue, saturation and value (143) or
// alpha, red, green and blue (64), and back (142, 223); a colour matrix read from a
// text of 25 numbers (373) and one entry of a passing matrix replaced (374).
#pragma once
#include <string_view>

#include "drawing/CColorMatrix.h"
#include "engine/CInst.h"

#define QM_COLOUR_CLASS(cls, name, description)                                     \
  static constexpr const char* kClassName = #cls;                                  \
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);   \
  CString GetName() override { return name; }                                      \
  CString GetDescription() override { return description; }

// Four integers (alpha, then hue, saturation and value or red, green and blue) into
// a colour; a trigger at any input goes on to the output.
class CInstColorFromAHSV : public CInst {
 public:
  QM_COLOUR_CLASS(CInstColorFromAHSV, "Colour From AHSV", "A colour of alpha, hue, saturation and value")
  using CInst::CInst;
  ARGB* R2L_GetColor(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

 private:
  ARGB m_colour = 0xFF000000u;
};

class CInstColorFromARGB : public CInst {
 public:
  QM_COLOUR_CLASS(CInstColorFromARGB, "Colour From ARGB", "A colour of alpha, red, green and blue")
  using CInst::CInst;
  ARGB* R2L_GetColor(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

 private:
  ARGB m_colour = 0xFF000000u;
};

// A colour into four integers; a trigger goes on to all four outputs in order.
class CInstColorToAHSV : public CInst {
 public:
  QM_COLOUR_CLASS(CInstColorToAHSV, "Colour To AHSV", "A colour's alpha, hue, saturation and value")
  using CInst::CInst;
  int R2L_GetInt(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
};

class CInstColorToARGB : public CInst {
 public:
  QM_COLOUR_CLASS(CInstColorToARGB, "Colour To ARGB", "A colour's alpha, red, green and blue")
  using CInst::CInst;
  int R2L_GetInt(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
};

// A text of 25 numbers, each followed by "," (the last one's may be left out), read
// row by row into a colour matrix. The text is pulled through input 1, whose trigger
// starts the reading; output 1 tells whether the whole text was 25 numbers.
class CInstColorMatrix : public CInst {
 public:
  QM_COLOUR_CLASS(CInstColorMatrix, "Colour Matrix", "A colour matrix of 25 numbers")
  CInstColorMatrix(int typeId, CInstCustom* parent, const float* position);
  void Initialise() override;
  bool R2L_GetBoolean(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  CColorMatrix* R2L_GetColorMatrix(int stamp, int out) override;

  // Reads the numbers into the matrix, in order, as far as the grammar matches;
  // entries after the last number read keep their values. True when the text is
  // exactly 25 numbers, each followed by ",", and nothing else.
  static bool ParseText(std::string_view text, CColorMatrix& matrix);

  bool IsValid() const { return m_valid; }
  const CColorMatrix& GetMatrix() const { return m_matrix; }

 private:
  void Parse(int stamp);

  CColorMatrix m_matrix = CColorMatrix::Identity();
  CColorMatrix m_outputMatrix = CColorMatrix::Identity();
  bool m_valid = false;
};

// Writes a value (in 3) at a row and column (in 1, in 2) of the matrix from input 0,
// in the array that input answered.
class CInstColorMatrixSet : public CInst {
 public:
  QM_COLOUR_CLASS(CInstColorMatrixSet, "Set Colour Matrix Entry", "Replaces one entry of a colour matrix")
  using CInst::CInst;
  CColorMatrix* R2L_GetColorMatrix(int stamp, int out) override;
};
#undef QM_COLOUR_CLASS
