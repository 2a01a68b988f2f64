/*
 * Maps COM numbers to Linux serial devices, finds those that respond, and opens and configures
 * them through termios. A number resolves first to a link in the user's dosdevices folder, then to
 * a default device name. ListComPorts puts each candidate through that mapping and a trial open,
 * while a connection calls ComPortDevice, OpenComPort and ConfigureComPort in that order. The
 * functions keep no state between calls, and an open descriptor belongs to the caller.
 */
#include "components/devices/serial/SerialDevices.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/registry.h"

namespace qm::serial {

namespace {

// The default devices, 32 COM numbers each, in COM order.
constexpr const char* kRanges[] = {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM", "/dev/rfcomm"};
constexpr int kPerRange = 32;
// Four ranges of 32 give COM1 to COM128; a higher number exists only as a link.
constexpr int kDefaultPorts = kPerRange * (int)std::size(kRanges);

struct Speed {
  int rate;
  speed_t code;
};
// Searched from end to end, so the order does not matter. A rate missing here goes through
// SetArbitraryComPortSpeed.
constexpr Speed kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// A legacy 8250 entry exists for every possible UART; only those the driver found
// hardware for count.
bool IsRealUart(int fd, const std::string& device) {
  // With a start position of 0, rfind tests only whether the name begins with this prefix. Other
  // devices pass without the driver being asked.
  if (device.rfind("/dev/ttyS", 0) != 0) return true;
  serial_struct info{};
  return ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
}

bool Answers(const std::string& device) {
  const int fd = OpenComPort(device);
  if (fd < 0) return false;
  char resolved[PATH_MAX];
  // The link is resolved first: a "com5" that points to /dev/ttyS0 would otherwise miss the prefix
  // test and count as real. If resolving fails, the name is used as given.
  const bool real = IsRealUart(fd, realpath(device.c_str(), resolved) ? resolved : device);
  close(fd);
  return real;
}

// "comN" with N a decimal number from 1: N, else 0.
int LinkNumber(const char* name) {
  // Case is ignored. "com12" gives 12, while "com", "com07" and "com1x" give 0.
  if (strncasecmp(name, "com", 3) != 0 || !name[3] || name[3] == '0') return 0;
  long n = 0;
  for (const char* p = name + 3; *p; ++p) {
    // The limit is tested before the next digit is added, so n stays at or below 1000009 and
    // cannot overflow.
    if (*p < '0' || *p > '9' || n > 100000) return 0;
    n = n * 10 + (*p - '0');
  }
  return (int)n;
}

}  // namespace

std::string ComLinkFolder() { return GetUserConfigFolder() + "/dosdevices"; }

std::string ComPortDevice(int port) {
  if (port <= 0) return std::string();
  const std::string link = ComLinkFolder() + "/com" + std::to_string(port);
  struct stat st;
  // lstat does not follow the link, so a broken link still claims its number and the port does not
  // fall back to the default device.
  if (lstat(link.c_str(), &st) == 0) return link;
  if (port > kDefaultPorts) return std::string();
  // COM35: 34 / 32 = 1 selects /dev/ttyUSB and 34 % 32 = 2 makes it /dev/ttyUSB2.
  return kRanges[(port - 1) / kPerRange] + std::to_string((port - 1) % kPerRange);
}

std::vector<int> ListComPorts() {
  std::vector<int> numbers;
  for (int port = 1; port <= kDefaultPorts; ++port) numbers.push_back(port);
  if (DIR* dir = opendir(ComLinkFolder().c_str())) {
    while (dirent* entry = readdir(dir))
      if (const int n = LinkNumber(entry->d_name); n > kDefaultPorts) numbers.push_back(n);
    closedir(dir);
  }
  std::sort(numbers.begin(), numbers.end());
  // Names that differ only in case, such as "com200" and "COM200", give the same number twice.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::vector<int> present;
  for (int port : numbers) {
    const std::string device = ComPortDevice(port);
    struct stat st;
    // The cheap tests come first and the trial open last. stat follows links, so the target itself
    // must be a character device; a port that cannot be opened is left out.
    if (!device.empty() && stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && Answers(device))
      present.push_back(port);
  }
  return present;
}

int OpenComPort(const std::string& device) {
  // Non-blocking: a port without carrier would otherwise hold the open forever; the
  // I/O thread waits with poll.
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // Reading the terminal settings fails on anything that is not a terminal, so such a file is
  // closed again and reported as -1.
  if (!IsComPortOpen(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool IsComPortOpen(int fd) {
  termios t;
  return fd >= 0 && tcgetattr(fd, &t) == 0;
}

// Starts from the port's current settings and applies nothing if a value is refused. A rate
// outside the table, such as 250000, is requested last, after the other settings are in force.
bool ConfigureComPort(int fd, int baudRate, int stopBits, int parity, int dataBits) {
  termios t;
  if (tcgetattr(fd, &t) != 0 || !MakeComPortSettings(t, baudRate, stopBits, parity, dataBits)) return false;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  return IsStandardSpeed(baudRate) || SetArbitraryComPortSpeed(fd, baudRate);
}

bool IsStandardSpeed(int baudRate) {
  return std::any_of(std::begin(kSpeeds), std::end(kSpeeds), [&](const Speed& s) { return s.rate == baudRate; });
}

// May leave t partly changed when it returns false, so the caller must not apply it then.
bool MakeComPortSettings(termios& t, int baudRate, int stopBits, int parity, int dataBits) {
  if (baudRate <= 0) return false;
  cfmakeraw(&t);
  // CLOCAL ignores the modem control lines and CREAD turns the receiver on.
  t.c_cflag |= CLOCAL | CREAD;
  // The size bits form one field and must be cleared before a size is set: CS7 added to the CS8
  // left by cfmakeraw would still read as CS8.
  t.c_cflag &= ~(tcflag_t)(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  t.c_iflag &= ~(tcflag_t)(IXON | IXOFF | IXANY | INPCK);
  switch (dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    case 8: t.c_cflag |= CS8; break;
    default: return false;
  }
  // The codes are not counts: 0 means one stop bit and 2 means two; any other value, 1 included,
  // is refused.
  switch (stopBits) {
    case 0: break;
    case 2: t.c_cflag |= CSTOPB; break;
    default: return false;
  }
  // 0 is none, 1 odd, 2 even, 3 mark and 4 space. CMSPAR makes the parity bit constant, and PARODD
  // then selects mark.
  switch (parity) {
    case 0: break;
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
    default: return false;
  }
  // With both at zero a read returns at once with whatever has arrived; the waiting is left to
  // poll.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  // A rate without a code is set afterwards through the arbitrary-rate request.
  for (const Speed& s : kSpeeds) {
    if (s.rate != baudRate) continue;
    cfsetispeed(&t, s.code);
    cfsetospeed(&t, s.code);
  }
  return true;
}

}  // namespace qm::serial
