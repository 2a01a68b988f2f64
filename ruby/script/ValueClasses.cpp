// The value classes of scripts: Midi (one MIDI message), PlaybackInfo (the host's
// transport values as one engine sees them) and Frame (a counted array of float
// samples, the form in which blocks of audio reach scripts). Midi and Frame marshal
// through _dump and _load.
//
// Native methods here may raise (the interpreter's own conversions, the Frame size
// limit): every raise happens before the method holds a C++ object that would need
// destruction, so the interpreter's jump leaks nothing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/ConnectorCodes.h"
#include "engine/CInst.h"
#include "engine/CMidiMessage.h"
#include "engine/root/CPlaybackValues.h"
#include "engine/root/CSynth.h"
#include "ruby/CRubyThread.h"
#include "ruby/runtime/CScriptValue.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyCalls.h"
#include "ruby/runtime/RubyFrame.h"
#include "ruby/runtime/RubyValue.h"
#include "ruby/script/NativeMethods.h"
#include "ruby/script/ScriptClasses.h"

namespace qm::ruby {
namespace {

// Frames of this many samples or more are refused: their bytes would not fit the
// allocator's reach, or the size's arithmetic would overflow.
constexpr long kFrameSizeLimit = 1L << 30;

// Zero until RegisterValueClasses fills it; RefuseFrameSize and NewSamples raise with it.
VALUE g_argumentError = 0;

// The record of a data object of the class (or a subclass); null for anything else.
void* RecordOfClass(VALUE object, ERubyClass which) {
  // Null here means that the class is not registered yet, so no object can match. The data type is
  // tested before the record pointer is read, and the class test is what makes the static casts in
  // MidiOf, PlaybackOf and FrameOf valid: another extension's data object would hold a different
  // record.
  const VALUE klass = CRubyThread::Instance().GetClass(which);
  if (!klass || RubyType(object) != RT_DATA || Rb().rb_obj_is_kind_of(object, klass) != kQtrue) return nullptr;
  return RubyDataPointer(object);
}

// Ruby's true and false are special values of their own, so a C++ bool can't be returned as it is.
VALUE Bool(bool b) { return b ? kQtrue : kQfalse; }

// ---- Midi ----

void FreeMidi(void* record) { delete static_cast<CMidiMessage*>(record); }

// The object owns its record and FreeMidi deletes it at collection. The mark function is null
// because the message holds no Ruby values that the collector would have to follow.
VALUE AllocateMidi(VALUE klass) { return Rb().rb_data_object_wrap(klass, new CMidiMessage, nullptr, &FreeMidi); }

CMidiMessage* MidiOf(VALUE self) { return static_cast<CMidiMessage*>(RecordOfClass(self, RUBY_CLASS_MIDI)); }

struct SMidiName {
  const char* name;
  int status;
};
// The rows come from including the list with MIDI_NAME defined to produce one initializer each; a
// new name goes into that list, in lower case, since StatusOfName lowers the text before it
// compares.
constexpr SMidiName kMidiNames[] = {
#define MIDI_NAME(name, status) {name, status},
#include "ruby/data/midi_names.def"
#undef MIDI_NAME
};

// The status of a message name, -1 for text that is no name.
int StatusOfName(VALUE value) {
  CString name = RubyValueToString(value);
  name.MakeLower();
  for (const SMidiName& row : kMidiNames)
    if (name == row.name) return row.status;
  // A status is never negative here, so the caller can tell "no name" apart and read the text as
  // hexadecimal instead.
  return -1;
}

// Keeps the low eight bits instead of refusing large numbers: 300 becomes 44 and -1 becomes 255. A
// value that is no number raises in rb_num2long.
int Byte(VALUE v) { return (int)(Rb().rb_num2long(v) & 0xFF); }

// The emptiness test comes first so that byte 0 is read only when there is one. Statuses from 0xF0
// up are system messages and carry no channel.
bool IsChannelMessage(const CMidiMessage& m) { return !m.IsEmpty() && m.GetByte(0) < 0xF0; }

// The message with one byte changed and its length kept.
CMidiMessage WithByte(const CMidiMessage& m, uint32_t index, int value) {
  BYTE* bytes = new BYTE[m.GetLength()];
  std::memcpy(bytes, m.GetBytes(), m.GetLength());
  // The index is not checked here. Each caller has made sure that it lies below the length, which
  // also rules out an empty message.
  bytes[index] = (BYTE)value;
  return CMidiMessage::FromBytes(bytes, m.GetLength(), false);
}

// Accepts separate arguments or a single array with the same elements. The first element decides
// the form: a number or known name is a status, any other text is hexadecimal bytes and the
// remaining elements are ignored. With no elements the message stays as allocated.
VALUE MidiInitialize(int argc, VALUE* argv, VALUE self) {
  CMidiMessage* m = MidiOf(self);
  if (!m || argc == 0) return self;
  VALUE list = RubyType(argv[0]) == RT_ARRAY ? argv[0] : 0;
  const long n = list ? ArrayLength(list) : argc;
  if (n == 0) return self;
  // One accessor serves both call forms, so the code below need not know whether the elements came
  // from an array or from argv.
  auto at = [&](long i) { return list ? Rb().rb_ary_entry(list, i) : argv[i]; };
  const VALUE first = at(0);
  int status;
  if (IsInteger(first) || first == kQnil) {
    status = Byte(first);  // nil raises TypeError here
  } else {
    status = StatusOfName(first);
    if (status < 0) {
      *m = CMidiMessage::FromHexText(RubyValueToString(first));
      return self;
    }
  }
  // Every element converts before anything is built, so a raise leaves no storage.
  for (long i = 1; i < n; ++i) Byte(at(i));
  // Channel messages take two or three elements as status, data1, data2, with the channel inside
  // the status; missing data bytes get defaults.
  if (status >= 0x80 && status < 0xF0) {
    int data1 = n >= 2 ? Byte(at(1)) : 0;
    // A note on without a velocity gets 127, because a velocity of 0 would mean a note off to
    // receivers. Other statuses default to 0.
    int data2 = n >= 3 ? Byte(at(2)) : ((status & 0xF0) == 0x90 ? 127 : 0);
    // With four elements the second is the channel and replaces the low half of the status: 0x90,
    // 3, 60, 100 gives status 0x92 with data 60 and 100. Channel 0 counts as 1, and 17 wraps round
    // to 1.
    if (n >= 4) {
      int channel = Byte(at(1));
      if (channel == 0) channel = 1;
      status = (status & 0xF0) + ((channel - 1) & 0x0F);
      data1 = Byte(at(2));
      data2 = Byte(at(3));
    }
    *m = CMidiMessage::FromShortMessage(status, data1, data2);
    return self;
  }
  std::string bytes;
  // System messages above 0xF0 are stored byte for byte as given, with no terminator added.
  if (status > 0xF0) {
    bytes.push_back((char)status);
    for (long i = 1; i < n; ++i) bytes.push_back((char)Byte(at(i)));
  } else {
    // What remains is system exclusive data, framed here if the script left the frame out: 0x7E,
    // 0x01 becomes F0 7E 01 F7. If the first element is already 0xF0 the loop starts at 1, so that
    // byte is not doubled.
    bytes.push_back((char)0xF0);
    for (long i = status == 0xF0 ? 1 : 0; i < n; ++i) bytes.push_back((char)Byte(at(i)));
    // The cast matters: where char is signed, the stored 0xF7 would compare as a negative number
    // and a second terminator would be added.
    if ((BYTE)bytes.back() != 0xF7) bytes.push_back((char)0xF7);
  }
  *m = CMidiMessage::FromBytes(reinterpret_cast<const BYTE*>(bytes.data()), (uint32_t)bytes.size());
  return self;
}

VALUE MidiInitializeCopy(VALUE self, VALUE other) {
  const CMidiMessage* from = MidiOf(other);
  // Called by dup and clone. rb_raise does not return, so the code below can rely on a source
  // record.
  if (!from) Rb().rb_raise(*Rb().rb_eTypeError, "initialize_copy should take same class object");
  if (CMidiMessage* m = MidiOf(self); m && m != from) *m = *from;
  return self;
}

VALUE MidiStatus(VALUE self) {
  const CMidiMessage* m = MidiOf(self);
  return FixnumFrom(m ? m->GetStatus() : 0);
}

// Channels are 1 to 16 for scripts and 0 to 15 in the byte: 0x93 gives 4. System messages answer 0
// and an empty message answers 1.
VALUE MidiChannel(VALUE self) {
  const CMidiMessage* m = MidiOf(self);
  if (!m || m->IsEmpty()) return FixnumFrom(1);
  return FixnumFrom(m->GetByte(0) >= 0xF0 ? 0 : (m->GetByte(0) & 0x0F) + 1);
}

VALUE MidiData1(VALUE self) {
  const CMidiMessage* m = MidiOf(self);
  return FixnumFrom(m ? m->GetByte(1) : 0);
}

VALUE MidiData2(VALUE self) {
  const CMidiMessage* m = MidiOf(self);
  return FixnumFrom(m ? m->GetByte(2) : 0);
}

// 0xF7 counts as well as 0xF0, so messages that begin with either are treated as system exclusive
// by the readers below.
bool IsSysexStatus(const CMidiMessage& m) { return m.GetStatus() == 0xF0 || m.GetStatus() == 0xF7; }

VALUE MidiSysex(VALUE self) {
  const CMidiMessage* m = MidiOf(self);
  return StringToRubyValue(m && IsSysexStatus(*m) ? m->ToHexText("", "") : CString());
}

VALUE MidiBytes(VALUE self) {
  const CMidiMessage* m = MidiOf(self);
  // The length is reported for system exclusive messages only; a three-byte note answers 0.
  return Rb().rb_int2inum(m && IsSysexStatus(*m) ? (intptr_t)m->GetLength() : 0);
}

VALUE MidiSetStatus(VALUE self, VALUE v) {
  CMidiMessage* m = MidiOf(self);
  const int b = RubyValueToInt(v) & 0xFF;
  // System exclusive statuses are ignored, as is setting a status on an empty message: the object
  // stays unchanged.
  if (!m || m->IsEmpty() || b == 0xF0 || b == 0xF7) return self;
  // A system message has no channel to keep, so it is replaced by a short message with zero data.
  // A channel message keeps its channel and data: 0x83 set to 0xB0 becomes 0xB3.
  if (m->GetByte(0) >= 0xF0)
    *m = CMidiMessage::FromShortMessage(b, 0, 0);
  else
    *m = WithByte(*m, 0, b >= 0xF0 ? b : (b & 0xF0) + (m->GetByte(0) & 0x0F));
  return self;
}

VALUE MidiSetChannel(VALUE self, VALUE c) {
  CMidiMessage* m = MidiOf(self);
  int channel = RubyValueToInt(c);
  if (!m || !IsChannelMessage(*m)) return self;
  // Values below 1 are raised to 1, while larger ones wrap through the mask: 16 stores 15, 17
  // stores 0. Messages without a channel were left alone above.
  if (channel < 1) channel = 1;
  *m = WithByte(*m, 0, (m->GetByte(0) & 0xF0) + ((channel - 1) & 0x0F));
  return self;
}

VALUE SetDataByte(VALUE self, VALUE v, uint32_t index) {
  CMidiMessage* m = MidiOf(self);
  const int b = RubyValueToInt(v) & 0xFF;
  // A message too short to have this byte is not lengthened; the assignment has no effect.
  if (m && m->GetLength() > index) *m = WithByte(*m, index, b);
  return self;
}

VALUE MidiSetData1(VALUE self, VALUE v) { return SetDataByte(self, v, 1); }
VALUE MidiSetData2(VALUE self, VALUE v) { return SetDataByte(self, v, 2); }

VALUE MidiSetSysex(VALUE self, VALUE text) {
  // Replaces the whole message, whatever kind it was before.
  if (CMidiMessage* m = MidiOf(self)) *m = CMidiMessage::FromHexText(RubyValueToString(text));
  return self;
}

VALUE MidiGet(VALUE self, VALUE index) {
  const CMidiMessage* m = MidiOf(self);
  const int i = RubyValueToInt(index);
  // Unlike a Ruby array, an index outside the message gives 0 and not nil, and negative indexes do
  // not count from the end.
  return FixnumFrom(m && i >= 0 && (uint32_t)i < m->GetLength() ? m->GetByte((uint32_t)i) : 0);
}

VALUE MidiSet(VALUE self, VALUE index, VALUE v) {
  CMidiMessage* m = MidiOf(self);
  const int i = RubyValueToInt(index);
  const int b = RubyValueToInt(v) & 0xFF;
  // Writes inside the current length only; an assignment never extends the message.
  if (m && i >= 0 && (uint32_t)i < m->GetLength()) *m = WithByte(*m, (uint32_t)i, b);
  return v;
}

// The shape depends on the message: hexadecimal text and length for system exclusive and for 0xFF
// with further bytes, an empty array for other system messages, and otherwise status, channel,
// data1, data2. That last order is the one the four-element form of initialize reads.
VALUE MidiToArray(VALUE self) {
  const CMidiMessage* m = MidiOf(self);
  VALUE array = Rb().rb_ary_new();
  if (!m) return array;
  const int status = m->GetStatus();
  // A lone 0xFF byte fails the length test and falls through to the empty array below.
  if (IsSysexStatus(*m) || (status == 0xFF && m->GetLength() > 1)) {
    Rb().rb_ary_push(array, StringToRubyValue(m->ToHexText("", "")));
    Rb().rb_ary_push(array, Rb().rb_int2inum((intptr_t)m->GetLength()));
    return array;
  }
  if (!m->IsEmpty() && m->GetByte(0) >= 0xF0) return array;
  Rb().rb_ary_push(array, FixnumFrom(status));
  Rb().rb_ary_push(array, MidiChannel(self));
  Rb().rb_ary_push(array, FixnumFrom(m->GetByte(1)));
  Rb().rb_ary_push(array, FixnumFrom(m->GetByte(2)));
  return array;
}

VALUE MidiToBytes(VALUE self) {
  const CMidiMessage* m = MidiOf(self);
  VALUE array = Rb().rb_ary_new();
  if (m)
    for (uint32_t i = 0; i < m->GetLength(); ++i) Rb().rb_ary_push(array, FixnumFrom(m->GetByte(i)));
  return array;
}

// The unnamed argument is the depth limit that Marshal passes to _dump; a message has nothing
// nested, so it is not needed.
VALUE MidiDump(VALUE self, VALUE) {
  const CMidiMessage* m = MidiOf(self);
  return StringToRubyValue(m ? m->ToHexText("", "") : CString());
}

// "status:channel:data1:data2:" in decimal, or hexadecimal bytes; any other text
// with a colon gives an empty message.
CMidiMessage MidiFromText(const std::string& text) {
  if (text.find(':') == std::string::npos) return CMidiMessage::FromHexText(CString(text.c_str()));
  long fields[4];
  size_t at = 0;
  // Each pass reads the digits up to the next colon, so the fourth field needs its closing colon
  // too. "144:1:60:100:" is accepted, "144:1:60:100" is not.
  for (long& field : fields) {
    const size_t colon = text.find(':', at);
    if (colon == std::string::npos) return CMidiMessage();
    const std::string digits = text.substr(at, colon - at);
    char* end = nullptr;
    field = std::strtol(digits.c_str(), &end, 10);
    // strtol stops at the first character it can't use, so a remainder such as the x in "12x"
    // rejects the whole text, as does an empty field.
    if (digits.empty() || *end) return CMidiMessage();
    at = colon + 1;
  }
  // Text after the fourth colon makes the message empty as well.
  if (at != text.size()) return CMidiMessage();
  long channel = fields[1] < 1 ? 1 : fields[1];
  // Below 0xF0 the separate channel field wins over the one inside the status: "147:2:60:100:" has
  // status 0x93 but yields 0x91. System statuses are taken whole.
  const int status = fields[0] >= 0xF0 ? (int)fields[0] : (int)((fields[0] & 0xF0) + ((channel - 1) & 0x0F));
  return CMidiMessage::FromShortMessage(status, (int)fields[2], (int)fields[3]);
}

VALUE MidiLoad(VALUE, VALUE text) {
  return NewRubyMidi(MidiFromText(RubyValueToString(text).str()));
}

void RegisterMidi() {
  const VALUE klass = Rb().rb_define_class("Midi", *Rb().rb_cObject);
  // RecordOfClass and NewRubyMidi look the class up here. Until it is set, MidiOf finds no record
  // and NewRubyMidi returns nil.
  CRubyThread::Instance().SetClass(RUBY_CLASS_MIDI, klass);
  Rb().rb_define_alloc_func(klass, &AllocateMidi);
  // The number is the Ruby argument count and must match the C++ signature. With -1 the function
  // receives argc, argv and self, which is how initialize takes a variable list.
  const SNativeMethod methods[] = {
      {"initialize", NativeMethod(&MidiInitialize), -1}, {"initialize_copy", NativeMethod(&MidiInitializeCopy), 1},
      {"status", NativeMethod(&MidiStatus), 0},          {"channel", NativeMethod(&MidiChannel), 0},
      {"data1", NativeMethod(&MidiData1), 0},            {"data2", NativeMethod(&MidiData2), 0},
      {"sysex", NativeMethod(&MidiSysex), 0},            {"bytes", NativeMethod(&MidiBytes), 0},
      {"status=", NativeMethod(&MidiSetStatus), 1},      {"channel=", NativeMethod(&MidiSetChannel), 1},
      {"data1=", NativeMethod(&MidiSetData1), 1},        {"data2=", NativeMethod(&MidiSetData2), 1},
      {"sysex=", NativeMethod(&MidiSetSysex), 1},        {"[]", NativeMethod(&MidiGet), 1},
      {"[]=", NativeMethod(&MidiSet), 2},                {"to_array", NativeMethod(&MidiToArray), 0},
      {"to_bytes", NativeMethod(&MidiToBytes), 0},       {"_dump", NativeMethod(&MidiDump), 1},
  };
  DefineNativeMethods(klass, methods);
  Rb().rb_define_method(Rb().rb_singleton_class(klass), "_load", NativeMethod(&MidiLoad), 1);
  // Lets MIDI values that come from the engine turn into Midi objects; a value without a message
  // becomes nil.
  SetScriptObjectWrapper(CT_MIDI, [](const CScriptValue& value) -> VALUE {
    return value.Midi() ? NewRubyMidi(*value.Midi()) : kQnil;
  });
}

// ---- PlaybackInfo ----

struct SPlayback {
  // The order is relied on twice: RefreshPlayback fills entry i from kPlaybackTempo + i, and
  // PlaybackValue<i> returns entry i.
  double values[5] = {120.0, 0.0, 0.0, 4.0, 4.0};  // tempo, ppqPos, barStartPos, signatureNum, signatureDen
  uint8_t flags[2] = {0, 0};                       // isOffline, isPlaying
};

void FreePlayback(void* record) { delete static_cast<SPlayback*>(record); }

SPlayback* PlaybackOf(VALUE self) { return static_cast<SPlayback*>(RecordOfClass(self, RUBY_CLASS_PLAYBACKINFO)); }

// The values of the engine whose request is running; true when any field changed.
bool RefreshPlayback(SPlayback& record) {
  CInst* current = CRubyThread::Instance().GetCurrent();
  CSynth* engine = current ? current->GetEngine() : nullptr;
  const CPlaybackValues* host = engine ? engine->GetPlaybackValues() : nullptr;
  // Starts from the defaults, so without a running request, an engine or host values the record
  // goes back to 120 and 4/4 and does not keep stale values.
  SPlayback fresh;
  if (host) {
    for (int i = 0; i < 5; ++i) fresh.values[i] = host->GetValue(kPlaybackTempo + i);
    fresh.flags[0] = host->GetFlag(kPlaybackOffline);
    fresh.flags[1] = host->GetFlag(kPlaybackPlaying);
  }
  // Compared before the record is overwritten, and exactly, without a tolerance: the smallest
  // tempo change counts.
  bool changed = fresh.flags[0] != record.flags[0] || fresh.flags[1] != record.flags[1];
  for (int i = 0; i < 5; ++i) changed = changed || fresh.values[i] != record.values[i];
  record = fresh;
  return changed;
}

VALUE AllocatePlayback(VALUE klass) {
  auto* record = new SPlayback;
  // A new object is a snapshot of the moment it was created; it changes only when the script calls
  // update.
  RefreshPlayback(*record);
  return Rb().rb_data_object_wrap(klass, record, nullptr, &FreePlayback);
}

// Fields 0 to 4 index the values and 5 and 6 the flags, shifted down by 5. The choice is made at
// compile time, so neither array is indexed out of its range.
template <int kField>
VALUE PlaybackValue(VALUE self) {
  const SPlayback* p = PlaybackOf(self);
  if constexpr (kField < 5)
    return Rb().rb_float_new(p ? p->values[kField] : SPlayback{}.values[kField]);
  else
    return Bool(p && p->flags[kField - 5]);
}

VALUE PlaybackUpdate(VALUE self) {
  SPlayback* p = PlaybackOf(self);
  // Scripts get true only when the refresh changed a field, so they can skip work otherwise.
  return Bool(p && RefreshPlayback(*p));
}

void RegisterPlaybackInfo() {
  const VALUE klass = Rb().rb_define_class("PlaybackInfo", *Rb().rb_cObject);
  CRubyThread::Instance().SetClass(RUBY_CLASS_PLAYBACKINFO, klass);
  Rb().rb_define_alloc_func(klass, &AllocatePlayback);
  const SNativeMethod methods[] = {
      {"tempo", NativeMethod(&PlaybackValue<0>), 0},        {"ppqPos", NativeMethod(&PlaybackValue<1>), 0},
      {"barStartPos", NativeMethod(&PlaybackValue<2>), 0},  {"signatureNum", NativeMethod(&PlaybackValue<3>), 0},
      {"signatureDen", NativeMethod(&PlaybackValue<4>), 0}, {"isOffline", NativeMethod(&PlaybackValue<5>), 0},
      {"isPlaying", NativeMethod(&PlaybackValue<6>), 0},    {"update", NativeMethod(&PlaybackUpdate), 0},
  };
  DefineNativeMethods(klass, methods);
}

// ---- Frame ----

VALUE AllocateFrame(VALUE klass) { return Rb().rb_data_object_wrap(klass, new SRubyFrame, nullptr, &FreeRubyFrame); }

SRubyFrame* FrameOf(VALUE self) { return static_cast<SRubyFrame*>(RecordOfClass(self, RUBY_CLASS_FRAME)); }

void RefuseFrameSize(long n) {
  // Accepts 0 to 2^30 - 1, which also fits the record's 32-bit size. Otherwise it raises and does
  // not return.
  if (n < 0 || n >= kFrameSizeLimit) Rb().rb_raise(g_argumentError, "frame size %ld out of range", n);
}

// New zeroed room for n samples (none for n of 0 or below); a size the allocator
// refuses raises, and the caller's record stays as it was.
float* NewSamples(long n) {
  if (n <= 0) return nullptr;
  // The nothrow form gives null, which becomes a Ruby error; a C++ exception must not travel
  // through the interpreter's frames. The empty parentheses zero the samples.
  float* samples = new (std::nothrow) float[(size_t)n]();
  if (!samples) Rb().rb_raise(g_argumentError, "frame of %ld samples cannot be allocated", n);
  return samples;
}

// The record holds n zeroed samples.
void ResetFrame(SRubyFrame& frame, long n) {
  // Allocated before the old samples are deleted: if this raises, the frame still holds its former
  // samples and size.
  float* samples = NewSamples(n);
  delete[] frame.samples;
  frame.samples = samples;
  frame.size = (int32_t)n;
}

VALUE FrameInitialize(VALUE self, VALUE arg) {
  SRubyFrame* frame = FrameOf(self);
  if (!frame) return self;
  if (IsInteger(arg)) {
    const long n = Rb().rb_num2long(arg);
    // A negative count is not an error here: it returns before the range check could raise, and
    // the frame keeps what it had.
    if (n < 0) return self;
    RefuseFrameSize(n);
    ResetFrame(*frame, n);
  } else if (RubyType(arg) == RT_ARRAY) {
    const long n = ArrayLength(arg);
    RefuseFrameSize(n);
    ResetFrame(*frame, n);
    // The samples belong to the record already: a conversion that raises leaves
    // them zero from there on.
    for (long i = 0; i < n; ++i) frame->samples[i] = RubyValueToFloat(Rb().rb_ary_entry(arg, i));
  } else {
    // Any other argument, nil and floats included, gives an empty frame.
    ResetFrame(*frame, 0);
  }
  return self;
}

VALUE FrameInitializeCopy(VALUE self, VALUE other) {
  const SRubyFrame* from = FrameOf(other);
  if (!from) Rb().rb_raise(*Rb().rb_eTypeError, "initialize_copy should take same class object");
  SRubyFrame* frame = FrameOf(self);
  // Copying a frame onto itself has to stop here, since ResetFrame would delete the samples about
  // to be copied.
  if (!frame || frame == from) return self;
  ResetFrame(*frame, from->size);
  if (from->size > 0) std::memcpy(frame->samples, from->samples, sizeof(float) * (size_t)from->size);
  return self;
}

VALUE FrameSize(VALUE self) {
  const SRubyFrame* frame = FrameOf(self);
  return Rb().rb_int2inum(frame ? frame->size : 0);
}

VALUE FrameResize(VALUE self, VALUE size) {
  const long n = Rb().rb_num2long(size);
  SRubyFrame* frame = FrameOf(self);
  if (!frame || n == frame->size) return self;
  if (n >= kFrameSizeLimit) RefuseFrameSize(n);
  float* old = frame->samples;
  // The number of samples that survive: growing from 4 to 6 keeps 4 and leaves two zeros at the
  // end, shrinking from 6 to 4 keeps the first 4.
  const long kept = std::max(0L, std::min<long>(frame->size, n));
  // If this raises, the assignment never happens and the frame keeps its old samples. They are
  // deleted only after the copy below has read them.
  frame->samples = NewSamples(n);
  if (kept > 0) std::memcpy(frame->samples, old, sizeof(float) * (size_t)kept);
  delete[] old;
  frame->size = (int32_t)n;
  return self;
}

VALUE FrameGet(VALUE self, VALUE index) {
  const long i = Rb().rb_num2long(index);
  const SRubyFrame* frame = FrameOf(self);
  // Outside the frame the answer is nil, as with a Ruby array, but negative indexes do not count
  // from the end.
  if (!frame || i < 0 || i >= frame->size) return kQnil;
  return Rb().rb_float_new(frame->samples[i]);
}

VALUE FrameSet(VALUE self, VALUE index, VALUE v) {
  const long i = Rb().rb_num2long(index);
  // Both arguments are converted before the frame is touched, so a conversion that raises changes
  // nothing. An index outside the frame is ignored.
  const float x = RubyValueToFloat(v);
  SRubyFrame* frame = FrameOf(self);
  if (frame && i >= 0 && i < frame->size) frame->samples[i] = x;
  return kQnil;
}

VALUE FrameToArray(VALUE self) {
  const SRubyFrame* frame = FrameOf(self);
  VALUE array = Rb().rb_ary_new();
  if (frame)
    for (int32_t i = 0; i < frame->size; ++i) Rb().rb_ary_push(array, Rb().rb_float_new(frame->samples[i]));
  return array;
}

VALUE FrameFillSine(VALUE self) {
  SRubyFrame* frame = FrameOf(self);
  if (!frame || frame->size <= 0) return self;
  // One full sine period spread over the frame, without repeating the starting point at the end: 4
  // samples come out as about 0, 1, 0, -1.
  const float step = 6.2831855f / (float)frame->size;
  float x = 0;
  for (int32_t i = 0; i < frame->size; ++i) {
    frame->samples[i] = (float)std::sin((double)x);
    x += step;
  }
  return self;
}

// Writes the count and then each sample behind a colon: 0.5 and -1 give "2:0.500000:-1.000000".
// Six decimals are kept, so a loaded frame can differ slightly from the dumped one.
VALUE FrameDump(VALUE self, VALUE) {
  const SRubyFrame* frame = FrameOf(self);
  const int32_t size = frame ? frame->size : 0;
  std::string text = std::to_string(size);
  // Large enough for the widest float in this format: colon, sign, 39 digits, point and six
  // decimals make 48 characters.
  char field[64];
  for (int32_t i = 0; i < size; ++i) {
    std::snprintf(field, sizeof field, ":%f", (double)frame->samples[i]);
    text += field;
  }
  return NewRubyString(text.data(), text.size());
}

// Reads the leading count; strtol stops at the first colon. The string is local to this function
// so that it is already destroyed when FrameLoad raises over the size.
long FrameSizeOfText(VALUE text) {
  const std::string bytes = RubyValueToString(text).str();
  return std::strtol(bytes.c_str(), nullptr, 10);
}

VALUE FrameLoad(VALUE klass, VALUE text) {
  const long n = FrameSizeOfText(text);
  RefuseFrameSize(n);
  // The object owns the record from here on, so if ResetFrame raises, the collector frees it.
  // Using the receiver's class lets a subclass load as itself.
  const VALUE object = AllocateFrame(klass);
  SRubyFrame* frame = static_cast<SRubyFrame*>(RubyDataPointer(object));
  ResetFrame(*frame, n);
  // Converted a second time on purpose: the string may exist only once the size check and the
  // allocation, which can raise, are behind.
  const std::string bytes = RubyValueToString(text).str();
  size_t at = bytes.find(':');
  // The count rules over the samples found: "3:0.5:1" loads 0.5, 1 and 0, and samples beyond the
  // count are ignored.
  for (long i = 0; i < n && at != std::string::npos; ++i) {
    frame->samples[i] = std::strtof(bytes.c_str() + at + 1, nullptr);
    at = bytes.find(':', at + 1);
  }
  return object;
}

void RegisterFrame() {
  const VALUE klass = Rb().rb_define_class("Frame", *Rb().rb_cObject);
  // FrameOf depends on this entry; without it every method would treat its receiver as having no
  // record.
  CRubyThread::Instance().SetClass(RUBY_CLASS_FRAME, klass);
  Rb().rb_define_alloc_func(klass, &AllocateFrame);
  const SNativeMethod methods[] = {
      {"initialize", NativeMethod(&FrameInitialize), 1}, {"initialize_copy", NativeMethod(&FrameInitializeCopy), 1},
      {"size", NativeMethod(&FrameSize), 0},             {"resize", NativeMethod(&FrameResize), 1},
      {"[]", NativeMethod(&FrameGet), 1},                {"[]=", NativeMethod(&FrameSet), 2},
      {"to_array", NativeMethod(&FrameToArray), 0},      {"fill_sine", NativeMethod(&FrameFillSine), 0},
      {"_dump", NativeMethod(&FrameDump), 1},
  };
  DefineNativeMethods(klass, methods);
  Rb().rb_define_method(Rb().rb_singleton_class(klass), "_load", NativeMethod(&FrameLoad), 1);
}

}  // namespace

void RegisterValueClasses() {
  int state = 0;
  // Runs before the classes exist, so no frame can raise with an unset error class. Should the
  // lookup fail, the pending exception is cleared, or it would linger in the interpreter, and
  // TypeError stands in.
  g_argumentError = RubyEvalString("ArgumentError", &state);
  if (state) {
    Rb().rb_set_errinfo(kQnil);
    g_argumentError = *Rb().rb_eTypeError;
  }
  RegisterMidi();
  RegisterPlaybackInfo();
  RegisterFrame();
}

// Null for anything but a Midi object. The pointer leads into the object's own record, so it is
// good only while that object is alive.
const CMidiMessage* RubyMidiMessage(VALUE value) { return MidiOf(value); }

VALUE NewRubyMidi(const CMidiMessage& message) {
  const VALUE klass = CRubyThread::Instance().GetClass(RUBY_CLASS_MIDI);
  if (!klass) return kQnil;
  // Wraps a copy of the message directly, without running the script-visible initialize; the new
  // object owns the copy.
  return Rb().rb_data_object_wrap(klass, new CMidiMessage(message), nullptr, &FreeMidi);
}

}  // namespace qm::ruby
