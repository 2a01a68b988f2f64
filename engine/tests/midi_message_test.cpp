// The MIDI message value: its length rule, the text forms and value semantics.
#include <gtest/gtest.h>

#include <vector>

#include "engine/CMidiMessage.h"

namespace {

using Bytes = std::vector<BYTE>;

// An empty message gives an empty vector without its byte pointer being used.
Bytes BytesOf(const CMidiMessage& m) { return m.IsEmpty() ? Bytes() : Bytes(m.GetBytes(), m.GetBytes() + m.GetLength()); }

// Leaves out the third argument of FromBytes, so the bytes are copied and the length rule applies.
CMidiMessage Of(const Bytes& b) { return CMidiMessage::FromBytes(b.data(), (uint32_t)b.size()); }

// The first byte decides the length: missing data bytes are filled with zero, extra ones are
// dropped, and an undefined status or a leading data byte gives an empty message. FF is a meta
// event only when enough bytes follow; alone or as FF 2F it is a one-byte reset.
TEST(MidiMessageValue, LengthRuleByFirstByte) {
  struct Row {
    const char* name;
    Bytes given;
    Bytes expected;
  } rows[] = {
      {"lone note-on takes three bytes, data zero", {0x90}, {0x90, 0, 0}},
      {"program change", {0xC5, 0x0A, 0x63}, {0xC5, 0x0A}},
      {"F4 undefined", {0xF4, 1, 2}, {}},
      {"F5 undefined", {0xF5}, {}},
      {"F9 undefined", {0xF9}, {}},
      {"FD undefined", {0xFD}, {}},
      {"lone FF is a reset", {0xFF}, {0xFF}},
      {"FF 2F is a reset", {0xFF, 0x2F}, {0xFF}},
      {"end of track meta", {0xFF, 0x2F, 0x00}, {0xFF, 0x2F, 0x00}},
      {"text meta", {0xFF, 0x03, 0x05, 'H', 'e', 'l', 'l', 'o'}, {0xFF, 0x03, 0x05, 'H', 'e', 'l', 'l', 'o'}},
      {"sysex cut at its end", {0xF0, 0x7E, 0xF7, 0xF7}, {0xF0, 0x7E, 0xF7}},
      {"open sysex keeps what was given", {0xF0, 1, 2}, {0xF0, 1, 2}},
      {"song position", {0xF2, 1}, {0xF2, 1, 0}},
      {"clock", {0xF8, 1, 2}, {0xF8}},
      {"data byte first", {0x40, 1, 2}, {}},
      {"nothing given", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(BytesOf(Of(row.given)), row.expected);
  }
  // The third byte, 5, is the text length, and the five characters after it are the text.
  EXPECT_EQ(Of({0xFF, 0x03, 0x05, 'H', 'e', 'l', 'l', 'o'}).GetMetaText(), CString("Hello"));
  EXPECT_EQ(Of({0xFF, 0x2F, 0x00}).GetMetaText(), CString());
  EXPECT_EQ(Of({0xFF}).Describe(), CString("SysReset"));
  EXPECT_EQ(Of({0xFF, 0x2F}).Describe(), CString("SysReset"));
}

TEST(MidiMessageValue, ShortAndPackedForms) {
  EXPECT_EQ(BytesOf(CMidiMessage::FromShortMessage(0x90, 60, 100)), (Bytes{0x90, 0x3C, 0x64}));
  // A short message that starts with F0 keeps all four packed bytes, including the zero on top,
  // and no F7 is added.
  EXPECT_EQ(BytesOf(CMidiMessage::FromShortMessage(0xF0, 1, 2)), (Bytes{0xF0, 1, 2, 0}));
  EXPECT_TRUE(CMidiMessage::FromShortMessage(0xF0, 1, 2).IsSysex());
  EXPECT_TRUE(CMidiMessage::FromShortMessage(0x7F, 1, 1).IsEmpty());
  EXPECT_EQ(CMidiMessage::FromShortMessage(0x7F, 1, 1).GetStatus(), 0);
  // The status is in the lowest byte, so 0x00643C90 unpacks to 90, 3C, 64.
  EXPECT_EQ(BytesOf(CMidiMessage::FromPackedDword(0x00643C90u)), (Bytes{0x90, 0x3C, 0x64}));
  EXPECT_TRUE(CMidiMessage::FromPackedDword(0).IsEmpty());
  // The 0x90 and 0x40 inside a sysex are payload, so they must not be read as a channel or as data
  // values.
  CMidiMessage sysex = Of({0xF0, 0x90, 0x40, 0xF7});
  EXPECT_EQ(sysex.GetChannel(), 0);
  EXPECT_EQ(sysex.GetData1(), 0);
  EXPECT_EQ(sysex.GetData2(), 0);
  EXPECT_EQ(Of({0xF8}).GetData1(), 0);
}

// Channels are shown from 1, so status 0x81 is channel 2. The bend joins two 7-bit halves, low one
// first: 0x40 * 128 + 0 = 8192.
TEST(MidiMessageValue, Descriptions) {
  struct Row {
    Bytes bytes;
    const char* expected;
  } rows[] = {
      {{0x90, 0x3C, 0x64}, "NoteOn(C-5) Ch=1,Note=60,Vel=100"},
      {{0x81, 0x3D, 0x00}, "NoteOff(C#5) Ch=2,Note=61,Vel=0"},
      {{0xA0, 0x45, 0x10}, "ATouch(A-5) Ch=1,Note=69,Prs=16"},
      {{0xC5, 0x0A}, "ProgChg Ch=6,Prg=10"},
      {{0xD0, 0x05}, "CPress Ch=1,Prs=5"},
      {{0xE0, 0x00, 0x40}, "PBend Ch=1,Bend=8192"},
      {{0xB0, 0x07, 0x64}, "CC Ch=1, Ctrl=7,Val=100"},
      {{0xF0, 0x01, 0xF7}, "SysEx"},
      {{0xF8}, "Clock"},
      {{0xFE}, "ASense"},
      {{}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(Of(row.bytes).Describe(), CString(row.expected));
  }
  // The octave is the note divided by 12: 60 gives 5 and 127 gives 10 with remainder 7, a G. The
  // dash gives way to a sharp sign or to a two-digit octave.
  struct Note {
    int note;
    const char* name;
  } notes[] = {{0, "C-0"}, {60, "C-5"}, {61, "C#5"}, {69, "A-5"}, {127, "G10"}};
  for (const Note& n : notes) EXPECT_EQ(MidiNoteName((BYTE)n.note), CString(n.name));
}

// Text is read in pairs, and a lone last digit is dropped: 903C6 gives 90 3C, which the length
// rule fills up with 00. Bytes that do not start with a status are wrapped in F0 and F7, and a
// sysex without an end gets its F7.
TEST(MidiMessageValue, HexText) {
  struct Row {
    const char* text;
    Bytes expected;
  } rows[] = {
      {"903C64", {0x90, 0x3C, 0x64}},
      {"7E7F0901", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
      {"F0431000", {0xF0, 0x43, 0x10, 0x00, 0xF7}},
      {"903C6480", {0x90, 0x3C, 0x64}},
      {"F07EF7F7", {0xF0, 0x7E, 0xF7}},
      {"903C6", {0x90, 0x3C, 0x00}},
      {"", {}},
      {"9", {}},
      // A pair without digits keeps the previous value; the first one reads as 0.
      {"zz3C", {0xF0, 0x00, 0x3C, 0xF7}},
      {"90zz", {0x90, 0x90, 0x00}},
      {" 9", {0xF0, 0x09, 0xF7}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(BytesOf(CMidiMessage::FromHexText(row.text)), row.expected);
  }
  CMidiMessage m = Of({0xF0, 0x7E, 0xF7});
  EXPECT_EQ(m.ToHexText(" ", "0x"), CString("0xF0 0x7E 0xF7"));
  EXPECT_EQ(m.ToHexText("", ""), CString("F07EF7"));
  EXPECT_EQ(CMidiMessage().ToHexText(" ", "0x"), CString());
}

// The three values cover a short message, a 300-byte one and an empty one, so copying is checked
// for each size as well as for no bytes at all.
TEST(MidiMessageValue, CopiesAdoptionAndSelfAssignmentKeepTheBytes) {
  Bytes longSysex(300, 0x11);
  longSysex.front() = 0xF0;
  longSysex.back() = 0xF7;
  for (const Bytes& b : {Bytes{0x90, 1, 2}, longSysex, Bytes{}}) {
    CMidiMessage original = Of(b);
    CMidiMessage copy(original);
    EXPECT_EQ(BytesOf(copy), b);
    // The target already holds a message, so assignment has to replace old content.
    CMidiMessage assigned = Of({0xC0, 1});
    assigned = original;
    EXPECT_EQ(BytesOf(assigned), b);
    CMidiMessage& self = assigned;
    assigned = self;
    EXPECT_EQ(BytesOf(assigned), b);
    CMidiMessage moved(std::move(copy));
    EXPECT_EQ(BytesOf(moved), b);
  }
  // An adopted block keeps its bytes as they are, without the length rule.
  BYTE* block = new BYTE[1000];
  for (int i = 0; i < 1000; ++i) block[i] = (BYTE)(i & 0x7F);
  // The message takes over the block, so the test does not delete it. The block starts with data
  // byte 0, which the length rule would turn into an empty message.
  CMidiMessage middle = CMidiMessage::FromBytes(block, 1000, false);
  EXPECT_EQ(middle.GetLength(), 1000u);
  EXPECT_EQ(middle.GetBytes()[999], (BYTE)(999 & 0x7F));
  BYTE* small = new BYTE[2]{0x01, 0x02};
  EXPECT_EQ(BytesOf(CMidiMessage::FromBytes(small, 2, false)), (Bytes{0x01, 0x02}));
}

}  // namespace
