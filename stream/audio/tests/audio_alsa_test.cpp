// The ring-buffer host over real ALSA PCMs that need no sound card: the null PCM
// both ways, and a file PCM whose file must hold exactly the frames played. Neither
// keeps time itself, so the device paces them by the clock.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "cmake/MissingDependency.h"
#include "platform/dsound_device.h"
#include "platform/msgbox.h"
#include "stream/audio/DirectSoundHost.h"
#include "stream/audio/tests/WaitUntil.h"

using namespace qm;
using qm::test::WaitUntil;

namespace {

// Looks a name up in the output or the capture table and gives the index that DirectSoundOpen
// takes. A name that is not listed gives -1, which the cases below treat as ALSA missing when it
// is the output they look for.
int IndexOf(bool output, const char* name) {
  std::vector<CString> names;
  std::vector<int> indices;
  if (output)
    GetDirectSoundOutputDevices(names, indices);
  else
    GetDirectSoundInputDevices(names, indices);
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return indices[i];
  return -1;
}

// A stream without info gives -1, so a wait for a frame count goes on instead of passing by
// mistake.
int64_t FramesCalled() {
  DsStreamInfo info;
  return DirectSoundGetStreamInfo(&info) ? info.frameCounter : -1;
}

class AlsaPcm : public ::testing::Test {
 protected:
  void SetUp() override {
    m_alsa.reset(CreateAlsaDsBackend());
    AddAlsaPcm(m_alsa.get(), "null", true, true);
    SetDirectSoundBackend(m_alsa.get());
  }
  void TearDown() override {
    // The host lets go of the backend before it is destroyed, so it never holds a pointer to a
    // freed object.
    SetDirectSoundBackend(nullptr);
    m_alsa.reset();
  }
  std::unique_ptr<IDsBackend> m_alsa;
  MessageBoxRecorder m_boxes;
};

TEST_F(AlsaPcm, TheNullPcmRunsBothWays) {
  const int output = IndexOf(true, "null"), input = IndexOf(false, "null");
  if (output < 0) QM_MISSING << "ALSA is not installed";
  ASSERT_TRUE(DirectSoundOpen(input, output, 48000)) << ::testing::PrintToString(m_boxes.Texts());
  DsStreamInfo info;
  ASSERT_TRUE(DirectSoundGetStreamInfo(&info));
  EXPECT_TRUE(info.hasInput);
  EXPECT_TRUE(info.hasOutput);
  // 4800 frames are 100 ms at 48000 Hz.
  EXPECT_TRUE(WaitUntil([] { return FramesCalled() >= 4800; }));
  DirectSoundClose();
  EXPECT_FALSE(DirectSoundIsOpen());
}

TEST_F(AlsaPcm, AFilePcmHoldsExactlyThePlayedFrames) {
  // mkstemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char path[] = "/tmp/qm-alsa-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // The raw format adds no header, so the file's size depends on the samples alone.
  const std::string pcm = std::string("file:'") + path + "',raw";
  AddAlsaPcm(m_alsa.get(), pcm, true, false);
  // The file PCM was added for output only; the null PCM stands in as the capture side.
  const int output = IndexOf(true, pcm.c_str()), input = IndexOf(false, "null");
  if (output < 0) QM_MISSING << "ALSA is not installed";
  ASSERT_TRUE(DirectSoundOpen(input, output, 48000)) << ::testing::PrintToString(m_boxes.Texts());
  EXPECT_TRUE(WaitUntil([] { return FramesCalled() >= 9600; }));
  // Closing comes before the count and the file size are read, so neither is taken from a stream
  // that is still writing.
  DirectSoundClose();
  const int64_t written = AlsaFramesWritten(m_alsa.get());
  EXPECT_GT(written, 0);
  struct stat st {};
  ASSERT_EQ(stat(path, &st), 0);
  // A frame takes four bytes in the file: 9600 frames would make 38400 bytes.
  EXPECT_EQ((int64_t)st.st_size, written * 4);
  unlink(path);
}

}  // namespace
