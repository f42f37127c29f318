/*
 * Computes the link's 16-bit CRC one bit at a time, low bit first; WireCrc then mirrors the
 * finished register so the frame code can append it high byte first.
 */
#include "link/Crc.h"

namespace kestrune::link {

uint16_t CrcRegister(const uint8_t* data, size_t size) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408)
                            : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

uint16_t WireCrc(const uint8_t* data, size_t size) {
    uint16_t crc = CrcRegister(data, size);
    uint16_t reversed = 0;
    // Bit 0 of the register lands in bit 15 of the result, and bit 15 in bit 0.
    for (int bit = 0; bit < 16; ++bit) {
        reversed = static_cast<uint16_t>((reversed << 1) | ((crc >> bit) & 1));
    }
    return reversed;
}

}  // namespace kestrune::link
