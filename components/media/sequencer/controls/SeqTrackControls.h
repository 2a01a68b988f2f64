// The track header of the sequencer view: CGOSeqTrackControls and its knob, LED and
// meter variants, the title (CGOSeqTrackTitle) with the type icon, the mute, solo and
// record buttons (CGOSeqTrackMuteBtn, CGOSeqTrackSoloBtn, CGOSeqTrackRecordBtn) and the
// name, and the value displays (CGOSeqTrackKnob, CGOSeqTrackLed, CGOSeqTrackMeter).
// Each lays itself out in a rectangle, draws in the user-interface theme's sequencer
// colours and answers hit tests; the view that hosts them feeds the values and turns
// button clicks into track changes. Used on the user-interface thread only.
#pragma once
#include <memory>

#include "catalogue/GraphicsObj.h"
#include "catalogue/PrimitiveGraphics.h"

class CGOIconConnector;
class CSeqTrack;

enum SeqTrackControlIds : int {
  GO_SEQ_TRACK_CONTROLS = 3600,
  GO_SEQ_TRACK_TITLE = 3601,
  GO_SEQ_TRACK_NAME = 3602,
  GO_SEQ_TRACK_TYPE_ICON = 3603,
  GO_SEQ_TRACK_MUTE = 3604,
  GO_SEQ_TRACK_SOLO = 3605,
  GO_SEQ_TRACK_RECORD = 3606,
  GO_SEQ_TRACK_METER = 3607,
  GO_SEQ_TRACK_KNOB = 3608,
  GO_SEQ_TRACK_LED = 3609,
};

// The level of an amplitude on the meter's scale, 0 at -60 dB, 1 at +6 dB.
float SeqMeterLevel(float amplitude);

class CGOSeqTrackTypeIcon : public CGraphicsObj {
 public:
  explicit CGOSeqTrackTypeIcon(CSeqTrack* track);
  ~CGOSeqTrackTypeIcon() override;
  int GetTypeId() const override { return GO_SEQ_TRACK_TYPE_ICON; }
  bool SetRect(const CRectF& rect) override;
  void Draw(GpGraphics* graphics, float scale, const CPointF& offset) override;
  // Null until the first draw, and for a kind without a connector type.
  CGOIconConnector* GetIcon() const { return m_icon.get(); }

 private:
  CSeqTrack* m_track;
  std::unique_ptr<CGOIconConnector> m_icon;
  bool m_made = false;
};

// The three buttons differ in their colours, letter and flag.
class CGOSeqTrackButton : public CGOButton {
 public:
  // colourBase: the first of the button's nine theme entries, by name prefix.
  CGOSeqTrackButton(CSeqTrack* track, int typeId, const char* colourPrefix, const char* letter);
  int GetTypeId() const override { return m_typeId; }
  bool IsChecked() const override;
  void Draw(GpGraphics* graphics, float scale, const CPointF& offset) override;
  // The background, border and text colours this button draws in now.
  void GetColours(uint32_t colours[3]) const;

 protected:
  virtual bool ReadFlag() const = 0;
  CSeqTrack* m_track;

 private:
  int m_typeId;
  const char* m_prefix;
  const char* m_letter;
};

class CGOSeqTrackMuteBtn : public CGOSeqTrackButton {
 public:
  explicit CGOSeqTrackMuteBtn(CSeqTrack* track);

 protected:
  bool ReadFlag() const override;
};

class CGOSeqTrackSoloBtn : public CGOSeqTrackButton {
 public:
  explicit CGOSeqTrackSoloBtn(CSeqTrack* track);

 protected:
  bool ReadFlag() const override;
};

class CGOSeqTrackRecordBtn : public CGOSeqTrackButton {
 public:
  explicit CGOSeqTrackRecordBtn(CSeqTrack* track);

 protected:
  bool ReadFlag() const override;
};

class CGOSeqTrackTitle : public CGraphicsObj {
 public:
  explicit CGOSeqTrackTitle(CSeqTrack* track);
  int GetTypeId() const override { return GO_SEQ_TRACK_TITLE; }
  bool SetRect(const CRectF& rect) override;
  void Draw(GpGraphics* graphics, float scale, const CPointF& offset) override;
  // The mute, solo or record button under the point; never the icon or the name.
  CGraphicsObj* HitTest(const CPointF& point) override;

  CGOSeqTrackTypeIcon& GetTypeIcon() { return m_icon; }
  CGOSeqTrackMuteBtn& GetMuteButton() { return m_mute; }
  CGOSeqTrackSoloBtn& GetSoloButton() { return m_solo; }
  CGOSeqTrackRecordBtn& GetRecordButton() { return m_record; }
  CGOSingleLineText& GetNameText() { return m_name; }

 private:
  CSeqTrack* m_track;
  CGOSeqTrackTypeIcon m_icon;
  CGOSeqTrackMuteBtn m_mute;
  CGOSeqTrackSoloBtn m_solo;
  CGOSeqTrackRecordBtn m_record;
  CGOSingleLineText m_name;
};

class CGOSeqTrackValue : public CGraphicsObj {
 public:
  explicit CGOSeqTrackValue(CSeqTrack* track) : CGraphicsObj(true), m_track(track) {}
  // Whether the value changed.
  virtual bool SetValue(float value);
  virtual float GetValue() const { return m_value; }

 protected:
  // The rectangle in pixels: (x + offset) x scale, size x scale.
  CRectF Mapped(float scale, const CPointF& offset) const;
  CSeqTrack* m_track;
  float m_value = 0.0f;
};

class CGOSeqTrackKnob : public CGOSeqTrackValue {
 public:
  using CGOSeqTrackValue::CGOSeqTrackValue;
  int GetTypeId() const override { return GO_SEQ_TRACK_KNOB; }
  void Draw(GpGraphics* graphics, float scale, const CPointF& offset) override;
  // The value arc's sweep in degrees (0 to 270).
  float GetSweep() const;
};

class CGOSeqTrackLed : public CGOSeqTrackValue {
 public:
  using CGOSeqTrackValue::CGOSeqTrackValue;
  int GetTypeId() const override { return GO_SEQ_TRACK_LED; }
  void Draw(GpGraphics* graphics, float scale, const CPointF& offset) override;
  // The inner disc's colour; 0 when none is drawn.
  uint32_t GetInnerColour() const;
};

class CGOSeqTrackMeter : public CGOSeqTrackValue {
 public:
  CGOSeqTrackMeter(CSeqTrack* track, bool logarithmic) : CGOSeqTrackValue(track), m_logarithmic(logarithmic) {}
  int GetTypeId() const override { return GO_SEQ_TRACK_METER; }
  // Draws at its own rectangle: the meter ignores scale and offset.
  void Draw(GpGraphics* graphics, float scale, const CPointF& offset) override;
  // The bar's height in units; 0 for no bar.
  float GetBarHeight() const;
  // The full-scale (0 dB) line's y.
  float GetFullScaleY() const;
  bool IsLogarithmic() const { return m_logarithmic; }

 private:
  bool m_logarithmic;
};

class CGOSeqTrackControls : public CGraphicsObj {
 public:
  explicit CGOSeqTrackControls(CSeqTrack* track);
  int GetTypeId() const override { return GO_SEQ_TRACK_CONTROLS; }
  void Draw(GpGraphics* graphics, float scale, const CPointF& offset) override;
  CGraphicsObj* HitTest(const CPointF& point) override;
  // The knob, LED or meter; none in the base.
  virtual CGOSeqTrackValue* GetValueControl() { return nullptr; }
  CGOSeqTrackTitle& GetTitle() { return m_title; }
  CSeqTrack* GetTrack() const { return m_track; }

 protected:
  // Lays the value control and the title out; whether either rectangle changed.
  bool Place(const CRectF& rect, const CRectF& value, float titleHeight, float titleTop);
  // The knob's and the LED's layout.
  bool PlaceSquare(const CRectF& rect);
  CSeqTrack* m_track;
  CGOSeqTrackTitle m_title;
};

class CGOSeqTrackControlsWithKnob : public CGOSeqTrackControls {
 public:
  explicit CGOSeqTrackControlsWithKnob(CSeqTrack* track) : CGOSeqTrackControls(track), m_knob(track) {}
  bool SetRect(const CRectF& rect) override;
  CGOSeqTrackValue* GetValueControl() override { return &m_knob; }

 private:
  CGOSeqTrackKnob m_knob;
};

class CGOSeqTrackControlsWithLed : public CGOSeqTrackControls {
 public:
  explicit CGOSeqTrackControlsWithLed(CSeqTrack* track) : CGOSeqTrackControls(track), m_led(track) {}
  bool SetRect(const CRectF& rect) override;
  CGOSeqTrackValue* GetValueControl() override { return &m_led; }

 private:
  CGOSeqTrackLed m_led;
};

class CGOSeqTrackControlsWithMeter : public CGOSeqTrackControls {
 public:
  CGOSeqTrackControlsWithMeter(CSeqTrack* track, bool logarithmic)
      : CGOSeqTrackControls(track), m_meter(track, logarithmic) {}
  bool SetRect(const CRectF& rect) override;
  CGOSeqTrackValue* GetValueControl() override { return &m_meter; }

 private:
  CGOSeqTrackMeter m_meter;
};

// The header for a track's kind: automation a knob, MIDI an LED, audio a logarithmic
// meter.
std::unique_ptr<CGOSeqTrackControls> MakeSeqTrackControls(CSeqTrack* track);
