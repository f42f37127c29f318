// A known-good adapter made the peer of a unit for the proof over the air,
// and let go again, without its persistent store ever being written: its
// settings for the unit live in the chip's RAM store, which a warm reset
// applies and keeps and a cold reset clears.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "config/Encodings.h"
#include "testengine/Session.h"

namespace jobs {

struct GoldenPeer {
    PeerAddress unit;
    std::vector<uint16_t> pin;  // the unit's PIN, a character a word
};

// Master role, reconnection on, not discoverable, the unit as its peer and
// the unit's PIN, each written to RAM and read back from RAM; then a warm
// reset, after which the golden calls the unit from its data mode. The
// flags' other bits are the golden's own. False with the reason in error.
bool TakePeer(testengine::Session& golden, const GoldenPeer& peer, std::string& error);

// A cold reset: RAM is cleared and the golden is what its persistent store
// says, in link mode for its next unit.
bool LetGo(testengine::Session& golden, std::string& error);

}  // namespace jobs
