#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "adapter/PsStores.h"

namespace adapter {

// A Bluetooth device address as the chip stores it: LAP high, LAP low,
// UAP, NAP (key 0x0001 for its own, 0x0297 for the peer's).
using AirAddress = std::array<uint16_t, 4>;

// "0002:5B:12A1B2".
std::string FormatAirAddress(const AirAddress& address);
// "0002-5B-12A1B2": the address as a file name.
std::string AirFileName(const AirAddress& address);

// What the radio does after a boot, from the stores as they are then.
struct AirProfile {
    std::optional<AirAddress> address;  // nothing: the chip has no address key
    bool master = false;
    bool slave = false;
    bool discoverable = false;
    bool reconnect = false;  // both reconnect bits set
    AirAddress peer{};
    Value pin;

    // A master that connects on its own: reconnect set and a peer address.
    bool Calls() const;
};

AirProfile ReadAirProfile(const PsStores& stores);

// Why a slave turns down a master that offers pin, or nothing when it
// takes it. The reason is for the trace; it never holds the PIN.
std::optional<std::string> RefusalOf(const AirProfile& slave, const Value& pin);

// The first packet of a connection: the caller's address and PIN.
std::vector<uint8_t> EncodeHello(const AirAddress& caller, const Value& pin);
// Checks every byte; false for anything that is not a hello.
bool DecodeHello(const std::vector<uint8_t>& packet, AirAddress& caller, Value& pin);

}  // namespace adapter
