#pragma once

#include <cstdint>
#include <termios.h>

namespace serial {

// Turns tio into the link's line settings: raw, 8 data bits, even parity,
// 1 stop bit, no flow control, reads that never block, at baud bit/s.
// False when the rate is not one the terminal interface knows.
bool MakeRaw8E1(termios& tio, uint32_t baud);

}  // namespace serial
