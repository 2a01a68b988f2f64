// Serial ports as the COM port components see them: a COM number names a device (a
// link in the user's settings folder, or the default of its range), a port opens as a
// raw termios device, and its speed, stop bits, parity and data bits come in the codes
// of the Windows device-control block.
#pragma once
#include <string>
#include <vector>

struct termios;

namespace qm::serial {

// The device of COM `port`: $XDG_CONFIG_HOME/Quillmere/dosdevices/comN when that link
// exists; else COM1-32 /dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31, COM65-96 /dev/ttyACM0-31,
// COM97-128 /dev/rfcomm0-31; empty for any other number.
std::string ComPortDevice(int port);
// The folder of the COM links.
std::string ComLinkFolder();

// The COM numbers, in order, whose device exists and answers as a terminal (legacy
// /dev/ttyS entries only when their driver reports a real UART).
std::vector<int> ListComPorts();

// Opens the device for reading and writing, never as the controlling terminal and
// without waiting for a carrier; -1 unless it answers as a terminal.
int OpenComPort(const std::string& device);
// Whether fd still answers as a terminal (the port is open).
bool IsComPortOpen(int fd);

// Raw mode with the given settings. Stop bits: 0 one, 2 two (1, one and a half, has no
// termios form and is refused). Parity: 0 none, 1 odd, 2 even, 3 mark, 4 space. Data
// bits 5 to 8. Any positive speed: a rate without a standard code goes through the
// kernel's arbitrary-rate request. False when a value is refused or the driver refuses.
bool ConfigureComPort(int fd, int baudRate, int stopBits, int parity, int dataBits);

// The settings of ConfigureComPort applied to t, the speed only when it has a standard
// code; false when a value is refused. Pseudo-terminals keep only part of them (always
// 8 bits, no parity), so tests read them here.
bool MakeComPortSettings(termios& t, int baudRate, int stopBits, int parity, int dataBits);
bool IsStandardSpeed(int baudRate);

// The port's output speed in bits per second, 0 when it cannot be read.
int GetComPortSpeed(int fd);
// Sets an output and input speed that has no standard code; false when refused.
bool SetArbitraryComPortSpeed(int fd, int baudRate);

}  // namespace qm::serial
