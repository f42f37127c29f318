/*
 * Plays the chip side of the link. Host bytes pass through link::Link, and each delivered
 * chip-command PDU that is not a response is recorded and answered from in-memory stores keyed by
 * store bit, then key. Answers go back over the same link. Poll drives the link's timers and any
 * pending reboot, which wipes RAM and restarts the link. Public fields let a test ignore requests,
 * reboot around them, alter answers, send a decoy first, refuse resets or enter a data mode where
 * bytes are only collected.
 */
#include "ScriptedChip.h"

#include <algorithm>

namespace testengine_test {

namespace {

// Search order of reads and writes; ROM is never written.
constexpr uint16_t kStoreOrder[] = {link::kStoreRam, link::kStoreImplementation,
                                    link::kStoreFactory, link::kStoreRom};

bool InMask(uint16_t store, uint16_t mask) {
    // kStoreAll selects every store; any other mask must have the store's bit set.
    return mask == link::kStoreAll || (mask & store);
}

}  // namespace

void ScriptedChip::Receive(const uint8_t* data, size_t size, link::TimeMs now) {
    // In data mode the link is bypassed and bytes are only collected.
    if (dataMode) {
        dataBytes.insert(dataBytes.end(), data, data + size);
        return;
    }
    link_.Receive(data, size, now);
    for (const link::Delivered& delivered : link_.TakeDelivered()) {
        if (delivered.channel != link::kChannelChipCommand) continue;
        auto pdu = link::ParsePdu(delivered.payload.data(), delivered.payload.size());
        // Responses and unparsable payloads are dropped, so the chip never answers an answer.
        if (pdu && pdu->type != link::kGetResp) Handle(*pdu, now);
    }
}

void ScriptedChip::Poll(link::TimeMs now) {
    if (dataMode) return;
    // A pending cold reset takes effect here once its time comes, before the link is polled.
    if (now >= rebootAt_) Reboot(now);
    link_.Poll(now);
}

link::TimeMs ScriptedChip::NextDeadline() const {
    // The earlier of the link's timers and the pending reboot, so the owner wakes in time for
    // either.
    return std::min(link_.NextDeadline(), rebootAt_);
}

void ScriptedChip::Put(uint16_t store, uint16_t key, std::vector<uint16_t> value) {
    stores_[store][key] = std::move(value);
}

bool ScriptedChip::Has(uint16_t store, uint16_t key) const {
    auto it = stores_.find(store);
    return it != stores_.end() && it->second.count(key) != 0;
}

std::vector<uint16_t> ScriptedChip::Get(uint16_t store, uint16_t key) const {
    // A missing value gives an empty vector, not an error.
    return Has(store, key) ? stores_.at(store).at(key) : std::vector<uint16_t>{};
}

const std::vector<uint16_t>* ScriptedChip::Find(uint16_t key, uint16_t mask) const {
    // The first store in kStoreOrder that the mask selects and that holds the key wins, so RAM
    // shadows implementation, factory and ROM.
    for (uint16_t store : kStoreOrder) {
        if (InMask(store, mask) && Has(store, key)) return &stores_.at(store).at(key);
    }
    return nullptr;
}

void ScriptedChip::Handle(const link::Pdu& request, link::TimeMs now) {
    // Recorded before any misbehaviour applies, so ignored and restart-causing requests still show
    // in requests.
    requests.push_back(request);
    if (restartOnRequest) {
        restartOnRequest = false;
        Reboot(now);
        return;
    }
    if (ignoreRequests > 0) {
        --ignoreRequests;
        return;
    }
    if (request.varid == link::kVarWarmReset && request.type == link::kSetReq &&
        refuseColdReset == 0) {
        // Acknowledged, then the UART is the data pipe: RAM kept.
        link_.Poll(now);
        ++reboots;
        dataMode = true;
        return;
    }
    if (request.varid == link::kVarColdReset && request.type == link::kSetReq &&
        refuseColdReset == 0) {
        // No answer: reboot once the link has acknowledged the request.
        rebootAt_ = now + rebootMs;
        return;
    }
    link::Pdu response = Answer(request, now);
    // Answer has already applied any write or clear, but the reboot sends nothing and wipes the
    // RAM store.
    if (restartAfterRequest) {
        restartAfterRequest = false;
        Reboot(now);
        return;
    }
    Respond(std::move(response), now);
}

link::Pdu ScriptedChip::Answer(const link::Pdu& request, link::TimeMs) {
    link::Pdu response = request;
    response.type = link::kGetResp;
    std::vector<uint16_t>& p = response.payload;
    // Sets the status on the copy and returns it, so each case ends in one call.
    auto status = [&](uint16_t s) {
        response.status = s;
        return response;
    };
    switch (request.varid) {
        case link::kVarPs: {
            if (p.size() < 3) return status(link::kStatusBadReq);
            // A request's payload is key, length and stores mask, followed by value words for a
            // write.
            uint16_t key = p[0], length = p[1], mask = p[2];
            if (request.type == link::kGetReq) {
                const std::vector<uint16_t>* value = Find(key, mask);
                if (!value) return status(link::kStatusNoValue);
                // A get whose length is smaller than the value is refused, not truncated: length 2
                // for a 3-word value gives kStatusTooBig.
                if (length < value->size()) return status(link::kStatusTooBig);
                // The answer echoes key and mask with the true size, followed by the words.
                p = {key, static_cast<uint16_t>(value->size()), mask};
                p.insert(p.end(), value->begin(), value->end());
                return status(link::kStatusOk);
            }
            if (length > 255) return status(link::kStatusTooBig);
            if (p.size() < 3u + length) return status(link::kStatusBadReq);
            // Writes go to the first selected store in order, never ROM; a mask that selects no
            // writable store gets kStatusReadOnly.
            for (uint16_t store : kStoreOrder) {
                if (store == link::kStoreRom) break;
                if (InMask(store, mask)) {
                    Put(store, key, std::vector<uint16_t>(p.begin() + 3, p.begin() + 3 + length));
                    return status(link::kStatusOk);
                }
            }
            return status(link::kStatusReadOnly);
        }
        case link::kVarPsSize: {
            if (p.size() < 3) return status(link::kStatusBadReq);
            const std::vector<uint16_t>* value = Find(p[0], p[2]);
            if (!value) return status(link::kStatusNoValue);
            // The size goes into the length word; key and mask are echoed.
            p[1] = static_cast<uint16_t>(value->size());
            return status(link::kStatusOk);
        }
        case link::kVarPsClrStores: {
            if (p.size() < 2) return status(link::kStatusBadReq);
            for (uint16_t store : kStoreOrder) {
                // Erases the key from each selected writable store and succeeds even when it was
                // absent.
                if (store != link::kStoreRom && InMask(store, p[1])) stores_[store].erase(p[0]);
            }
            return status(link::kStatusOk);
        }
        case link::kVarColdReset:
        case link::kVarWarmReset:
            // Handle takes both resets itself when refuseColdReset is zero, so this returns that
            // non-zero value as the refusal status.
            return status(refuseColdReset);
        default:
            return status(link::kStatusNoSuchVarid);
    }
}

void ScriptedChip::Respond(link::Pdu response, link::TimeMs now) {
    if (tamper) tamper(response);
    if (decoy) {
        // The decoy copies the response after tamper has run, so it starts from the altered answer
        // and goes out before it.
        link::Pdu fake = response;
        decoy(fake);
        link_.Send(link::kChannelChipCommand, link::EncodePdu(fake), now);
    }
    link_.Send(link::kChannelChipCommand, link::EncodePdu(response), now);
}

void ScriptedChip::Reboot(link::TimeMs now) {
    // Clears any pending reboot and drops only the RAM store before restarting the link.
    ++reboots;
    rebootAt_ = link::kNever;
    stores_.erase(link::kStoreRam);
    link_.Restart(now);
}

}  // namespace testengine_test
