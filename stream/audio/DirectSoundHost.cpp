/*
 * Runs one sound stream over circular device buffers and feeds it from the engine that owns it. A
 * table of outputs and captures supplies the device numbers; OpenStream sizes and opens the rings,
 * StartStream gives them their first blocks and starts a timer, and CloseStream lets the sound run
 * out before freeing anything. On a tick, whole blocks go from the capture ring through the client
 * callback to the output ring. The callback passes them to the engine if the engine mutex is free
 * and otherwise delivers silence. The process-wide state sits behind Host(), and atomics carry
 * what the service and the other threads both touch.
 */
#include "stream/audio/DirectSoundHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/root/CSynth.h"
#include "platform/log.h"
#include "platform/msgbox.h"

struct DsStreamRecord {
  // The stream.
  uint32_t framesPerBuffer = 256;
  // Blocks in the ring. OpenDevices raises it to its minimum, so 0 asks for the smallest ring
  // allowed.
  int numberOfBuffers = 0;
  double rate = 0;
  // Indices into the device table; -1 leaves that direction out.
  int inputDevice = -1, outputDevice = -1;
  int inputChannels = 0, outputChannels = 0;
  int flags = 0;
  DsStreamCallback callback = nullptr;
  // Read by the user-interface side (stream information) while the service runs.
  std::atomic<int64_t> frameCounter{0};
  // The steps of stopping: stopSoon asks for it, active falls once the sound has run out, and
  // timerDone tells the closing thread that ticks do no more work. insideService keeps a second
  // tick out of a service still under way.
  std::atomic<bool> active{false}, stopSoon{false}, timerDone{false}, insideService{false};
  std::vector<int16_t> clientInput, clientOutput;
  // The devices.
  bool hasDevices = false;
  // Owned by the stream; a null pointer means that direction is not open, and the service tests
  // just that.
  std::unique_ptr<qm::IDsRing> output, capture;
  uint32_t ringBytes = 0, captureBytes = 0;
  uint32_t bytesPerFrame = 0;
  // The byte in the output ring where the next block goes. DirectSoundGetStreamInfo reads it from
  // outside the service, hence the atomic.
  std::atomic<uint32_t> writeOffset{0};
  uint32_t readOffset = 0;
  int64_t framesWritten = 0, framesPlayed = 0;
  // The last cursor and time seen, and the ticks one trip round the ring takes. QueryOutputSpace
  // needs them to notice whole trips made between two calls.
  int64_t lastPlayCursor = 0, lastPlayTime = 0, ticksPerRing = 0;
  bool outputRunning = false;
  std::atomic<int> underflows{0};
  // One block, used for capture and output alike: the callback receives the same memory as its
  // input and its output.
  std::vector<uint8_t> native;
  uint32_t bytesPerBuffer = 0;
  int64_t framesPerRing = 0;
  int timerPeriodMs = 0;
  bool timerStarted = false;
};

namespace {

struct DsHostState {
  qm::IDsBackend* backend = nullptr;
  // True only for a backend made by Backend(); one that was handed in is never deleted here.
  bool ownsBackend = false;
  std::vector<CDirectSound::Device> table;
  int useCount = 0;
  std::atomic<bool> open{false};
  DsStreamRecord* stream = nullptr;
  // Above zero the callback delivers silence. It is a count, so suspends can nest.
  std::atomic<int> suspendCount{0};
  // The engine that supplies and receives the sound; null gives silence.
  std::atomic<CSynth*> owner{nullptr};
  std::atomic<int> busyBlocks{0};
};

DsHostState& Host() {
  static DsHostState state;
  return state;
}

// Makes the ALSA backend on first need, unless SetDirectSoundBackend has put another in place
// before.
qm::IDsBackend* Backend() {
  DsHostState& h = Host();
  if (!h.backend) {
    h.backend = qm::CreateAlsaDsBackend();
    h.ownsBackend = true;
  }
  return h.backend;
}

void ErrorBox(const char* text) { AfxMessageBox(text, MB_OK | MB_ICONERROR); }

// Outputs come first and captures after them, and the place in this table is the device number
// used everywhere else. With two outputs, capture 0 is device 2 and keeps 0 as its backendIndex.
// Rebuilding drops the old entries, so pointers from GetDevice do not outlive it.
int BuildTable() {
  DsHostState& h = Host();
  h.table.clear();
  qm::IDsBackend* backend = Backend();
  const std::vector<qm::DsDeviceInfo> outputs = backend->ListOutputs();
  const std::vector<qm::DsDeviceInfo> captures = backend->ListCaptures();
  for (size_t i = 0; i < outputs.size(); ++i) {
    CDirectSound::Device d;
    d.name = CString(outputs[i].name.c_str());
    // A device without an id is the system's default; the default lookups search for exactly that.
    d.hasId = !outputs[i].isDefault;
    d.isOutput = true;
    d.backendIndex = (int)i;
    // Outputs are offered with two channels at most: 6 becomes 2, 1 stays 1, and 0 keeps the
    // device off the output list.
    d.maxOutputs = outputs[i].outputChannels >= 2 ? 2 : outputs[i].outputChannels > 0 ? 1 : 0;
    h.table.push_back(d);
  }
  for (size_t i = 0; i < captures.size(); ++i) {
    CDirectSound::Device d;
    d.name = CString(captures[i].name.c_str());
    d.hasId = !captures[i].isDefault;
    d.backendIndex = (int)i;
    d.maxInputs = captures[i].inputChannels;
    h.table.push_back(d);
  }
  return 0;
}

// The count and lookup take a use of their own when they find the table empty.
void EnsureTable() {
  DsHostState& h = Host();
  if (!h.table.empty()) return;
  if (h.useCount++ <= 0) BuildTable();
}

// Bytes for one sample of a format code, or 0 for an unknown code, which OpenStream refuses.
int SampleSize(int format) {
  switch (format) {
    case 32: case 64: return 1;
    case 2: return 2;
    case 16: return 3;
    case 1: case 4: case 8: return 4;
    default: return 0;
  }
}

// Reads across the ring's end in two parts. With a ring of 100 bytes, offset 80 and 30 bytes
// wanted, 20 come from the end and 10 from the start. The offset must lie inside the ring and the
// length must not exceed it.
void CopyFromRing(const uint8_t* ring, uint32_t ringSize, uint32_t offset, uint8_t* target, uint32_t bytes) {
  const uint32_t first = std::min(bytes, ringSize - offset);
  std::memcpy(target, ring + offset, first);
  if (first < bytes) std::memcpy(target + first, ring, bytes - first);
}

// The writing counterpart, with the same split at the end of the ring. A null source writes zeros,
// which are silence in 16-bit samples.
void CopyToRing(uint8_t* ring, uint32_t ringSize, uint32_t offset, const uint8_t* source, uint32_t bytes) {
  const uint32_t first = std::min(bytes, ringSize - offset);
  if (source) {
    std::memcpy(ring + offset, source, first);
    if (first < bytes) std::memcpy(ring, source + first, bytes - first);
  } else {
    std::memset(ring + offset, 0, first);
    if (first < bytes) std::memset(ring, 0, bytes - first);
  }
}

// Also used after an opening that failed half way, so each ring is tested by itself. A ring is
// stopped before it is released.
void ReleaseDevices(DsStreamRecord* s) {
  if (s->output) s->output->Stop();
  s->output.reset();
  if (s->capture) s->capture->Stop();
  s->capture.reset();
  s->native.clear();
  s->hasDevices = false;
}

int InitOutputBuffer(DsStreamRecord* s, int rate, int channels, uint32_t ringBytes) {
  qm::IDsBackend* backend = Backend();
  s->outputRunning = false;
  s->underflows = 0;
  s->framesWritten = 0;
  s->bytesPerFrame = (uint32_t)channels * 2;
  // The ring may hold anything when it is opened; clearing it keeps old contents from being heard.
  std::memset(s->output->Data(), 0, s->output->Size());
  // The ring's real size counts from here on, as offsets wrap by it.
  s->ringBytes = s->output->Size();
  const int64_t frequency = backend->TickFrequency();
  // A ring of 21504 bytes with 4-byte frames holds 5376 frames; at 44100 Hz and a million ticks a
  // second that is 121904 ticks. A backend without a tick frequency gives 0, which turns off the
  // timing in QueryOutputSpace.
  s->ticksPerRing = frequency > 0 ? frequency * (int64_t)(ringBytes / s->bytesPerFrame) / rate : 0;
  uint32_t play = 0, write = 0;
  s->output->GetPositions(&play, &write);
  // Writing begins at the device's write cursor, and the frame count starts from the same place so
  // that both agree.
  s->writeOffset = write;
  s->framesWritten = write / s->bytesPerFrame;
  return 0;
}

// Works out block and ring size, then opens the output and the capture. On an error it returns at
// once and may leave the output open; OpenStream then calls ReleaseDevices.
int OpenDevices(DsStreamRecord* s) {
  qm::IDsBackend* backend = Backend();
  DsHostState& h = Host();
  // Both directions share one block, so it is sized for the one with more channels.
  const int channels = std::max(s->inputChannels, s->outputChannels);
  if (channels < 1) return kDsErrBadChannels;
  s->bytesPerBuffer = s->framesPerBuffer * (uint32_t)channels * 2;
  s->native.assign(s->bytesPerBuffer, 0);
  // Enough blocks for about 120 ms, and never fewer than two. At 44100 Hz a block of 256 frames
  // lasts 5.8 ms, so 120 / 5.8 + 1 is cut to 21 blocks; in stereo that makes a ring of 21 * 1024 =
  // 21504 bytes.
  const int minimum = std::max(2, (int)(120.0 / ((double)s->framesPerBuffer * 1000.0 / s->rate) + 1.0));
  s->numberOfBuffers = std::max(s->numberOfBuffers, minimum);
  const int64_t ring = (int64_t)s->bytesPerBuffer * s->numberOfBuffers;
  if (ring < 4) return kDsErrRingTooSmall;
  if (ring > 268435455) return kDsErrRingTooLarge;
  s->framesPerRing = (int64_t)s->framesPerBuffer * s->numberOfBuffers;
  const int rounded = (int)std::lround(s->rate);
  s->bytesPerFrame = (uint32_t)std::max(s->outputChannels, 1) * 2;
  if (s->outputDevice >= 0 && s->outputChannels > 0) {
    // The wanted device is tried first. If it is no output or does not open, the first output in
    // the table with enough channels that opens takes its place.
    const CDirectSound::Device& wanted = h.table[(size_t)s->outputDevice];
    qm::IDsRing* r = wanted.isOutput ? backend->OpenOutput(wanted.backendIndex, rounded, s->outputChannels, (uint32_t)ring) : nullptr;
    for (size_t i = 0; !r && i < h.table.size(); ++i)
      if (h.table[i].isOutput && h.table[i].maxOutputs >= s->outputChannels)
        r = backend->OpenOutput(h.table[i].backendIndex, rounded, s->outputChannels, (uint32_t)ring);
    if (!r) return kDsErrDirectSound;
    s->output.reset(r);
    InitOutputBuffer(s, rounded, s->outputChannels, (uint32_t)ring);
    s->frameCounter = s->framesWritten;
  }
  if (s->inputDevice >= 0 && s->inputChannels > 0) {
    const CDirectSound::Device& wanted = h.table[(size_t)s->inputDevice];
    qm::IDsRing* r = !wanted.isOutput ? backend->OpenCapture(wanted.backendIndex, rounded, s->inputChannels, (uint32_t)ring) : nullptr;
    // The replacement search for captures runs from the end of the table backwards. The index is
    // lowered inside the condition, so the unsigned counter stops cleanly after entry 0.
    for (size_t i = h.table.size(); !r && i-- > 0;)
      if (!h.table[i].isOutput && h.table[i].maxInputs >= s->inputChannels)
        r = backend->OpenCapture(h.table[i].backendIndex, rounded, s->inputChannels, (uint32_t)ring);
    if (!r) return kDsErrDirectSound;
    s->capture.reset(r);
    s->captureBytes = r->Size();
    s->readOffset = 0;
  }
  s->hasDevices = true;
  return 0;
}

// Hands the shared block to the callback, with null for a direction that is not open. The callback
// has to use up its input before it writes output, because both are the same memory.
int CallClient(DsStreamRecord* s) {
  int16_t* samples = reinterpret_cast<int16_t*>(s->native.data());
  int result = 0;
  try {
    result = s->callback(s->capture ? samples : nullptr, s->output ? samples : nullptr, (int)s->framesPerBuffer);
  } catch (...) {
    ErrorBox("Error closing Direct Sound");
    // An exception must not leave the timer's tick; it becomes a nonzero result, which makes
    // TimerProc begin the stop.
    result = 1;
  }
  s->frameCounter += s->framesPerBuffer;
  return result;
}

bool TimerDone(void* stream) { return static_cast<DsStreamRecord*>(stream)->timerDone.load(); }

}  // namespace

// Counts a use; the first one builds the table. Each call is matched by a Terminate.
void CDirectSound::Initialize() {
  DsHostState& h = Host();
  if (h.useCount++ <= 0 && h.table.empty()) BuildTable();
}

void CDirectSound::Terminate() {
  DsHostState& h = Host();
  if (h.useCount <= 0) return;
  // The count before the decrease is compared, so the table goes with the last use.
  if (h.useCount-- == 1) h.table.clear();
}

int CDirectSound::CountDevices() {
  EnsureTable();
  return (int)Host().table.size();
}

// The pointer leads into the table itself and is valid only until the table is cleared or rebuilt.
// An index out of range gives null.
const CDirectSound::Device* CDirectSound::GetDevice(int index) {
  EnsureTable();
  const auto& table = Host().table;
  return index >= 0 && index < (int)table.size() ? &table[(size_t)index] : nullptr;
}

int CDirectSound::GetDefaultInputDevice() {
  DsHostState& h = Host();
  if (h.table.empty()) BuildTable();
  for (size_t i = 0; i < h.table.size(); ++i)
    if (!h.table[i].isOutput && !h.table[i].hasId) return (int)i;
  return -1;
}

int CDirectSound::GetDefaultOutputDevice() {
  DsHostState& h = Host();
  if (h.table.empty()) BuildTable();
  for (size_t i = 0; i < h.table.size(); ++i)
    if (h.table[i].isOutput && !h.table[i].hasId) return (int)i;
  return -1;
}

// Checks the arguments before opening anything and returns an error code, or 0 with the new stream
// in *stream. On failure *stream is left alone and the record is deleted, so the caller has
// nothing to release.
int CDirectSound::OpenStream(DsStreamRecord** stream, int inputDevice, int inputChannels, int inputFormat,
                             int outputDevice, int outputChannels, int outputFormat, double rate,
                             int framesPerBuffer, int numberOfBuffers, int flags, DsStreamCallback callback) {
  if (flags > 3) return kDsErrBadFlags;
  if (!stream) return kDsErrNoStream;
  if (inputDevice < 0 && outputDevice < 0) return kDsErrBadDevice;
  const int count = CountDevices();
  if (inputDevice >= count || outputDevice >= count) {
    OutputDebugString("CDirectSound::OpenStream> invalid device id\n");
    return kDsErrBadDevice;
  }
  if (inputChannels < 1 && outputChannels < 1) return kDsErrBadChannels;
  if (inputDevice >= 0) {
    if (SampleSize(inputFormat) == 0) return kDsErrBadFormat;
    if (inputChannels < 1) return kDsErrBadChannels;
  } else {
    // An unused direction counts no channels, whatever the caller passed, so it cannot widen the
    // shared block.
    inputChannels = 0;
  }
  if (outputDevice >= 0) {
    if (SampleSize(outputFormat) == 0) return kDsErrBadFormat;
    if (outputChannels < 1) return kDsErrBadChannels;
  } else {
    outputChannels = 0;
  }
  if (!callback) return kDsErrNoCallback;
  // The components' buffers hold kDsMaxFramesPerBuffer frames; a longer block would overrun them.
  if (framesPerBuffer < 1 || framesPerBuffer > kDsMaxFramesPerBuffer) return kDsErrBadChannels;
  auto* s = new DsStreamRecord();
  s->framesPerBuffer = (uint32_t)framesPerBuffer;
  s->numberOfBuffers = numberOfBuffers;
  s->rate = rate;
  s->inputDevice = inputDevice;
  s->outputDevice = outputDevice;
  s->inputChannels = inputChannels;
  s->outputChannels = outputChannels;
  s->flags = flags;
  s->callback = callback;
  if (rate < 1000 || rate > 200000) {
    delete s;
    return kDsErrBadRate;
  }
  s->clientInput.assign((size_t)framesPerBuffer * (size_t)std::max(inputChannels, 0), 0);
  s->clientOutput.assign((size_t)framesPerBuffer * (size_t)std::max(outputChannels, 0), 0);
  const int result = OpenDevices(s);
  if (result != 0) {
    ReleaseDevices(s);
    ErrorBox("DirectSound Error : Couldn't open audio device");
    delete s;
    return result;
  }
  *stream = s;
  return 0;
}

// Starts capture, lets the service place its first blocks, and only then starts the output and the
// timer. A failure leaves the devices open, so the caller must close the stream, as
// DirectSoundOpen does.
int CDirectSound::StartStream(DsStreamRecord* s) {
  qm::IDsBackend* backend = Backend();
  s->frameCounter = 0;
  if (s->capture && !s->capture->Start()) return kDsErrDirectSound;
  if (s->output) {
    // Runs before the output plays, so the blocks it finds room for are waiting when playback
    // starts. No tick can interfere, as the timer is not running yet.
    const int result = ServiceBuffers(s);
    if (result < 0) return result;
    if (result == 0) {
      s->lastPlayTime = backend->Ticks();
      s->lastPlayCursor = 0;
      s->framesPlayed = 0;
      s->output->SetPosition(0);
      if (!s->output->Start()) return kDsErrDirectSound;
      s->outputRunning = true;
    }
  }
  // The flags must be set before the timer starts: a tick that finds active false sets timerDone,
  // and no later tick would do anything.
  s->stopSoon.store(false);
  s->timerDone.store(false);
  s->active.store(true);
  // A tick comes about every quarter of the ring. With 21 blocks of 256 frames at 44100 Hz that is
  // 5 blocks, or 29 ms; the result is held between 10 and 100 ms.
  const int perTick = std::max(s->numberOfBuffers / 4, 1);
  s->timerPeriodMs = std::clamp((int)((int64_t)perTick * s->framesPerBuffer * 1000 / (int)s->rate), 10, 100);
  if (!backend->StartTimer(s->timerPeriodMs, &CDirectSound::TimerProc, s)) {
    s->active.store(false);
    return kDsErrDirectSound;
  }
  s->timerStarted = true;
  return 0;
}

// Takes ownership of the record and deletes it; null is ignored. The timer is dealt with first,
// since its ticks use everything released below.
void CDirectSound::CloseStream(DsStreamRecord* s) {
  if (!s) return;
  qm::IDsBackend* backend = Backend();
  if (s->hasDevices && s->timerStarted) {
    // From now on ticks write silence and wait for the sound to run out. TimerDone reports when
    // that has happened.
    s->stopSoon.store(true);
    backend->RunTimerUntil(&TimerDone, s, 5000);
    // Always joined before anything is freed: a tick still running would use the
    // rings. The engine calls this outside its mutex, so a tick never waits on it.
    backend->StopTimer();
    s->timerStarted = false;
  }
  if (s->capture) s->capture->Stop();
  s->outputRunning = false;
  if (s->output) s->output->Stop();
  s->active.store(false);
  ReleaseDevices(s);
  delete s;
}

// Returns how many bytes of the output ring may be written now, and keeps framesPlayed up to date
// while the output runs. If the device has overtaken the writer, the write position jumps to the
// device's write cursor.
int64_t CDirectSound::QueryOutputSpace(DsStreamRecord* s) {
  qm::IDsBackend* backend = Backend();
  uint32_t playCursor = 0, writeCursor = 0;
  s->output->GetPositions(&playCursor, &writeCursor);
  const int64_t ring = s->ringBytes;
  int64_t play = playCursor;
  // The stretch from the play cursor to the write cursor already belongs to the device. With a
  // ring of 1000, play at 900 and write at 100, it is 200 bytes.
  int64_t gap = (int64_t)writeCursor - play;
  if (gap < 0) gap += ring;
  if (s->outputRunning && s->ticksPerRing > 0) {
    const int64_t now = backend->Ticks();
    const int64_t elapsed = now - s->lastPlayTime;
    s->lastPlayTime = now;
    int64_t played = play - s->lastPlayCursor;
    if (played < 0) played += ring;
    s->lastPlayCursor = play;
    // The cursor alone cannot show full trips. With a ring of 1000 bytes lasting 100 ticks, 250
    // ticks mean 2500 bytes; if the cursor moved by 500, two whole trips are missing and are
    // added, giving 2500 played.
    const int64_t expected = elapsed * ring / s->ticksPerRing;
    const int64_t wrapped = (expected - played) / ring;
    if (wrapped > 0) {
      play += wrapped * ring;
      played += wrapped * ring;
    }
    s->framesPlayed += played / s->bytesPerFrame;
  }
  // The room runs from the write position forward to the play cursor. Trips added above make it
  // larger than the ring, so the test below catches them as well.
  int64_t empty = play - s->writeOffset;
  if (empty < 0) empty += ring;
  // More room than the ring has outside the device's stretch means the writer fell behind. With a
  // ring of 1000 and a stretch of 200, 900 is cut to 800. It counts as an underflow only while the
  // output is playing.
  if (empty > ring - gap) {
    if (s->outputRunning) ++s->underflows;
    s->writeOffset = writeCursor;
    empty = ring - gap;
  }
  return empty;
}

// Moves as many whole blocks as both directions allow and calls the client for each. Returns 0, or
// the client's nonzero result, after which no more blocks are handled.
int CDirectSound::ServiceBuffers(DsStreamRecord* s) {
  int64_t bytes = 0;
  if (s->capture) {
    uint32_t capturePos = 0, readPos = 0;
    s->capture->GetPositions(&capturePos, &readPos);
    int64_t filled = (int64_t)readPos - s->readOffset;
    if (filled < 0) filled += s->captureBytes;
    bytes = filled;
  }
  if (s->output) {
    const int64_t empty = QueryOutputSpace(s);
    // With both directions open, a block needs captured data and room for output at once, so the
    // smaller amount decides.
    bytes = s->capture ? std::min(bytes, empty) : empty;
  }
  int64_t blocks = bytes / s->bytesPerBuffer;
  // At most half the ring's blocks in one call, 10 of 21, which bounds how long one tick can take.
  // The rest waits for the next one.
  blocks = std::min<int64_t>(blocks, s->numberOfBuffers / 2);
  for (int64_t b = 0; b < blocks; ++b) {
    if (s->capture) {
      CopyFromRing(s->capture->Data(), s->captureBytes, s->readOffset, s->native.data(), s->bytesPerBuffer);
      s->readOffset = (s->readOffset + s->bytesPerBuffer) % s->captureBytes;
    }
    const int result = CallClient(s);
    if (s->output) {
      // Written even when the client asked to stop, so its last block is still heard.
      CopyToRing(s->output->Data(), s->ringBytes, s->writeOffset, s->native.data(), s->bytesPerBuffer);
      s->writeOffset = (s->writeOffset + s->bytesPerBuffer) % s->ringBytes;
      s->framesWritten += s->bytesPerBuffer / s->bytesPerFrame;
    }
    if (result != 0) return result;
  }
  return 0;
}

// One timer tick. It normally services the rings; once a stop is asked for, it plays the sound out
// and then marks the stream finished.
void CDirectSound::TimerProc(void* stream) {
  auto* s = static_cast<DsStreamRecord*>(stream);
  if (!s || s->timerDone.load()) return;
  if (s->hasDevices && !s->insideService.load() && s->active.load()) {
    if (s->stopSoon.load()) {
      if (s->output) {
        const int64_t empty = QueryOutputSpace(s);
        // All free room is filled with silence, or the ring would repeat old sound while the last
        // blocks play.
        CopyToRing(s->output->Data(), s->ringBytes, s->writeOffset, nullptr, (uint32_t)empty);
        s->writeOffset = (uint32_t)((s->writeOffset + empty) % s->ringBytes);
        s->framesWritten += empty / s->bytesPerFrame;
      }
      // With an output, the stream stays active until the device has played as many frames as the
      // client delivered. Without one there is nothing to wait for.
      if (!s->output || s->framesPlayed >= s->frameCounter) s->active.store(false);
    } else {
      s->insideService.store(true);
      // A nonzero result only asks for the stop; the following ticks play out what is still in the
      // ring.
      if (ServiceBuffers(s) != 0) s->stopSoon.store(true);
      s->insideService.store(false);
    }
  } else if (s->stopSoon.load()) {
    s->active.store(false);
  }
  // Set last, because the closing thread takes it as the sign that this tick's work is over.
  if (!s->active.load()) s->timerDone.store(true);
}

// The stream is closed first, as its rings came from the old backend. The caller keeps ownership
// of the new one; null makes the next use create the ALSA backend. The table is dropped too, since
// its entries are numbered by the old backend.
void SetDirectSoundBackend(qm::IDsBackend* backend) {
  DsHostState& h = Host();
  DirectSoundClose();
  if (h.ownsBackend) delete h.backend;
  h.backend = backend;
  h.ownsBackend = false;
  h.table.clear();
  h.useCount = 0;
  h.suspendCount.store(0);
}

qm::IDsBackend* GetDirectSoundBackend() { return Backend(); }

// Opens and starts the one shared stream; true means it is running. If it is open already, the
// arguments are not looked at. The use taken by Initialize is given back by DirectSoundClose, or
// here on failure.
bool DirectSoundOpen(int inputDevice, int outputDevice, int rate) {
  DsHostState& h = Host();
  if (h.open.load()) return true;
  CDirectSound::Initialize();
  // A negative number stands for the default device. If there is none it stays negative, and the
  // stream opens with the other direction alone.
  if (inputDevice < 0) inputDevice = CDirectSound::GetDefaultInputDevice();
  if (outputDevice < 0) outputDevice = CDirectSound::GetDefaultOutputDevice();
  DsStreamRecord* stream = nullptr;
  // Two channels each way in the two-byte format, 256 frames a block; the 0 leaves the number of
  // blocks to OpenDevices.
  int result = CDirectSound::OpenStream(&stream, inputDevice, 2, 2, outputDevice, 2, 2, (double)rate, 256, 0, 1,
                                        &DirectSoundStreamCallback);
  if (result == 0) {
    result = CDirectSound::StartStream(stream);
    if (result != 0) CDirectSound::CloseStream(stream);
  }
  if (result == 0) {
    // The pointer is stored before the flag, because readers test the flag and then use the
    // pointer. Until the flag is set the callback delivers silence, even though the timer already
    // runs.
    h.stream = stream;
    h.open.store(true);
    return true;
  }
  CDirectSound::Terminate();
  ErrorBox(result == kDsErrBadRate ? "DirectSound Error: The specified sample rate is not supported"
                                   : "DirectSound Error: Direct Sound could not be started");
  return false;
}

void DirectSoundClose() {
  DsHostState& h = Host();
  // The exchange lets only one caller find the stream open, so it is closed once. The flag is down
  // before the close begins, so the blocks played out from here on are silent.
  if (h.open.exchange(false)) {
    CDirectSound::CloseStream(h.stream);
    h.stream = nullptr;
  }
  CDirectSound::Terminate();
}

bool DirectSoundIsOpen() { return Host().open.load(); }
double DirectSoundGetSampleRate() { return Host().open.load() && Host().stream ? Host().stream->rate : 0.0; }
void DirectSoundSuspend() { Host().suspendCount.fetch_add(1); }

// A resume without its suspend would leave the count below zero, and the next
// suspend would then not silence the output: the count stops at zero.
void DirectSoundResume() {
  std::atomic<int>& count = Host().suspendCount;
  int value = count.load();
  // A failed exchange loads the current count into value, so the test for zero is made afresh on
  // each round.
  while (value > 0 && !count.compare_exchange_weak(value, value - 1)) {
  }
}

int DirectSoundGetSuspendCount() { return Host().suspendCount.load(); }
CSynth* DirectSoundGetOwner() { return Host().owner.load(); }
void DirectSoundSetOwner(CSynth* engine) { Host().owner.store(engine); }
int DirectSoundGetBusyBlockCount() { return Host().busyBlocks.load(); }

// Passes the stream to another engine: the old owner stops before the new one starts, since there
// is one stream for all. A null engine just stops the present owner.
void DirectSoundActivateSynth(CSynth* engine) {
  DsHostState& h = Host();
  CSynth* owner = h.owner.load();
  if (owner == engine) return;
  if (owner) owner->StopDirectSound(false);
  if (engine && engine->IsDirectSoundSelected()) engine->StartDirectSound();
  h.owner.store(engine);
}

// Only the present owner can give the stream up; a call for another engine or for null changes
// nothing.
void DirectSoundReleaseSynth(CSynth* engine) {
  DsHostState& h = Host();
  if (!engine || h.owner.load() != engine) return;
  engine->StopDirectSound(false);
  h.owner.store(nullptr);
}

// Returns false and leaves info untouched when no stream is open.
bool DirectSoundGetStreamInfo(DsStreamInfo* info) {
  DsStreamRecord* s = Host().stream;
  if (!s || !Host().open.load()) return false;
  info->numberOfBuffers = s->numberOfBuffers;
  info->ringBytes = (uint32_t)((int64_t)s->bytesPerBuffer * s->numberOfBuffers);
  info->timerPeriodMs = s->timerPeriodMs;
  info->underflows = s->underflows;
  info->writeOffset = s->writeOffset;
  info->frameCounter = s->frameCounter;
  info->hasInput = s->capture != nullptr;
  info->hasOutput = s->output != nullptr;
  return true;
}

namespace {

// The devices that have at least one input (capture) or output channel, with their
// device-table indices.
void ListDevices(bool capture, std::vector<CString>& names, std::vector<int>& indices) {
  const int count = CDirectSound::CountDevices();
  for (int i = 0; i < count; ++i) {
    const CDirectSound::Device* d = CDirectSound::GetDevice(i);
    // The table index is stored beside the name because left-out devices make the two lists
    // differ: with two outputs ahead of it, the first capture becomes option 0 with index 2.
    // Entries are added to whatever the lists already hold.
    if (d && (capture ? d->maxInputs : d->maxOutputs) >= 1) {
      names.push_back(d->name);
      indices.push_back(i);
    }
  }
}

}  // namespace

void GetDirectSoundInputDevices(std::vector<CString>& names, std::vector<int>& indices) {
  ListDevices(true, names, indices);
}

void GetDirectSoundOutputDevices(std::vector<CString>& names, std::vector<int>& indices) {
  ListDevices(false, names, indices);
}

int DirectSoundDeviceOfOption(const std::vector<int>& indices, int option) {
  return option >= 0 && option < (int)indices.size() ? indices[(size_t)option] : -1;
}

// Called by the service for each block. It returns 0 in every case, so silence never ends the
// stream.
int DirectSoundStreamCallback(const int16_t* input, int16_t* output, int frames) {
  DsHostState& h = Host();
  CSynth* engine = h.owner.load();
  if (h.suspendCount.load() <= 0 && h.open.load() && engine) {
    // The service thread never waits: a busy engine gives a silent, counted block.
    CCriticalSection& mutex = GetGlobalEngineMutex();
    if (mutex.TryLock()) {
      // Input goes first: it shares its memory with the output, which the next call overwrites.
      if (input) engine->DirectSoundInputBlock(input, frames);
      if (output) engine->DirectSoundOutputBlock(output, frames);
      mutex.Unlock();
      return 0;
    }
    h.busyBlocks.fetch_add(1, std::memory_order_relaxed);
  }
  // Four bytes a frame, two channels of 16 bits: 256 frames clear 1024 bytes. Without this the
  // captured input, lying in the same memory, would be played.
  if (output) std::memset(output, 0, (size_t)frames * 4);
  return 0;
}
