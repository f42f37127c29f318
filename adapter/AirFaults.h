#pragma once

#include <cstdint>

#include "link/Link.h"

namespace adapter {

// What can go wrong with the adapter's radio, for tests of what a host
// makes of it.
struct AirFaults {
    bool dead = false;        // never on the air: neither answers nor calls
    link::TimeMs pageMs = 0;  // a call is answered this long after its hello
    double damage = 0;        // chance that a byte over the air has a bit flipped
    uint64_t seed = 1;        // of the damage
};

}  // namespace adapter
