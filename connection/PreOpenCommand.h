// The switch of an adapter's data mode into the chip's link: "AT+BTI1", a
// carriage return and a zero byte, at the data mode's speed, 8N1.
#pragma once

#include <stdint.h>

#include <string>

namespace connection {

// Opens the port at dataBaud 8N1 (trying again for up to readyWaitMs while
// it cannot be opened), writes the nine bytes, lets them leave and closes
// it. False with the reason when the port cannot be used.
bool SendPreOpenCommand(const std::string& port, uint32_t dataBaud, std::string& error,
                        uint32_t readyWaitMs = 0);

// The reason the last system call on a port failed, for messages.
std::string LastPortError();

}  // namespace connection
