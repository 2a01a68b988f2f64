// The SVG component (1185): loads an SVG drawing from a file (trigger at input 5),
// keeps its text in the schematic and renders it into a bitmap of the requested size
// (inputs 1, 2; the drawing's own size when unlinked), per axis fitted, following the
// other axis ("aspect") or centred at its own size (inputs 3, 4).
#pragma once
#include <memory>
#include <vector>

#include "components/gui/bitmaps/BitmapComponents.h"
#include "components/gui/svg/SvgDocument.h"
#include "engine/CInst.h"

class CInstSvg : public CInst {
 public:
  static constexpr const char* kClassName = "CInstSvg";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstSvg(uint16_t typeId, CInstCustom* parent, const float* position);
  ~CInstSvg() override;

  enum : int { IN_PATH = 0, IN_WIDTH, IN_HEIGHT, IN_HMODE, IN_VMODE, IN_LOAD };
  enum : int { OUT_BITMAP = 0, OUT_LOADED, OUT_MISSING };
  // Files are read up to this many bytes; the rest is cut before parsing.
  static constexpr size_t kMaxFileBytes = 0x100000;

  void L2R_TriggerId(int stamp, int in) override;
  CPoolBitmap* R2L_GetBitmap(int stamp, int out) override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;

  // How a drawing of iw × ih lands in a bitmap of W × H (each at least 1) for the two
  // lower-cased mode texts.
  struct Fit {
    float sx = 1, sy = 1, tx = 0, ty = 0, strokeScale = 1;
    float width = 1, height = 1;
  };
  static Fit FitDrawing(float iw, float ih, float W, float H, const CString& h, const CString& v);
  const Fit& LastFit() const { return m_fit; }
  size_t TextLength() const { return m_text.size(); }

 private:
  void Load(int stamp);
  void Render(const CSvgImage& image, int stamp);

  std::vector<char> m_text;  // the file's bytes and a terminating zero; empty for none
  std::unique_ptr<CSvgImage> m_image;
  bool m_unreadable = false;  // the stored text gave no drawing: not parsed again
  CHeldBitmap m_bitmap;
  Fit m_fit;
};
