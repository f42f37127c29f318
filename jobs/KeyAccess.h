// Reading keys and the adapter's identity through a session, with the
// outcome of each read kept apart: a key the chip does not hold is not a
// failed read.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "connection/AdapterOutput.h"
#include "config/Encodings.h"
#include "keytext/KeyWords.h"
#include "testengine/Session.h"

namespace jobs {

struct KeyReads {
    keytext::KeyWords held;
    std::vector<uint16_t> absent;  // the chip holds no value in the stores asked
    // Reads that failed otherwise, with the reason.
    std::vector<std::pair<uint16_t, std::string>> failed;
};

// Reads each key (store mask STORE_READ unless given), reporting progress as
// keys done of total from done on.
KeyReads ReadKeys(testengine::Session& session, const std::vector<uint16_t>& keys,
                  connection::AdapterOutput& output, size_t done, size_t total,
                  uint16_t stores = 7);

// The chip's own address, also as text into address; nothing (and address
// untouched) when it cannot be read.
std::optional<PeerAddress> ReadAddress(testengine::Session& session, std::string& address);
// The firmware version as the terminal may show it; empty when unreadable.
std::string ReadFirmware(testengine::Session& session);

// "&0293 (name)" or "&0300" for messages.
std::string KeyLabel(uint16_t key);

}  // namespace jobs
