// The kernel's arbitrary-rate request (termios2, BOTHER). Its header clashes with the C
// library's <termios.h>, so this file includes only the kernel's.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "components/devices/serial/SerialDevices.h"

namespace qm::serial {

int GetComPortSpeed(int fd) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return 0;
  return (int)t.c_ospeed;
}

bool SetArbitraryComPortSpeed(int fd, int baudRate) {
  termios2 t{};
  if (baudRate <= 0 || ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_cflag &= ~(tcflag_t)(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ospeed = (speed_t)baudRate;
  t.c_ispeed = (speed_t)baudRate;
  return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace qm::serial
