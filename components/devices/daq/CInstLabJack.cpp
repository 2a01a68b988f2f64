/*
 * Runs a LabJack U3 as a schematic component: triggers open the device and send it line settings,
 * timer settings, resets, DAC voltages and digital levels, while a periodic tick polls it and
 * fires the outputs whose values differ from the last ones kept. Two small text formats are parsed
 * here, one for lines and one for timers, and both end by re-typing pins from the state held in
 * m_device. Opening comes first, since the other triggers are dropped until m_opened is set. Input
 * numbers shift by four on the high-voltage model, so lines and inputs have to be converted into
 * each other.
 */
#include "components/devices/daq/CInstLabJack.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "base/TextHelpers.h"
#include "components/devices/PinReads.h"
#include "components/devices/bases/LibraryChecks.h"
#include "components/devices/daq/DaqText.h"
#include "drawing/DrawText.h"
#include "engine/gui/SchematicStyle.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/gdiplus.h"
#include "window/GuiFonts.h"

using namespace qm::devices;

namespace {

constexpr int kLines = CLabJackU3::kLines;
constexpr int kLineFont = 11, kLineNumberStyle = 146;

struct NamedCode {
  const char* prefix;
  int code;
};
// Timer modes by prefix; FIRMCOUNTERDEBOUNCE before FIRMCOUNTER so the longer name wins.
constexpr NamedCode kTimerModes[] = {
    {"PWM16", 0},         {"PWM8", 1},         {"RISINGEDGES32", 2}, {"FALLINGEDGES32", 3}, {"DUTYCYCLE", 4},
    {"FIRMCOUNTERDEBOUNCE", 6}, {"FIRMCOUNTER", 5}, {"FREQOUT", 7},   {"QUAD", 8},           {"TIMERSTOP", 9},
    {"SYSTIMERLOW", 10},  {"SYSTIMERHIGH", 11}, {"RISINGEDGES16", 12}, {"FALLINGEDGES16", 13}};
// Clock bases by prefix: without and with a divisor ("48" before "4", "12" before "1").
struct ClockBase {
  const char* prefix;
  int plain, divided;
};
constexpr ClockBase kClockBases[] = {{"48", 22, 26}, {"4", 20, 24}, {"12", 21, 25}, {"1", 20, 23}};

// The first matching prefix wins and any text after it is ignored. An unknown name gives 0, the
// same code as PWM16.
int TimerMode(const CString& item) {
  for (const NamedCode& m : kTimerModes)
    if (StartsWith(item, m.prefix)) return m.code;
  return 0;
}

}  // namespace

CInst* CInstLabJack::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstLabJack(typeId, parent, position);
}
CInst* CInstLabJackLV::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstLabJackLV(typeId, parent, position);
}

CInstLabJackBase::CInstLabJackBase(int typeId, CInstCustom* parent, const float* position, bool highVoltage)
    : CInstIOComponentTickerBase(typeId, parent, position), m_device(highVoltage) {}

CInstLabJackBase::~CInstLabJackBase() { m_device.Close(); }

int CInstLabJackBase::GetDllDependencies() { return DLL_LABJACK; }

// The open trigger reports itself as unlinked even when a link is attached to it.
bool CInstLabJackBase::IsInputLinked(int in) { return in != IN_OPEN && HasLink(this, in); }

void CInstLabJackBase::Initialise() {
  CInstIOComponentTickerBase::Initialise();
  for (int out = 0; out < GetOutputCount(); ++out) Fire(this, out);
}

// Clearing m_opened together with the close keeps the flag and the device in step, so a later tick
// sees no change of connection to announce.
void CInstLabJackBase::Detach(CInst* context) {
  CInstIOComponentTickerBase::Detach(context);
  m_device.Close();
  m_opened = false;
}

int CInstLabJackBase::LineInput(int line) const {
  if (line < FirstConfigurableLine() || line >= kLines) return -1;
  return IN_FIRST_LINE + line - FirstConfigurableLine();
}

// Works out as 26 on the high-voltage model (11 + 20 - 4 - 1) and 30 on the low-voltage one.
int CInstLabJackBase::LastLineInput() const { return IN_FIRST_LINE + kLines - FirstConfigurableLine() - 1; }

void CInstLabJackBase::SetPinTypes(int line, int inputType, int outputType) {
  if (CConnectorIn* in = GetInput(LineInput(line))) in->SetType(inputType);
  if (CConnectorOut* out = GetOutput(LineOutput(line))) out->SetType(outputType);
}

// Does nothing unless the module on display is the one holding this component. A whole redraw
// passes no instance, otherwise just this one is invalidated.
void CInstLabJackBase::RequestRedraw(bool whole) {
  if (!m_engine || m_engine->GetCurrentModule() != m_parent) return;
  m_engine->InvalidateInst(whole ? nullptr : this, nullptr, whole ? 1 : 0);
}

void CInstLabJackBase::L2R_TriggerId(int stamp, int in) {
  if (in == IN_OPEN) {
    // A trigger while the device is connected is ignored, so an open device is not reopened under
    // running outputs.
    if (m_device.IsConnected() || !IsLabJackAvailable(true, true)) return;
    m_device.Close();
    if (!m_device.Open(ReadText(this, IN_DEVICE_ID, stamp))) return;
    // Must be set before the loop below, because the nested triggers return early while it is
    // false.
    m_opened = true;
    // The device starts from its defaults: hand it the DAC and output values it should hold.
    for (int i = IN_DAC0; i <= LastLineInput(); ++i) L2R_TriggerId(NextStamp(), i);
    Fire(this, OUT_OPENED);
    return;
  }
  // Settings sent before a successful open are dropped, not queued; the DAC and digital values are
  // read again from their pins on opening, the line and timer texts are not.
  if (!m_opened) return;
  switch (in) {
    case IN_APPLY_LINES: ConfigureLines(ReadText(this, IN_LINES, stamp)); break;
    case IN_APPLY_TIMERS:
      ConfigureTimersFromText(ReadNumber(this, IN_COUNTERS, stamp), ReadText(this, IN_TIMERS, stamp),
                              ReadNumber(this, IN_OFFSET, stamp));
      break;
    case IN_RESET: {
      const int n = ReadNumber(this, IN_RESET, stamp);
      // Values 1 to 4 raise exactly one of the four flags; with any other number all four are
      // false.
      m_device.RequestResets(n == 1, n == 2, n == 3, n == 4);
      break;
    }
    case IN_DAC0:
    case IN_DAC1: {
      CConnectorIn* pin = GetInput(in);
      m_device.WriteDac(in - IN_DAC0, pin ? pin->R2L_GetFloat(stamp) : 0.0f);
      break;
    }
    default:
      if (in > IN_DAC1 && in <= LastLineInput() && GetInput(in)->GetType() == PIN_ACTIVE)
        m_device.WriteDigital(in - IN_FIRST_LINE + FirstConfigurableLine(), ReadFlag(this, in, stamp));
      break;
  }
}

// Works on copies of the current masks, so lines the text does not name keep their setting. For
// example "DO5,AI3-SP" clears bit 5 in both masks, sets bit 3 in both and puts 32 in negative[3].
void CInstLabJackBase::ConfigureLines(const CString& text) {
  uint32_t analog = m_device.GetAnalogMask(), input = m_device.GetInputMask();
  std::array<uint16_t, kLines> negative = m_device.GetNegativeChannels();
  std::vector<CString> items;
  SplitString(text, items, ",", false, false);
  // With no items, the lines go back to the default analogue mask with every line an input; the
  // negative channels are kept.
  if (items.empty()) {
    analog = m_device.GetDefaultAnalogMask();
    input = CLabJackU3::kAllLines;
  }
  for (const CString& item : items) {
    if (item.GetLength() < 2) continue;
    if (item[0] == 'D') {
      const int n = LeadingInt(item.Mid(2));
      if (n < 0 || n >= kLines) continue;
      analog &= ~(1u << n);
      if (item[1] == 'I')
        input |= 1u << n;
      else
        input &= ~(1u << n);
      continue;
    }
    const int dash = item.Find('-');
    int n;
    if (dash < 0) {
      n = LeadingInt(item.Mid(2));
      if (n > 15) continue;
    } else {
      // The number lies between the two-letter prefix and the dash: in "AI3-SP" the dash is at 3,
      // so one character is taken. The lower bound of 0 covers a dash that comes before position
      // 2.
      n = std::min(LeadingInt(item.Mid(2, std::max(0, dash - 2))), 15);
      const CString channel = item.Mid(dash + 1);
      if (n >= 0) {
        if (channel == "SP")
          negative[(size_t)n] = 32;
        else if (channel == "SE")
          negative[(size_t)n] = 31;
        else if (channel == "VR")
          negative[(size_t)n] = 30;
        else if (!channel.IsEmpty())
          negative[(size_t)n] = (uint16_t)LeadingInt(channel);
      }
    }
    if (n < 0) continue;
    // An analogue line is marked as an input too, since the pin typing below asks IsInput before
    // it looks at IsAnalog.
    analog |= 1u << n;
    input |= 1u << n;
  }
  if (analog == m_device.GetAnalogMask() && input == m_device.GetInputMask()) return;
  m_device.SetLineMasks(analog, input, negative);
  // Runs after the masks are stored because it asks the device for each line's state. Timer and
  // counter lines are left alone; their pin types come from ConfigureTimersFromText.
  for (int n = FirstConfigurableLine(); n < kLines; ++n) {
    if (m_device.IsTimerCounterLine(n)) continue;
    if (m_device.IsInput(n))
      SetPinTypes(n, m_device.IsAnalog(n) ? PIN_IDLE_FLOAT : PIN_IDLE, m_device.IsAnalog(n) ? PIN_FLOAT : PIN_ACTIVE);
    else
      SetPinTypes(n, PIN_ACTIVE, PIN_IDLE);
  }
  RequestRedraw(true);
}

// The text is a timer count, a clock, then a mode and a value per timer. "2,48/10,PWM8,100,QUAD,0"
// gives two timers, clock base 26 with divisor 10, modes 1 and 8, and values 100 and 0.
void CInstLabJackBase::ConfigureTimersFromText(int counters, const CString& text, int offset) {
  counters = std::clamp(counters, 0, 2);
  offset = std::clamp(offset, 4, 8);
  int timers = 0, clockBase = 20, divisor = 0, modes[2] = {0, 0}, values[2] = {0, 0};
  bool divisorGiven = false;
  std::vector<CString> items;
  SplitString(text, items, ",", false, false);
  if (!items.empty()) {
    // The count is then lowered until the items suffice: two timers need 6 items and one needs 4,
    // so "2" followed by just three items yields one timer. This keeps the indexing below within
    // the list.
    timers = std::clamp(LeadingInt(items[0]), 0, 2);
    while (timers > 0 && (int)items.size() < 2 * timers + 2) --timers;
  }
  if (timers >= 1) {
    const CString& clock = items[1];
    const int slash = clock.Find('/');
    if (slash >= 1) {
      divisorGiven = true;
      divisor = std::min(LeadingInt(clock.Mid(slash + 1)), 255);
    }
    for (const ClockBase& c : kClockBases)
      if (StartsWith(clock, c.prefix)) {
        clockBase = divisorGiven ? c.divided : c.plain;
        break;
      }
    // Timer 0 reads items 2 and 3, timer 1 items 4 and 5.
    for (int i = 0; i < timers; ++i) {
      modes[i] = TimerMode(items[(size_t)(2 * i + 2)]);
      values[i] = LeadingInt(items[(size_t)(2 * i + 3)]);
    }
  }
  // On the U3 a divided timer clock uses up one of the two counters.
  if (divisorGiven) counters = std::min(counters, 1);
  // Has to come before the loop, which asks the device which lines the timers and counters now
  // occupy.
  m_device.ConfigureTimers(timers, counters, offset, clockBase, divisor, modes, values, divisorGiven);
  const int last = m_device.IsHighVoltage() ? 11 : kLines - 1;
  for (int n = FirstConfigurableLine(); n <= last; ++n) {
    const bool tc = m_device.IsTimerCounterLine(n);
    if (m_device.IsInput(n) && m_device.IsAnalog(n))
      SetPinTypes(n, PIN_IDLE_FLOAT, tc ? PIN_INT : PIN_FLOAT);
    else if (m_device.IsInput(n))
      SetPinTypes(n, PIN_IDLE, tc ? PIN_INT : PIN_ACTIVE);
    else if (tc)
      SetPinTypes(n, PIN_IDLE, PIN_INT);
    else
      SetPinTypes(n, PIN_ACTIVE, PIN_IDLE);
  }
  UpdateLineLabels();
  RequestRedraw(false);
}

void CInstLabJackBase::OnTick() {
  // Picks up a connection that changed outside the open trigger and announces it once. The check
  // stands before the early return so that a loss is reported too.
  if (m_device.IsConnected() != m_opened) {
    m_opened = m_device.IsConnected();
    Fire(this, OUT_OPENED);
  }
  if (!m_device.IsConnected()) return;
  m_device.Read();
  if (m_device.GetTemperature() != m_lastTemperature) {
    m_lastTemperature = m_device.GetTemperature();
    Fire(this, OUT_TEMPERATURE);
  }
  for (int n = 0; n < kLines; ++n) {
    const uint8_t digital = m_device.GetDigital(n) ? 1 : 0;
    const float analog = m_device.GetAnalog(n);
    const int k = m_device.TimerCounterOf(n);
    bool changed = false;
    // One difference is recorded per line and tick, so a line fires at most once. A difference
    // passed over here keeps its old copy and is still found on a later tick.
    if (digital != m_lastDigital[(size_t)n]) {
      m_lastDigital[(size_t)n] = digital;
      changed = true;
    } else if (analog != m_lastAnalog[(size_t)n]) {
      m_lastAnalog[(size_t)n] = analog;
      changed = true;
    } else if (k >= 0 && m_device.GetTimerCounter(k) != m_lastTimerCounter[(size_t)k]) {
      m_lastTimerCounter[(size_t)k] = m_device.GetTimerCounter(k);
      changed = true;
    }
    if (changed) Fire(this, LineOutput(n));
  }
}

// The four analogue-only lines of the high-voltage model read as false here, whatever the device
// holds for them.
bool CInstLabJackBase::R2L_GetBoolean(int, int out) {
  if (out == OUT_OPENED) return m_opened;
  const int line = out - OUT_FIRST_LINE;
  if (line < FirstConfigurableLine() || line >= kLines) return false;
  return m_device.GetDigital(line);
}

float CInstLabJackBase::R2L_GetFloat(int, int out) {
  if (out == OUT_TEMPERATURE) return m_device.GetTemperature();
  const int line = out - OUT_FIRST_LINE;
  return line >= 0 && line < kLines ? m_device.GetAnalog(line) : 0.0f;
}

int CInstLabJackBase::R2L_GetInt(int, int out) {
  const int k = m_device.TimerCounterOf(out - OUT_FIRST_LINE);
  return k >= 0 ? m_device.GetTimerCounter(k) : 0;
}

void CInstLabJackBase::UpdateLineLabels() {
  // Timer and counter lines are named by their timer or counter; the others keep
  // their descriptor names (a label this component gave is taken back).
  for (int n = FirstConfigurableLine(); n < kLines; ++n) {
    CConnectorOut* out = GetOutput(LineOutput(n));
    if (!out) continue;
    const int k = m_device.TimerCounterOf(n);
    if (k >= 0) {
      CString label;
      // Indexes 0 and 1 are timers, 2 and 3 counters, so 3 becomes "CTR1".
      label.Format(k < 2 ? "TIM%d" : "CTR%d", k < 2 ? k : k - 2);
      out->SetLabel(label);
    } else if (StartsWith(out->GetLabel(), "TIM") || StartsWith(out->GetLabel(), "CTR")) {
      out->SetLabel(CString());
    }
  }
}

// Refreshes the labels first, so they are right even if the line setup changed while another
// module was on display.
void CInstLabJackBase::DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) {
  UpdateLineLabels();
  CInstIOComponentTickerBase::DrawAt(g, position, zoom, clip, flags);
}

void CInstLabJackBase::DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) {
  CInstIOComponentTickerBase::DrawBody(g, position, zoom, clip, flags);
  if (!g || zoom <= 0) return;
  const std::unique_ptr<Gdiplus::Font> font(GetGuiFont(kLineFont, 1.1f * zoom));
  Gdiplus::Graphics graphics(g);
  const DWORD colour = GetSchematicStyle(kLineNumberStyle).colour;
  for (int n = 0; n < kLines; ++n) {
    CConnectorOut* out = GetOutput(LineOutput(n));
    if (!out) continue;
    const CPointF pin = out->GetPosition();
    // Pin positions share the component's coordinates, so subtracting its own corner leaves the
    // offset to add to the drawing position.
    const float x = position.x + pin.x - (float)GetX(), y = position.y + pin.y - (float)GetY();
    CString number;
    number.Format("%d", n);
    // Beside the line's output row, inside the body.
    const Gdiplus::RectF rect{(x - 3.0f) * zoom, (y - 0.8f) * zoom, 2.5f * zoom, 1.6f * zoom};
    DrawTextInRect(&graphics, rect, number, font.get(), colour, 2, 1, false);
  }
}
