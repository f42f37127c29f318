/*
 * Converts between the words of store keys and the text that the form shows or that the user
 * types. Hex formatting writes a fixed number of digits and no terminator, typed address fields
 * are parsed as hexadecimal with wraparound, and the peer address is packed into four words and
 * back. Text is stored one byte per word or, in packed form, two bytes per word with the low byte
 * first.
 */
#include "config/Encodings.h"

#include "config/KeyMap.h"

namespace {

void FormatHex(uint32_t value, int width, char* buffer) {
    static const char digits[] = "0123456789ABCDEF";
    // Digits are filled from the last one backwards, so digits beyond the width are dropped:
    // 0x1234567 at width 6 gives "234567".
    for (int position = width - 1; position >= 0; --position) {
        buffer[position] = digits[value & 0xF];
        value >>= 4;
    }
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsSpace(char c) {
    // '\t' through '\r' covers tab, line feed, vertical tab, form feed and carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

void FormatHex2(uint8_t value, char* buffer) {
    FormatHex(value, 2, buffer);
}
void FormatHex4(uint16_t value, char* buffer) {
    FormatHex(value, 4, buffer);
}
void FormatHex6(uint32_t value, char* buffer) {
    FormatHex(value, 6, buffer);
}

uint32_t ParseAddressField(const char* text) {
    const char* p = text;
    while (IsSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    // A bare "0x" with no digits after it gives 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    uint32_t value = 0;
    for (int digit; (digit = HexDigitValue(*p)) >= 0; ++p) {
        value = value * 16 + static_cast<uint32_t>(digit);  // wraps: keeps the last digits
    }
    // For example, "-1" gives 0xFFFFFFFF.
    return negative ? 0u - value : value;
}

PeerAddress ParsePeerAddress(const char* nap, const char* uap, const char* lap) {
    PeerAddress address;
    address.nap = static_cast<uint16_t>(ParseAddressField(nap));
    address.uap = static_cast<uint8_t>(ParseAddressField(uap));
    address.lap = ParseAddressField(lap);
    return address;
}

void PeerAddressToWords(const PeerAddress& address, uint16_t words[4]) {
    // For example, LAP 0x123456 is stored as the words 0x0012 and 0x3456.
    words[0] = static_cast<uint16_t>(address.lap >> 16);
    words[1] = static_cast<uint16_t>(address.lap & 0xFFFF);
    words[2] = address.uap;
    words[3] = address.nap;
}

PeerAddress PeerAddressFromWords(const uint16_t words[4]) {
    PeerAddress address;
    address.lap = static_cast<uint32_t>(words[0]) << 16 | words[1];
    // Only the low byte of the UAP word counts; the high byte is ignored.
    address.uap = static_cast<uint8_t>(words[2] & 0xFF);
    address.nap = words[3];
    return address;
}

void TextToWords(const char* text, size_t length, uint16_t* words) {
    for (size_t i = 0; i < length; ++i) {
        const uint16_t byte = static_cast<unsigned char>(text[i]);
        words[i] = byte >= 0x80 ? static_cast<uint16_t>(0xFF00 | byte) : byte;
    }
}

std::string WordsToText(const uint16_t* words, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        // Only the low byte is kept, so a sign-extended 0xFFE9 written by TextToWords reads back
        // as the byte 0xE9.
        const char byte = static_cast<char>(words[i] & 0xFF);
        if (byte == '\0') break;
        text += byte;
    }
    return text;
}

std::string PackedWordsToText(const uint16_t* words, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        for (int shift : {0, 8}) {
            const char byte = static_cast<char>((words[i] >> shift) & 0xFF);
            // A zero in either byte ends the text, so text of odd length ends at the high byte of
            // its last word.
            if (byte == '\0') return text;
            text += byte;
        }
    }
    return text;
}

bool IsFactoryPin(const char* text) {
    if (text == nullptr) return false;
    size_t n = 0;
    for (; text[n] != '\0'; ++n) {
        // Any character that is not a digit, including a sign or a space, is rejected before the
        // length is checked.
        if (text[n] < '0' || text[n] > '9') return false;
    }
    return n == FACTORY_PIN_DIGITS;
}
