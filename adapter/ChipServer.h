#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "adapter/PsStores.h"

namespace adapter {

// Keeps changed persistent stores on disk. The server answers OK only after
// Save has returned true.
class StoreSink {
public:
    virtual ~StoreSink() = default;
    virtual bool Save(Store store, const KeyMap& contents) = 0;
};

struct ChipReply {
    std::vector<uint8_t> response;  // empty: nothing to send
    bool rebootRequested = false;
    bool keepRam = false;       // a warm reset: RAM survives, data mode follows
    bool writeNotKept = false;  // a write to a stuck key, answered OK
};

// The chip-command server: request PDUs in, response PDUs out. Every field
// of a request is checked before it is used; requests it cannot make sense
// of are ignored, requests it understands but cannot serve get a status.
class ChipServer {
public:
    // Writes to stuckKeys are answered OK and change nothing, as a worn
    // store cell that takes no write: the fault a host's read-back catches.
    ChipServer(PsStores& stores, StoreSink& sink, std::set<uint16_t> stuckKeys = {})
        : stores_(stores), sink_(sink), stuckKeys_(std::move(stuckKeys)) {}

    // A PDU from channel 2.
    ChipReply HandlePdu(const uint8_t* data, size_t size);
    // A host-controller command from channel 5; the reply is an event.
    ChipReply HandleHostController(const uint8_t* data, size_t size);

private:
    ChipReply Handle(const uint8_t* data, size_t size);
    uint16_t ServePs(uint16_t type, std::vector<uint16_t>& payload, bool& notKept);
    uint16_t ServePsSize(uint16_t type, std::vector<uint16_t>& payload);
    uint16_t ServeClear(uint16_t type, const std::vector<uint16_t>& payload);
    // Saves the persistent stores among changed; on failure puts back the
    // snapshot so that memory and disk agree.
    bool Persist(const std::vector<Store>& changed,
                 const std::vector<std::pair<Store, KeyMap>>& snapshot);

    PsStores& stores_;
    StoreSink& sink_;
    std::set<uint16_t> stuckKeys_;
};

}  // namespace adapter
