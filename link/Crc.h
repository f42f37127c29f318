#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrune::link {

// CRC-16-CCITT, reflected (0x8408), initial 0xFFFF, no final XOR: the raw
// register value ("123456789" gives 0x6F91).
uint16_t CrcRegister(const uint8_t* data, size_t size);

// The CRC as it goes on the wire: the register bit-reversed, sent most
// significant byte first ("123456789" gives 0x89F6).
uint16_t WireCrc(const uint8_t* data, size_t size);

}  // namespace kestrune::link

// POSIX declares a function ::link, so the namespace cannot sit at global
// scope; this keeps `link::` usable wherever <unistd.h> is included too.
using namespace kestrune;
