/*
 * Drives the plain Phidgets boards through the calls in m_api: interface kits generated from a
 * data list, a text LCD and an analog output board. A trigger arrives in L2R_TriggerId, which
 * hands the low input numbers to CInstPhidgets and turns the others into library calls on
 * m_device. The LCD keeps one piece of state, the screen-size code: it is set from a text such as
 * "2x20", and WriteText uses it to decide how text is split into rows. The size therefore has to
 * arrive before the text, which is the order ResendSettings keeps.
 */
#include "components/devices/phidgets/PhidgetsBoards.h"

#include <algorithm>
#include <new>

#include "base/TextHelpers.h"
#include "components/devices/PinReads.h"

using namespace qm::devices;

// Interface kits.

#define PHIDGETS_IFKIT(name, outputs, sensors, firstSensorOut, inputs, firstInputOut, ...)                  \
  namespace {                                                                                             \
  const CInstPhidgetsIfKit::Layout k##name##Layout{outputs, sensors, firstSensorOut, inputs, firstInputOut, \
                                                   {__VA_ARGS__}};                                        \
  }                                                                                                       \
  name::name(int typeId, CInstCustom* parent, const float* position)                                     \
      : CInstPhidgetsIfKit(typeId, parent, position, k##name##Layout) {}                                  \
  CInst* name::Create(int typeId, CInstCustom* parent, const float* position) {                          \
    return new (std::nothrow) name(typeId, parent, position);                                            \
  }
#include "components/devices/data/phidgets_ifkits.def"
#undef PHIDGETS_IFKIT

// Text LCD.

namespace {

// Screen-size codes by rows (1, 2, 4) and columns (8, 16, 20, 24, 40); 0 where none.
constexpr int kColumns[] = {8, 16, 20, 24, 40};
// Indexed by row class, then by the place of the width in kColumns: 4 rows of 20 is [2][2], code
// 8. Both lookups below have to treat a 0 cell as no match.
constexpr int kSizeCodes[3][5] = {{2, 4, 0, 0, 10}, {3, 5, 7, 9, 11}, {0, 6, 8, 0, 12}};

}  // namespace

CInstPhidgets8_8_8LCD::CInstPhidgets8_8_8LCD(int typeId, CInstCustom* parent, const float* position)
    : CInstPhidgets(typeId, parent, position) {}

CInst* CInstPhidgets8_8_8LCD::Create(int typeId, CInstCustom* parent, const float* position) {
  // The nothrow form gives null instead of an exception when memory runs out, so the caller has to
  // test the result.
  return new (std::nothrow) CInstPhidgets8_8_8LCD(typeId, parent, position);
}

void CInstPhidgets8_8_8LCD::CreateHandle() { m_api->lcdCreate(&m_device); }

// Takes one digit, an x and a width, in either case and with spaces around: " 4X16 " becomes
// "4x16", finds row index 2 and column index 1, and returns 6. A missing x, a two-digit row count
// or an unknown width gives -1, and so does a pair without a code, such as 1x20.
int CInstPhidgets8_8_8LCD::ParseScreenSize(CString text) {
  text.MakeLower();
  text.Trim(' ');
  if (text.Find('x') != 1) return -1;
  const int rows = std::atoi(text.Left(1));
  const int columns = std::atoi(text.Mid(2));
  const int row = rows == 1 ? 0 : rows == 2 ? 1 : rows == 4 ? 2 : -1;
  const int* column = std::find(std::begin(kColumns), std::end(kColumns), columns);
  if (row < 0 || column == std::end(kColumns)) return -1;
  const int code = kSizeCodes[row][column - kColumns];
  return code ? code : -1;
}

// Searches the table that ParseScreenSize reads, the other way round. The test for code 0 keeps
// the empty cells from matching; without it, 0 would come out as 4 rows of 24, the last empty
// cell.
void CInstPhidgets8_8_8LCD::GetScreenLayout(int code, int& rows, int& columns) {
  rows = 2;
  columns = 20;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 5; ++column)
      if (kSizeCodes[row][column] == code && code != 0) {
        rows = row == 0 ? 1 : row == 1 ? 2 : 4;
        columns = kColumns[column];
      }
}

void CInstPhidgets8_8_8LCD::WriteText(CString text, int position) {
  auto show = [this](int row, const CString& line) {
    CString copy = line;
    m_api->lcdSetDisplayString(m_device, row, const_cast<char*>(copy.GetString()));
  };
  // Returning here also keeps text[0] below from being read on an empty text.
  if (text.IsEmpty()) {
    show(0, "");
    show(1, "");
    return;
  }
  // From here on a single \n is the row break, and no \r of a pair reaches the display.
  text.Replace("\r\n", "\n");
  int rows = 0, columns = 0;
  GetScreenLayout(m_sizeCode, rows, columns);
  if (position != -1) {
    // A position outside the screen, negative ones included, writes nothing.
    if (position >= 0 && position < rows * columns) {
      // On a 2x20 screen, position 25 gives row 1 and column 25 - 20 = 5.
      const int row = position / columns;
      m_api->lcdSetDisplayCharacter(m_device, row, position - row * columns, (unsigned char)text[0]);
    }
    return;
  }
  std::vector<CString> lines((size_t)rows);
  const bool hasBreak = text.Find('\n') >= 0;
  if (rows == 1) {
    lines[0] = text;
  } else if (rows == 2) {
    if (hasBreak) {
      SplitAtFirst(text, "\n", lines[0], lines[1]);
    } else if (text.GetLength() <= columns) {
      lines[0] = text;
    } else {
      lines[0] = text.Left(columns);
      lines[1] = text.Mid(columns);
    }
  } else {
    lines[0] = text;
    // Each pass keeps one row's share and pushes the rest down. Without breaks on a 4x20 screen,
    // 50 characters become 20, 20 and 10, and the loop stops at the row that fits. With breaks the
    // width is not looked at.
    for (size_t row = 0; row + 1 < lines.size(); ++row) {
      if (hasBreak) {
        while (!lines[row].IsEmpty() && lines[row].Find('\n') >= 0)
          SplitAtFirst(lines[row], "\n", lines[row], lines[row + 1]);
      } else if (lines[row].GetLength() > columns) {
        lines[row + 1] = lines[row].Mid(columns);
        lines[row] = lines[row].Left(columns);
      } else {
        break;
      }
    }
  }
  for (int row = 0; row < rows; ++row) show(row, lines[(size_t)row]);
}

void CInstPhidgets8_8_8LCD::L2R_TriggerId(int stamp, int in) {
  if (!GetEngine() || !Library()) return;
  if (in < IN_TEXT) return CInstPhidgets::L2R_TriggerId(stamp, in);
  if (!m_attached) return;
  switch (in) {
    case IN_TEXT: {
      int position = ReadNumber(this, IN_POSITION, stamp);
      // A 0 can be a linked 0, meaning the first cell, or a pin without a link. Only the unlinked
      // pin becomes -1, which makes WriteText use the whole screen.
      if (position == 0 && !HasLink(this, IN_POSITION)) position = -1;
      WriteText(ReadText(this, IN_TEXT, stamp), position);
      break;
    }
    case IN_CURSOR: {
      // One number sets both cursor functions: 0 turns both off, 1 shows the cursor, 2 or more
      // also makes it blink.
      const int v = ReadNumber(this, IN_CURSOR, stamp);
      m_api->lcdSetCursorOn(m_device, v != 0);
      m_api->lcdSetCursorBlink(m_device, v > 1);
      break;
    }
    case IN_BACKLIGHT: m_api->lcdSetBacklight(m_device, ReadFlag(this, in, stamp)); break;
    case IN_CONTRAST:
      // The display's contrast runs the other way.
      m_api->lcdSetContrast(m_device, std::clamp(255 - (long long)ReadNumber(this, in, stamp), 0LL, 255LL));
      break;
    case IN_BRIGHTNESS: m_api->lcdSetBrightness(m_device, std::clamp(ReadNumber(this, in, stamp), 0, 255)); break;
    case IN_SCREEN: m_api->lcdSetScreen(m_device, ReadNumber(this, in, stamp)); break;
    case IN_SCREEN_SIZE: {
      const int code = ParseScreenSize(ReadText(this, in, stamp));
      // A text that names no size leaves both m_sizeCode and the display as they were, so the two
      // stay in step.
      if (code < 0) break;
      m_sizeCode = code;
      m_api->lcdSetScreenSize(m_device, code);
      break;
    }
    default: break;
  }
}

void CInstPhidgets8_8_8LCD::ResendSettings() {
  ResendInput(IN_SCREEN);
  ResendInput(IN_SCREEN_SIZE);
  CInstPhidgets::ResendSettings();
}

// Analog output.

CInstPhidgetsAnalog::CInstPhidgetsAnalog(int typeId, CInstCustom* parent, const float* position)
    : CInstPhidgets(typeId, parent, position) {}

CInst* CInstPhidgetsAnalog::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPhidgetsAnalog(typeId, parent, position);
}

void CInstPhidgetsAnalog::CreateHandle() { m_api->analogCreate(&m_device); }

void CInstPhidgetsAnalog::L2R_TriggerId(int stamp, int in) {
  if (!GetEngine()) return;
  if (in < 2) return CInstPhidgets::L2R_TriggerId(stamp, in);
  if (!m_attached || in > 9) return;
  // Inputs pair up per channel: enable on the even index, voltage on the odd one.
  if (in % 2 == 0) {
    // Input 6 gives channel 6 / 2 - 1 = 2, and input 7 gives (7 - 1) / 2 - 1 = 2 as well. Inputs
    // past 9 were dropped above, which keeps the channel within 0 to 3.
    m_api->analogSetEnabled(m_device, in / 2 - 1, ReadFlag(this, in, stamp));
  } else {
    const float volts = std::clamp(ReadFloat(this, in, stamp), -kMaxVolts, kMaxVolts);
    m_api->analogSetVoltage(m_device, (in - 1) / 2 - 1, volts);
  }
}
