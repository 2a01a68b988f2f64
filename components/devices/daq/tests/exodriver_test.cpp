// The U3 driver over the exodriver, against a fake liblabjackusb loaded through the real
// path: the commands it sends are well formed (the fake checks the checksums with its
// own sums), the replies decode to the values the fake was given, reads too many for
// one command are split, and a spoiled reply is refused without harm.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "components/devices/daq/CExoLabJackDriver.h"
#include "components/devices/tests/fixtures/FakeLabJackUsb.h"

namespace {

class ExoDriver : public ::testing::Test {
 protected:
  ExoDriver() {
    // Before the driver first looks for the library in this process.
    setenv("QM_LABJACK_LIBRARY", QM_FAKE_LIBLABJACKUSB, 1);
    m_lib = dlopen(QM_FAKE_LIBLABJACKUSB, RTLD_NOW);
    reset = Get<FakeLjResetFn>("QmFakeLjReset");
    calibrate = Get<FakeLjSetCalibrationFn>("QmFakeLjSetCalibration");
    setAin = Get<FakeLjSetAinFn>("QmFakeLjSetAin");
    setBit = Get<FakeLjSetBitFn>("QmFakeLjSetBit");
    getBit = Get<FakeLjGetBitFn>("QmFakeLjGetBit");
    getDir = Get<FakeLjGetDirFn>("QmFakeLjGetDir");
    getDac = Get<FakeLjGetDacFn>("QmFakeLjGetDac");
    commands = Get<FakeLjCountFn>("QmFakeLjCommands");
    bad = Get<FakeLjCountFn>("QmFakeLjBadCommands");
    last = Get<FakeLjLastCommandFn>("QmFakeLjLastCommand");
    corrupt = Get<FakeLjCorruptFn>("QmFakeLjCorrupt");
    Attach(1);
  }
  // The U3s on the bus, with calibration constants of the test's choosing.
  void Attach(int devices) {
    reset(devices);
    calibrate(0, 0, 0.0001);  // single-ended slope and offset
    calibrate(0, 1, -0.5);
    calibrate(1, 0, 51.5);  // DAC0 slope and offset
    calibrate(1, 1, 0.25);
    calibrate(2, 0, 0.01);  // temperature slope
  }
  ~ExoDriver() override { dlclose(m_lib); }
  template <class Fn>
  Fn Get(const char* name) {
    Fn fn = reinterpret_cast<Fn>(dlsym(m_lib, name));
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }
  std::vector<uint8_t> Last() {
    std::vector<uint8_t> bytes(64);
    bytes.resize((size_t)last(bytes.data(), 64));
    return bytes;
  }
  long Open() {
    long handle = 0;
    EXPECT_EQ(driver.OpenLabJack(3, 1, "1", 1, &handle), 0);
    return handle;
  }

  void* m_lib;
  FakeLjResetFn reset;
  FakeLjSetCalibrationFn calibrate;
  FakeLjSetAinFn setAin;
  FakeLjSetBitFn setBit;
  FakeLjGetBitFn getBit;
  FakeLjGetDirFn getDir;
  FakeLjGetDacFn getDac;
  FakeLjCountFn commands, bad;
  FakeLjLastCommandFn last;
  FakeLjCorruptFn corrupt;
  CExoLabJackDriver driver;
};

TEST_F(ExoDriver, ReadsWritesAndDecodesTheFakesValues) {
  const long h = Open();
  EXPECT_EQ(commands(), 5) << "the five calibration blocks";
  EXPECT_EQ(Open(), h) << "the open device is handed out again";
  EXPECT_EQ(commands(), 5);

  setAin(0, 20000);
  setBit(4, 1);
  setAin(30, 30000);
  EXPECT_EQ(driver.AddRequest(h, 15, 0, 0, 31, 0), 0);
  EXPECT_EQ(driver.AddRequest(h, 30, 4, 0, 0, 0), 0);
  EXPECT_EQ(driver.AddRequest(h, 10, 30, 0, 0, 0), 0);
  EXPECT_EQ(driver.GoOne(h), 0);
  double volts = 0, bit = 0, kelvin = 0;
  EXPECT_EQ(driver.GetResult(h, 15, 0, &volts), 0);
  EXPECT_EQ(driver.GetResult(h, 30, 4, &bit), 0);
  EXPECT_EQ(driver.GetResult(h, 10, 30, &kelvin), 0);
  EXPECT_NEAR(volts, 1.5, 1e-4);
  EXPECT_EQ(bit, 1.0);
  EXPECT_NEAR(kelvin, 300.0, 1e-4) << "constants are 32.32 fixed point";

  EXPECT_EQ(driver.eDO(h, 5, 1), 0);
  EXPECT_EQ(getBit(5), 1);
  EXPECT_EQ(getDir(5), 1) << "the line is made an output first";
  EXPECT_EQ(driver.eDAC(h, 0, 2.0), 0);
  EXPECT_EQ(getDac(0), 26432) << "(2 x 51.5 + 0.25) x 256";

  EXPECT_EQ(driver.ePut(h, 2015, 0, 3, 16), 0);
  const std::vector<uint8_t> configIO = Last();
  ASSERT_EQ(configIO.size(), 12u);
  EXPECT_EQ(configIO[3], 0x0B);
  EXPECT_EQ(configIO[10], 3) << "FIO analogue mask";
  EXPECT_EQ(bad(), 0) << "every command's checksums were right";
}

TEST_F(ExoDriver, ManyReadsAreSplitOverSeveralCommands) {
  const long h = Open();
  for (int n = 0; n < 20; ++n) {
    setBit(n, n % 3 == 0);
    driver.AddRequest(h, 30, n, 0, 0, 0);
  }
  driver.AddRequest(h, 10, 30, 0, 0, 0);
  const int before = commands();
  EXPECT_EQ(driver.GoOne(h), 0);
  EXPECT_GT(commands() - before, 1);
  for (int n = 0; n < 20; ++n) {
    double v = -1;
    EXPECT_EQ(driver.GetResult(h, 30, n, &v), 0);
    EXPECT_EQ(v, n % 3 == 0 ? 1.0 : 0.0) << n;
  }
  EXPECT_EQ(bad(), 0);
}

TEST_F(ExoDriver, SpoiledRepliesAndMissingDevicesAreRefused) {
  long handle = 0;
  Attach(0);
  EXPECT_EQ(driver.OpenLabJack(3, 1, "1", 1, &handle), CExoLabJackDriver::kNotFound);
  Attach(1);
  for (const char* address : {"2", "abc", "", "99999999999999999999"})
    EXPECT_EQ(driver.OpenLabJack(3, 1, address, 0, &handle), CExoLabJackDriver::kNotFound) << address;

  const long h = Open();
  setAin(0, 20000);
  corrupt(1);
  driver.AddRequest(h, 15, 0, 0, 31, 0);
  EXPECT_NE(driver.GoOne(h), 0);
  double v = -1;
  EXPECT_NE(driver.GetResult(h, 15, 0, &v), 0);
  EXPECT_EQ(v, 0.0);
  driver.AddRequest(h, 15, 0, 0, 31, 0);
  EXPECT_EQ(driver.GoOne(h), 0) << "the next exchange is sound again";
  EXPECT_EQ(driver.GetResult(h, 15, 0, &v), 0);
  EXPECT_NEAR(v, 1.5, 1e-4);
  EXPECT_NE(driver.eDO(99, 1, 1), 0) << "an unknown handle";
  EXPECT_NE(driver.AddRequest(h, 99, 0, 0, 0, 0), 0) << "an IO type the driver does not know";
}

TEST_F(ExoDriver, ChecksumsFoldTheirCarries) {
  using namespace qm::devices::u3;
  // 0x1FF folds to 0xFF + 0x01 = 0x100, which folds again to 0x01.
  const uint8_t bytes[] = {0xFF, 0xFF, 0x01};
  EXPECT_EQ(Checksum8(bytes, 3), 0x01);
  EXPECT_EQ(Checksum16(bytes, 3), 0x01FF);
}

}  // namespace
