// The switch of an adapter's data mode into the chip's link: "AT+BTI1", a
// carriage return and a zero byte, at the data mode's speed, 8N1.
#pragma once

#include <stdint.h>

#include <string>

#include "serial/SerialPort.h"

namespace connection {

// Writes the nine bytes to the port at dataBaud 8N1 and waits until they
// have left, ready for the port to change to linkBaud for the link. The
// port is opened (trying again for up to readyWaitMs while it cannot be)
// unless it is open already, and stays open: the chip speaks as soon as it
// has switched, and a close would lose that. False with the reason when the
// port cannot be used.
bool SendPreOpenCommand(serial::SerialPort& line, const std::string& port, uint32_t dataBaud,
                        uint32_t linkBaud, std::string& error, uint32_t readyWaitMs = 0);

// The reason the last system call on a port failed, for messages.
std::string LastPortError();

}  // namespace connection
