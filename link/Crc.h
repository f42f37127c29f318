#pragma once

#include <cstddef>
#include <cstdint>

namespace link {

// CRC-16-CCITT, reflected (0x8408), initial 0xFFFF, no final XOR: the raw
// register value ("123456789" gives 0x6F91).
uint16_t CrcRegister(const uint8_t* data, size_t size);

// The CRC as it goes on the wire: the register bit-reversed, sent most
// significant byte first ("123456789" gives 0x89F6).
uint16_t WireCrc(const uint8_t* data, size_t size);

}  // namespace link
