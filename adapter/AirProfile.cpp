/*
 * Reads the radio's settings from the PS stores into an AirProfile, and encodes and decodes the
 * hello packet that opens a connection. A key that is missing or malformed leaves its field at the
 * default. The hello is the magic text with its terminating NUL, then four address words, a PIN
 * length word and the PIN words, each word little-endian. RefusalOf is the slave's test of a
 * decoded hello against its own profile.
 */
#include "adapter/AirProfile.h"

#include <cstdio>
#include <cstring>

#include "link/Pdu.h"

namespace adapter {
namespace {

constexpr uint16_t kKeyOwnAddress = 0x0001;
constexpr uint16_t kKeySppRole = 0x0291;
constexpr uint16_t kKeyPin = 0x0294;
constexpr uint16_t kKeyPeerAddress = 0x0297;
constexpr uint16_t kKeyFlags = 0x0299;
constexpr uint16_t kRoleMaster = 4;
constexpr uint16_t kRoleSlave = 5;
constexpr uint16_t kFlagReconnect = 0x0001;
constexpr uint16_t kFlagDiscoverable = 0x0002;
constexpr uint16_t kFlagReconnectAux = 0x0100;
constexpr size_t kMaxPinWords = 16;

const char kHelloMagic[] = "kestrune-air 1";

// Any status other than ok counts as no key.
std::optional<Value> ReadKey(const PsStores& stores, uint16_t key) {
    Value value;
    if (stores.Read(key, link::kStoreAll, kMaxValueWords, value) != link::kStatusOk) {
        return std::nullopt;
    }
    return value;
}

// Only a value of exactly four words is an address.
std::optional<AirAddress> ReadAddress(const PsStores& stores, uint16_t key) {
    const std::optional<Value> value = ReadKey(stores, key);
    if (!value || value->size() != 4) return std::nullopt;
    return AirAddress{(*value)[0], (*value)[1], (*value)[2], (*value)[3]};
}

// Low byte first, as word() in DecodeHello reads it.
void PutWord(std::vector<uint8_t>& packet, uint16_t word) {
    packet.push_back(static_cast<uint8_t>(word & 0xFF));
    packet.push_back(static_cast<uint8_t>(word >> 8));
}

}  // namespace

// Word 3 prints as four hex digits and the low byte of word 2 as two. The low byte of word 0 is
// placed above word 1. Example: {0x0012, 0xA1B2, 0x005B, 0x0002} gives "0002:5B:12A1B2".
std::string FormatAirAddress(const AirAddress& address) {
    char text[32];
    std::snprintf(text, sizeof text, "%04X:%02X:%06X", address[3], address[2] & 0xFF,
                  (static_cast<unsigned>(address[0] & 0xFF) << 16) | address[1]);
    return text;
}

std::string AirFileName(const AirAddress& address) {
    std::string name = FormatAirAddress(address);
    for (char& c : name) {
        if (c == ':') c = '-';
    }
    return name;
}

bool AirProfile::Calls() const {
    // A peer equal to the default AirAddress{} counts as no peer.
    return master && reconnect && peer != AirAddress{};
}

AirProfile ReadAirProfile(const PsStores& stores) {
    AirProfile profile;
    profile.address = ReadAddress(stores, kKeyOwnAddress);
    const std::optional<Value> role = ReadKey(stores, kKeySppRole);
    // Any other role word leaves both master and slave false.
    if (role && !role->empty()) {
        profile.master = (*role)[0] == kRoleMaster;
        profile.slave = (*role)[0] == kRoleSlave;
    }
    const std::optional<Value> flags = ReadKey(stores, kKeyFlags);
    if (flags && !flags->empty()) {
        const uint16_t word = (*flags)[0];
        profile.discoverable = (word & kFlagDiscoverable) != 0;
        // Both bits must be set; either one alone leaves reconnect false.
        profile.reconnect =
            (word & (kFlagReconnect | kFlagReconnectAux)) == (kFlagReconnect | kFlagReconnectAux);
    }
    profile.peer = ReadAddress(stores, kKeyPeerAddress).value_or(AirAddress{});
    profile.pin = ReadKey(stores, kKeyPin).value_or(Value{});
    return profile;
}

std::optional<std::string> RefusalOf(const AirProfile& slave, const Value& pin) {
    if (!slave.slave) return std::string("not in the slave role");
    if (!slave.discoverable) return std::string("not discoverable");
    // Compares every word and the length, so a PIN that is a prefix of the stored one is refused.
    if (pin != slave.pin) return std::string("the PIN differs");
    return std::nullopt;
}

std::vector<uint8_t> EncodeHello(const AirAddress& caller, const Value& pin) {
    // sizeof counts the terminating NUL, so the packet carries it, and DecodeHello compares it
    // too.
    std::vector<uint8_t> packet(kHelloMagic, kHelloMagic + sizeof kHelloMagic);
    for (uint16_t word : caller) PutWord(packet, word);
    PutWord(packet, static_cast<uint16_t>(pin.size()));
    for (uint16_t word : pin) PutWord(packet, word);
    return packet;
}

bool DecodeHello(const std::vector<uint8_t>& packet, AirAddress& caller, Value& pin) {
    const size_t head = sizeof kHelloMagic;
    // Ten bytes past the magic: four address words and the length word.
    if (packet.size() < head + 10 || std::memcmp(packet.data(), kHelloMagic, head) != 0) {
        return false;
    }
    auto word = [&](size_t index) {
        const size_t at = head + 2 * index;
        return static_cast<uint16_t>(packet[at] | (packet[at + 1] << 8));
    };
    for (size_t i = 0; i < 4; ++i) caller[i] = word(i);
    const size_t length = word(4);
    // The size must match exactly, so trailing bytes or a PIN longer than kMaxPinWords reject the
    // packet.
    if (length > kMaxPinWords || packet.size() != head + 10 + 2 * length) return false;
    pin.clear();
    for (size_t i = 0; i < length; ++i) pin.push_back(word(5 + i));
    return true;
}

}  // namespace adapter
