// The COM port components over a pseudo-terminal pair whose slave is linked as a COM
// port: the settings the port takes, what travels each way in text and hex mode, the
// status log, late connect results, the port list and the COM number mapping. Each
// case has its own settings folder, since CTest runs them side by side. Also run
// under the thread and address sanitizers.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "components/devices/network/tests/NetworkTestKit.h"
#include "components/devices/serial/CInstComPort.h"
#include "components/devices/serial/SerialDevices.h"
#include "components/devices/tests/ComLinkKit.h"
#include "components/devices/tests/DeviceBench.h"

namespace {

using qm::devtest::CValue;
using qm::devtest::CWatch;
using qm::nettest::WaitUntil;
namespace fs = std::filesystem;

// Counts the entries of the process's descriptor folder; the path test is true for each entry and
// just adds one. The folder iterator's own descriptor is in the count too, so a single result
// means little: compare two calls, as the leak checks below do.
int OpenDescriptors() {
  int n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) n += !entry.path().empty();
  return n;
}

// Waits, delivering sync events, until no connect thread runs; a thread whose
// component is gone posts nothing, so this looks again every 10 ms.
bool WaitForConnectThreads() {
  // Gives up after 500 waits of up to 10 ms, about five seconds. A thread can post its result and
  // end between the pump and the count, so true does not promise an empty queue; callers that need
  // that pump once more.
  for (int round = 0; round < 500; ++round) {
    CSyncEventQueue::Instance().Pump();
    if (CInstComPort::GetRunningConnectThreads() == 0) return true;
    CSyncEventQueue::Instance().WaitForEvents(10);
  }
  return false;
}

// Holds connect threads after their open until released.
class ConnectGate {
 public:
  ConnectGate() {
    // The hook captures this gate, so the gate must outlive any thread inside it; the destructor
    // sees to that by waiting for m_left to catch up with m_arrived.
    CInstComPort::SetConnectHook([this](int) {
      std::unique_lock<std::mutex> lock(m_mutex);
      ++m_arrived;
      m_changed.notify_all();
      m_changed.wait(lock, [&] { return m_open; });
      ++m_left;
      // Notified with the mutex still held: the destructor needs that mutex to return from its
      // wait, so it cannot destroy the condition variable during this call.
      m_changed.notify_all();
    });
  }
  // Returns once every held thread has left the gate.
  ~ConnectGate() {
    // The order matters. The hook goes first so that later connects do not enter a dying gate,
    // then the held threads are let go, then they are waited for. A thread that has not reached
    // the hook yet is not counted, which is why the tests call WaitForArrival before the gate's
    // scope ends.
    CInstComPort::SetConnectHook(nullptr);
    Release();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_left == m_arrived; });
  }
  // False after five seconds without a thread. Once it returns true, a connect is under way and
  // stays unfinished until Release, so a test can act in between.
  bool WaitForArrival() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_arrived > 0; });
  }
  // The gate never closes again, so threads arriving later pass straight through, and the
  // destructor's second call after an explicit one does no harm.
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Both counts only grow, under m_mutex; their difference is the number of threads now in the
  // gate.
  int m_arrived = 0;
  int m_left = 0;
  bool m_open = false;
};

// Gives each test a fresh terminal pair linked as COM7 and keeps track of the port components it
// makes. Tests set value sources, trigger inputs, then look at the log, the watches or the master
// end.
class ComPortBench : public qm::devtest::DeviceBench {
 protected:
  ComPortBench() { LinkCom(7, m_slavePath); }
  // Components go first, then their connect threads, then events still queued. The members are
  // destroyed after this body, so the terminal pair and the settings folder are still there while
  // a thread may be using them.
  ~ComPortBench() override {
    for (auto& [inst, unused] : m_ports) Delete(inst);
    WaitForConnectThreads();
    CSyncEventQueue::Instance().Pump();
  }
  static void LinkCom(int port, const std::string& target) { qm::devtest::CPtyPair::LinkCom(port, target); }

  struct Port {
    CInstComPort* inst;
    // Holds just the inputs that MakePort linked. Indexing another one yields a null source, so a
    // test must name each further input it sets in MakePort's list.
    std::map<int, CValue*> in;
    std::map<int, CWatch*> out;
    std::vector<bool> connecting;      // output 5 at each of its sends
    std::vector<std::string> received;  // output 1 at each of its sends
    std::string Status() { return inst->R2L_GetString(0, CInstComPort::OUT_STATUS).str(); }
    bool Connected() { return inst->R2L_GetBoolean(0, CInstComPort::OUT_CONNECTED); }
    bool Connecting() { return inst->R2L_GetBoolean(0, CInstComPort::OUT_CONNECTING); }
    int Pending() { return inst->R2L_GetInt(0, CInstComPort::OUT_PENDING); }
  };
  // A port component with the status log on, COM7 on input 0, and value sources on the
  // given further inputs.
  Port& MakePort(std::vector<int> linked = {}) {
    auto* inst = Make<CInstComPort>(586);
    // References into a std::map survive later insertions, so the watch functions below and the
    // caller may keep p while more ports are made.
    Port& p = m_ports[inst];
    p.inst = inst;
    for (int in : {(int)CInstComPort::IN_PORT, (int)CInstComPort::IN_STATUS_ON, (int)CInstComPort::IN_DATA})
      p.in[in] = Feed(inst, in);
    for (int in : linked) p.in[in] = Feed(inst, in);
    for (int out = 0; out < 7; ++out) p.out[out] = Watch(inst, out);
    p.out[CInstComPort::OUT_CONNECTING]->onTrigger = [&p] { p.connecting.push_back(p.Connecting()); };
    p.out[CInstComPort::OUT_RECEIVED]->onTrigger = [&p] {
      p.received.push_back(p.inst->R2L_GetString(0, CInstComPort::OUT_RECEIVED).str());
    };
    p.in[CInstComPort::IN_PORT]->number = 7;
    p.in[CInstComPort::IN_STATUS_ON]->flag = true;
    inst->Initialise();
    // Drops what Initialise itself sent, so both vectors start with the test's own actions. The
    // watches' counts are not reset, so expected totals further down include the sends made here.
    p.connecting.clear();
    p.received.clear();
    return p;
  }
  // Waits for the attempt to end, not for success; callers check Connected themselves. It relies
  // on the connecting output being true by the time the trigger returns, or the wait would end at
  // once.
  void Connect(Port& p) {
    Trigger(p.inst, CInstComPort::IN_CONNECT);
    ASSERT_TRUE(WaitUntil([&] { return !p.Connecting(); }));
  }
  void Send(Port& p, const std::string& text) {
    p.in[CInstComPort::IN_DATA]->text = text;
    Trigger(p.inst, CInstComPort::IN_SEND);
  }
  std::string ReadMaster(size_t count, int rounds = 500) { return m_pty.ReadMaster(count, rounds); }
  void WriteMaster(const std::string& bytes) { ASSERT_TRUE(m_pty.WriteMaster(bytes)); }
  // Terminal settings belong to the device and not to a descriptor, so the test's own slave
  // descriptor shows what the component set through its separate open.
  termios SlaveSettings() {
    termios t{};
    tcgetattr(m_slave, &t);
    return t;
  }
  static bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  // Declared first so that XDG_CONFIG_HOME already names the scratch folder when the constructor
  // body links COM7, and destroyed last so that the folder outlives the pair and the ports.
  qm::devtest::CScratchConfig m_scratch;
  qm::devtest::CPtyPair m_pty;
  const std::string& m_config = m_scratch.Path();
  const std::string& m_slavePath = m_pty.slavePath;
  // These are references to the pair's members, so they turn to -1 after HangUp.
  const int& m_master = m_pty.master;
  const int& m_slave = m_pty.slave;
  std::map<CInstComPort*, Port> m_ports;
};

TEST_F(ComPortBench, ConnectTakesTheSettingsOfItsInputs) {
  struct Row {
    const char* name;
    // Keys are input numbers: 1 speed, 2 stop bits, 3 parity, 4 data bits. An absent key leaves
    // that input unlinked, and the expected values then are 9600, 0, 0 and 8.
    std::map<int, int> inputs;  // linked inputs and their values
    bool connects;
    int speed;
    // Mark and space parity differ in PARODD alone: with CMSPAR set, PARODD fixes the parity bit
    // at 1, and without it the bit is 0.
    tcflag_t size, stop, parity;  // expected c_cflag bits
  } rows[] = {
      {"defaults", {{2, 0}, {3, 0}}, true, 9600, CS8, 0, 0},
      {"two stop bits, even parity, 7 bits", {{1, 115200}, {2, 2}, {3, 2}, {4, 7}}, true, 115200, CS7, CSTOPB, PARENB},
      {"odd parity, 5 bits", {{1, 300}, {3, 1}, {4, 5}}, true, 300, CS5, 0, PARENB | PARODD},
      {"mark parity", {{3, 3}}, true, 9600, CS8, 0, PARENB | PARODD | CMSPAR},
      {"space parity", {{3, 4}}, true, 9600, CS8, 0, PARENB | CMSPAR},
      {"arbitrary rate", {{1, 250000}}, true, 250000, CS8, 0, 0},
      {"one and a half stop bits", {{2, 1}}, false, 0, 0, 0, 0},
      {"nine data bits", {{4, 9}}, false, 0, 0, 0, 0},
      {"parity code 5", {{3, 5}}, false, 0, 0, 0, 0},
      {"no speed", {{1, 0}}, false, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<int> linked;
    for (const auto& [in, value] : row.inputs) linked.push_back(in);
    Port& p = MakePort(linked);
    // Set after Initialise and without a trigger, so the row passes only if the connect itself
    // reads the inputs.
    for (const auto& [in, value] : row.inputs) p.in[in]->number = value;
    Connect(p);
    // One true and one false are expected for refused rows as well: a failed attempt must also end
    // the connecting state.
    EXPECT_EQ(p.connecting, (std::vector<bool>{true, false}));
    EXPECT_TRUE(Contains(p.Status(), "Trying to connect to COM7\r\n"));
    EXPECT_EQ(p.Connected(), row.connects);
    if (row.connects) {
      EXPECT_TRUE(Contains(p.Status(), "COM7:Open\r\n"));
      // A pseudo-terminal keeps the speed, the stop bits and raw mode; it always has
      // 8 bits and no parity, so those are read from the settings the port was given.
      const termios t = SlaveSettings();
      // Read through termios2, which gives the rate as a plain number, so 250000 can be checked
      // like 9600.
      EXPECT_EQ(qm::serial::GetComPortSpeed(m_slave), row.speed);
      EXPECT_EQ(t.c_cflag & CSTOPB, row.stop);
      EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw";
      EXPECT_EQ(t.c_oflag & OPOST, 0u) << "raw";
      termios given{};
      const int baud = row.inputs.count(1) ? row.inputs.at(1) : 9600;
      const int bits = row.inputs.count(4) ? row.inputs.at(4) : 8;
      const int stop = row.inputs.count(2) ? row.inputs.at(2) : 0;
      const int parity = row.inputs.count(3) ? row.inputs.at(3) : 0;
      // Starts from zeroed settings, so the flags checked below come from this call and not from
      // the terminal's earlier state.
      ASSERT_TRUE(qm::serial::MakeComPortSettings(given, baud, stop, parity, bits));
      EXPECT_EQ(given.c_cflag & CSIZE, row.size);
      EXPECT_EQ(given.c_cflag & CSTOPB, row.stop);
      EXPECT_EQ(given.c_cflag & (PARENB | PARODD | CMSPAR), row.parity);
      // CLOCAL makes the port ignore the modem's carrier line and CREAD turns the receiver on;
      // without CREAD nothing would arrive.
      EXPECT_EQ(given.c_cflag & (CLOCAL | CREAD), (tcflag_t)(CLOCAL | CREAD));
      // 250000 has no standard code to compare, so that row rests on the numeric speed check
      // above.
      if (qm::serial::IsStandardSpeed(baud)) {
        EXPECT_EQ(cfgetospeed(&given), cfgetospeed(&t));
      }
    } else {
      // The device did open here; the settings were refused afterwards, hence a different message
      // from the "Connect Failed" of a device that cannot be opened.
      EXPECT_TRUE(Contains(p.Status(), "Failed to set configuration for port\r\n"));
      EXPECT_FALSE(Contains(p.Status(), "COM7:Open"));
    }
    // Refused rows run this too. After a refused configuration the component still logs a close of
    // COM7, although its connected output was false all along.
    Trigger(p.inst, CInstComPort::IN_DISCONNECT);
    EXPECT_TRUE(Contains(p.Status(), "Trying to close COM7\r\nCOM7:Closed\r\n"));
    EXPECT_FALSE(p.Connected());
  }
}

TEST_F(ComPortBench, RefusedConnectsSayWhy) {
  LinkCom(9, m_config + "/no-such-device");
  LinkCom(8, m_slavePath);
  Port& p = MakePort();
  p.in[CInstComPort::IN_PORT]->number = 9;
  Connect(p);
  EXPECT_TRUE(Contains(p.Status(), "Connect Failed on COM9\r\n"));
  EXPECT_FALSE(p.Connected());
  // COM97 is /dev/rfcomm0, so 123 maps to /dev/rfcomm26 (123 - 97 = 26).
  p.in[CInstComPort::IN_PORT]->number = 123;  // a default device that is not there
  Connect(p);
  EXPECT_TRUE(Contains(p.Status(), "Connect Failed on COM123\r\n"));

  p.in[CInstComPort::IN_PORT]->number = 7;
  Connect(p);
  ASSERT_TRUE(p.Connected());
  // The exact comparison below shows that each refused connect adds its one line and no "Trying to
  // connect", and that the open port is left alone.
  const std::string before = p.Status();
  Trigger(p.inst, CInstComPort::IN_CONNECT);
  p.in[CInstComPort::IN_PORT]->number = 8;
  Trigger(p.inst, CInstComPort::IN_CONNECT);
  EXPECT_EQ(p.Status(), before + "COM7 already open\r\nClose COM7 before opening COM8\r\n");
  EXPECT_TRUE(p.Connected());

  Trigger(p.inst, CInstComPort::IN_DISCONNECT);
  Trigger(p.inst, CInstComPort::IN_DISCONNECT);
  EXPECT_TRUE(Contains(p.Status(), "COM7:Closed\r\nTrying to close but No COM port open\r\n"));
  Trigger(p.inst, CInstComPort::IN_CLEAR_STATUS);
  EXPECT_EQ(p.Status(), "");
}

TEST_F(ComPortBench, ConnectWhileConnectingIsRefused) {
  Port& p = MakePort();
  // Declared after the port and destroyed at the end of the test body, so the held thread is free
  // before the fixture's destructor waits for it.
  ConnectGate gate;
  Trigger(p.inst, CInstComPort::IN_CONNECT);
  ASSERT_TRUE(gate.WaitForArrival());
  p.in[CInstComPort::IN_PORT]->number = 8;
  Trigger(p.inst, CInstComPort::IN_CONNECT);
  EXPECT_TRUE(Contains(p.Status(), "Cannot connect to COM8 while connecting to another port\r\n"));
  gate.Release();
  ASSERT_TRUE(WaitUntil([&] { return !p.Connecting(); }));
  EXPECT_TRUE(p.Connected());
  // Input 0 has said 8 since before the connect finished; the port keeps the number it had when
  // the attempt began.
  EXPECT_EQ(p.inst->GetPortNumber(), 7);
}

TEST_F(ComPortBench, LateConnectResultIsIgnoredAndItsPortClosed) {
  Port& p = MakePort();
  // Taken once the component exists, so a higher count at the end can be blamed on the connect.
  const int descriptors = OpenDescriptors();
  {
    ConnectGate gate;
    Trigger(p.inst, CInstComPort::IN_CONNECT);
    ASSERT_TRUE(gate.WaitForArrival());
    // Nothing is open yet, so there is nothing to close, but the request makes the coming result
    // unwanted. The gate's end then lets the thread deliver that result after the disconnect.
    Trigger(p.inst, CInstComPort::IN_DISCONNECT);
    EXPECT_TRUE(Contains(p.Status(), "Trying to close but No COM port open\r\n"));
  }
  ASSERT_TRUE(WaitUntil([&] { return !p.Connecting(); }));
  EXPECT_TRUE(Contains(p.Status(), "Ignored: connect success COM7\r\n"));
  EXPECT_FALSE(p.Connected());
  // The descriptors may be counted only when the thread has ended, since it may still hold one
  // until then.
  ASSERT_TRUE(WaitForConnectThreads());
  EXPECT_EQ(OpenDescriptors(), descriptors) << "the late descriptor is closed";

  // A late failure says so too.
  LinkCom(9, m_config + "/no-such-device");
  p.in[CInstComPort::IN_PORT]->number = 9;
  {
    ConnectGate gate;
    Trigger(p.inst, CInstComPort::IN_CONNECT);
    ASSERT_TRUE(gate.WaitForArrival());
    Trigger(p.inst, CInstComPort::IN_DISCONNECT);
  }
  ASSERT_TRUE(WaitUntil([&] { return !p.Connecting(); }));
  EXPECT_TRUE(Contains(p.Status(), "Ignored: connect failed COM9\r\n"));
}

TEST_F(ComPortBench, DestroyedWhileConnectingLeavesNothingBehind) {
  const int descriptors = OpenDescriptors();
  Port& p = MakePort();
  CInstComPort* inst = p.inst;
  {
    ConnectGate gate;
    Trigger(inst, CInstComPort::IN_CONNECT);
    ASSERT_TRUE(gate.WaitForArrival());
    // Taken out of the map so that the fixture's destructor does not delete the component a second
    // time; inst was copied because p refers to the erased entry.
    m_ports.erase(inst);
    // Must return while the thread is still held: a Delete that waited for it would hang here, as
    // the gate opens only at the end of this scope.
    Delete(inst);
  }
  ASSERT_TRUE(WaitForConnectThreads());
  CSyncEventQueue::Instance().Pump();
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(ComPortBench, SendsTextAndHex) {
  struct Row {
    const char* name;
    std::string text;
    bool hex, noZero;
    // What the master must read, and the log line. The log counts 2 bytes for "HI" although the
    // zero byte makes 3 on the wire. Hex "41420" gives 41 and 42, "AB", and loses the last 0; hex
    // gets no zero byte added even with noZero false. Strings holding a zero byte need an explicit
    // length.
    std::string wire, line;
  } rows[] = {
      {"text with its zero byte", "HI", false, false, std::string("HI\0", 3), "Sent 2 bytes : \"HI\"\r\n"},
      {"text without it", "HI", false, true, "HI", "Sent 2 bytes : \"HI\"\r\n"},
      {"hex, odd digit dropped", "41420", true, false, "AB", "Sent 2 bytes of hex : \"41420\"\r\n"},
      {"hex bytes above 127", "ff00", true, false, std::string("\xff\0", 2), "Sent 2 bytes of hex : \"ff00\"\r\n"},
  };
  Port& p = MakePort({CInstComPort::IN_HEX, CInstComPort::IN_NO_ZERO_BYTE});
  Connect(p);
  ASSERT_TRUE(p.Connected());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    p.in[CInstComPort::IN_HEX]->flag = row.hex;
    p.in[CInstComPort::IN_NO_ZERO_BYTE]->flag = row.noZero;
    Trigger(p.inst, CInstComPort::IN_HEX);
    Trigger(p.inst, CInstComPort::IN_NO_ZERO_BYTE);
    Trigger(p.inst, CInstComPort::IN_CLEAR_STATUS);
    const int written = p.out[CInstComPort::OUT_WRITTEN]->count;
    Send(p, row.text);
    // Reads exactly the expected number of bytes. A surplus byte would turn up at the front of the
    // next row's read, or in the short read after the loop.
    EXPECT_EQ(ReadMaster(row.wire.size()), row.wire);
    ASSERT_TRUE(WaitUntil([&] { return Contains(p.Status(), row.line); }));
    EXPECT_EQ(p.Status(), row.line);
    EXPECT_EQ(p.out[CInstComPort::OUT_WRITTEN]->count, written + 1);
  }
  EXPECT_EQ(ReadMaster(1, 3), "") << "nothing more";

  Trigger(p.inst, CInstComPort::IN_DISCONNECT);
  // Text sent to a closed port is refused and not kept for the next connect, so the pending count
  // stays 0.
  Send(p, "late");
  EXPECT_TRUE(Contains(p.Status(), "Cannot send data as port is not open\r\n"));
  EXPECT_EQ(p.Pending(), 0);
}

TEST_F(ComPortBench, ReceivesUpToTheTerminatorOrByteByByte) {
  struct Row {
    const char* name;
    // With 10 the line feed ends the text and is left out of it, so "AB\n" arrives once as "AB";
    // with -1 the same bytes arrive as three texts, the line feed among them.
    int terminator;
    bool hex;
    std::vector<std::string> received;
    std::string line;
  } rows[] = {
      {"text to a line feed", 10, false, {"AB"}, "Received 2 bytes : \"AB\"\r\n"},
      {"hex to a line feed", 10, true, {"4142"}, "Received 2 bytes of hex : \"4142\"\r\n"},
      {"text byte by byte", -1, false, {"A", "B", "\n"}, "Received 1 byte : \"B\"\r\n"},
      {"hex byte by byte", -1, true, {"41", "42", "0A"}, "Received 1 byte of hex : \"0A\"\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Port& p = MakePort({CInstComPort::IN_TERMINATOR, CInstComPort::IN_HEX});
    p.in[CInstComPort::IN_TERMINATOR]->number = row.terminator;
    p.in[CInstComPort::IN_HEX]->flag = row.hex;
    Trigger(p.inst, CInstComPort::IN_HEX);
    Connect(p);
    ASSERT_TRUE(p.Connected());
    WriteMaster("AB\n");
    // Waits for at least the expected number of texts; the comparison after it then catches wrong
    // splits and extras.
    ASSERT_TRUE(WaitUntil([&] { return p.received.size() >= row.received.size(); }));
    EXPECT_EQ(p.received, row.received);
    EXPECT_TRUE(Contains(p.Status(), row.line));
    Trigger(p.inst, CInstComPort::IN_DISCONNECT);
  }
}

TEST_F(ComPortBench, PendingBytesFollowTheQueue) {
  Port& p = MakePort();
  Connect(p);
  ASSERT_TRUE(p.Connected());
  // A text larger than the terminal's buffers holds the I/O thread in its write until
  // the master reads, so the queue behind it stays put.
  const std::string big(200000, 'x');
  p.inst->QueueText(big.c_str());
  // Bytes leave the pending count when the I/O thread takes them, not when they are written, so 0
  // here means the thread is now busy with the big text.
  ASSERT_TRUE(WaitUntil([&] { return p.Pending() == 0; }));
  Send(p, "ab");
  // The zero byte that follows each text on the wire is not counted: "ab" adds 2 and "cde" adds 3.
  EXPECT_EQ(p.Pending(), 2);
  Send(p, "cde");
  EXPECT_EQ(p.Pending(), 5);
  // 200000 and its zero byte, then 3 for "ab" and 4 for "cde": 200008 bytes. Reading them all also
  // frees the blocked write.
  EXPECT_EQ(ReadMaster(big.size() + 1 + 3 + 4).size(), big.size() + 8);
  ASSERT_TRUE(WaitUntil([&] { return p.out[CInstComPort::OUT_WRITTEN]->count == 3; }));
  EXPECT_EQ(p.Pending(), 0);

  Send(p, "fg");
  Trigger(p.inst, CInstComPort::IN_CLEAR_QUEUE);
  // The I/O thread may have taken "fg" before the clear; the count is 0 either way, so the test
  // does not depend on which came first.
  EXPECT_EQ(p.Pending(), 0);
}

TEST_F(ComPortBench, ClosingEndsTheWaitingIoThreadAtOnce) {
  Port& p = MakePort();
  for (int round = 0; round < 3; ++round) {
    Connect(p);
    ASSERT_TRUE(p.Connected());
    Trigger(p.inst, CInstComPort::IN_DISCONNECT);
    EXPECT_FALSE(p.Connected());
  }
  // One send from MakePort's Initialise, then one for the connect and one for the disconnect of
  // each round: 7.
  EXPECT_EQ(p.out[CInstComPort::OUT_CONNECTED]->count, 1 + 3 * 2);
  // The master hanging up while the port is open does not bring the thread down.
  Connect(p);
  m_pty.HangUp();
  Trigger(p.inst, CInstComPort::IN_DISCONNECT);
  EXPECT_TRUE(Contains(p.Status(), "COM7:Closed\r\n"));
}

TEST_F(ComPortBench, PortListsHoldTheLinkedPort) {
  // 200 lies beyond the default ranges, which end at 128, so it can be listed only through its
  // link. It shares its device with COM7, and both numbers must appear.
  LinkCom(200, m_slavePath);
  LinkCom(9, "/dev/null");  // not a terminal
  Port& p = MakePort();
  Trigger(p.inst, CInstComPort::IN_LIST);
  IntArrayRef fromPort = p.inst->R2L_GetIntArray(0, CInstComPort::OUT_PORTS);
  ASSERT_TRUE(fromPort);
  auto has = [](const std::vector<int>& v, int n) { return std::find(v.begin(), v.end(), n) != v.end(); };
  EXPECT_TRUE(has(*fromPort, 7));
  EXPECT_TRUE(has(*fromPort, 200));
  EXPECT_FALSE(has(*fromPort, 9));
  EXPECT_TRUE(std::is_sorted(fromPort->begin(), fromPort->end()));
  // One list sent by Initialise and one for the trigger.
  EXPECT_EQ(p.out[CInstComPort::OUT_PORTS]->count, 2);

  auto* list = Make<CInstComPortList>(689);
  CWatch* sent = Watch(list, 0);
  list->Initialise();
  EXPECT_EQ(sent->count, 1);
  IntArrayRef fromList = list->R2L_GetIntArray(0, 0);
  ASSERT_TRUE(fromList);
  EXPECT_EQ(*fromList, *fromPort);
  Trigger(list, 0);
  EXPECT_EQ(sent->count, 2);
}

TEST_F(ComPortBench, ComNumbersNameDevices) {
  struct Row {
    int port;
    std::string device;
  } rows[] = {
      {1, "/dev/ttyS0"},     {32, "/dev/ttyS31"},    {33, "/dev/ttyUSB0"}, {65, "/dev/ttyACM0"},
      {97, "/dev/rfcomm0"},  {128, "/dev/rfcomm31"}, {129, ""},            {0, ""},
      {-3, ""},
  };
  // The rows sit on the edges of the ranges. The scratch folder links COM7 alone, so these numbers
  // show their defaults.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.port);
    EXPECT_EQ(qm::serial::ComPortDevice(row.port), row.device);
  }
  LinkCom(1, m_slavePath);
  // The result is the path of the link itself, not the terminal it points to, and it wins over
  // /dev/ttyS0.
  EXPECT_EQ(qm::serial::ComPortDevice(1), qm::serial::ComLinkFolder() + "/com1");
  EXPECT_EQ(qm::serial::ComLinkFolder(), m_config + "/Quillmere/dosdevices");
}

// The robot board's embedded port: no parent, its own default speed, received texts
// to its owner.
TEST_F(ComPortBench, EmbeddedPortHandsReceivedTextToItsOwner) {
  // Declared before the port, so it is destroyed after it and the port's owner pointer stays valid
  // throughout.
  struct Owner : IComPortOwner {
    void AppendSerialText(const CString& text) override { texts.push_back(text.str()); }
    std::vector<std::string> texts;
  } owner;
  const float at[2] = {0, 0};
  // Built directly, without Initialise or linked inputs, so the setters below stand in for the
  // inputs; being outside m_ports, it is freed by its own pointer.
  auto port = std::make_unique<CInstComPort>(586, nullptr, at);
  port->SetOwner(&owner);
  port->SetDefaultBaudRate(115200);
  port->SetHexMode(true);
  port->SetNoZeroByte(true);
  port->ConnectTo(7);
  ASSERT_TRUE(WaitUntil([&] { return !port->IsConnecting(); }));
  ASSERT_TRUE(port->IsConnected());
  EXPECT_EQ(qm::serial::GetComPortSpeed(m_slave), 115200);
  // Hex mode turns the text into bytes 23 and 53, "#" and "S"; with the zero byte off, nothing
  // follows them.
  port->QueueText("2353");
  EXPECT_EQ(ReadMaster(2), "#S");
  // The owner frames the bytes itself: each one reaches it as it comes, a zero byte too
  // (the unlinked terminator input, 0, does not apply).
  WriteMaster(std::string("\x01\x02\0", 3));
  ASSERT_TRUE(WaitUntil([&] { return owner.texts.size() == 3; }));
  EXPECT_EQ(owner.texts, (std::vector<std::string>{"01", "02", "00"}));
}

}  // namespace
