// How key words become form text and back. No Windows here: the host tests
// check these directly.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// Uppercase hexadecimal with leading zeros, exactly 2, 4 or 6 characters at
// the start of buffer, no terminator. FormatHex6 shows the low 24 bits: a
// LAP is 24 bits wide, and only a stored address typed with a minus sign is
// wider.
void FormatHex2(uint8_t value, char* buffer);
void FormatHex4(uint16_t value, char* buffer);
void FormatHex6(uint32_t value, char* buffer);

// A typed address field as an unsigned hexadecimal number: leading white
// space, an optional sign, an optional 0x prefix, then digits up to the
// first other character. No digit gives 0; a minus sign negates modulo 2^32.
uint32_t ParseAddressField(const char* text);

struct PeerAddress {
    uint16_t nap = 0;
    uint8_t uap = 0;
    uint32_t lap = 0;
};

// The three typed edits: the NAP keeps the low 16 bits, the UAP the low 8,
// the LAP all 32.
PeerAddress ParsePeerAddress(const char* nap, const char* uap, const char* lap);

// KEY_PEER_BDADDR: LAP bits 31-16, LAP bits 15-0, UAP, NAP.
void PeerAddressToWords(const PeerAddress& address, uint16_t words[4]);
PeerAddress PeerAddressFromWords(const uint16_t words[4]);

// One text byte per word, sign-extended (0xE9 becomes 0xFFE9). Writes
// `length` words.
void TextToWords(const char* text, size_t length, uint16_t* words);
// The low byte of each of `count` words; the text ends early at the first
// zero low byte.
std::string WordsToText(const uint16_t* words, size_t count);
// Two characters per word, low byte first; ends at the first zero byte.
std::string PackedWordsToText(const uint16_t* words, size_t count);

// The number of words a read delivered that may be trusted: the count it
// reported, never more than the array length it was given.
inline uint16_t DeliveredWords(uint16_t reported, uint16_t arrayLength) {
    return reported < arrayLength ? reported : arrayLength;
}

// The factory PIN setting must be exactly four decimal digits.
bool IsFactoryPin(const char* text);
