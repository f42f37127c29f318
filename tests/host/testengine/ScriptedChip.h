#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "link/Link.h"
#include "link/Pdu.h"

namespace testengine_test {

// The chip side of the serial link for tests: a link::Link, a tiny key store
// that answers chip commands as the chip does, and scriptable misbehaviour.
// Time is whatever the owner passes in.
class ScriptedChip {
public:
    explicit ScriptedChip(link::TimeMs now = 0) : link_(now) {}

    void Receive(const uint8_t* data, size_t size, link::TimeMs now);
    void Poll(link::TimeMs now);
    std::vector<uint8_t> TakeOutput() { return link_.TakeOutput(); }
    link::TimeMs NextDeadline() const;
    bool LinkUp() const { return link_.IsUp(); }
    // Answers sent and not yet acknowledged by the host.
    size_t Unacknowledged() const { return link_.Unacknowledged(); }
    // A reboot now, as a power cut would cause.
    void Restart(link::TimeMs now) { Reboot(now); }

    // The stores, by their bit of the stores word.
    void Put(uint16_t store, uint16_t key, std::vector<uint16_t> value);
    bool Has(uint16_t store, uint16_t key) const;
    std::vector<uint16_t> Get(uint16_t store, uint16_t key) const;

    // Misbehaviour. tamper changes every response before it goes out;
    // decoy, when set, gives a response sent just before each genuine one.
    std::function<void(link::Pdu&)> tamper;
    std::function<void(link::Pdu&)> decoy;
    int ignoreRequests = 0;            // the next n requests get no answer
    bool restartOnRequest = false;     // once: reboot instead of answering
    bool restartAfterRequest = false;  // once: carry the request out, then reboot
    uint16_t refuseColdReset = 0;      // a non-zero status refuses COLD_RESET
    link::TimeMs rebootMs = 300;

    // What the chip saw and did.
    std::vector<link::Pdu> requests;
    int reboots = 0;
    // Warm reset taken: the chip is in data mode and hears no frame.
    bool dataMode = false;
    std::vector<uint8_t> dataBytes;  // what reached it in data mode

private:
    void Handle(const link::Pdu& request, link::TimeMs now);
    link::Pdu Answer(const link::Pdu& request, link::TimeMs now);
    void Respond(link::Pdu response, link::TimeMs now);
    void Reboot(link::TimeMs now);
    const std::vector<uint16_t>* Find(uint16_t key, uint16_t mask) const;

    link::Link link_;
    std::map<uint16_t, std::map<uint16_t, std::vector<uint16_t>>> stores_;
    link::TimeMs rebootAt_ = link::kNever;
};

}  // namespace testengine_test
