// Opening a port that may not be ready yet.
#pragma once

#include <stdint.h>

#include <string>

#include "serial/SerialPort.h"

namespace connection {

// Opens the port as SerialPort::Open does; while it cannot be opened, tries
// again for up to waitMs. False once that time has passed too.
bool OpenWhenReady(serial::SerialPort& port, const std::string& name, uint32_t baud,
                   serial::Parity parity, uint32_t waitMs);

}  // namespace connection
