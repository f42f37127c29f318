#include "adapter/AirDamage.h"

namespace adapter {

// Apart from the frame faults' generators, so that both can be on at once
// without mirroring each other.
AirDamage::AirDamage(double chance, uint64_t seed) : chance_(chance), random_(seed ^ 0xA1Du) {}

void AirDamage::Pass(std::vector<uint8_t>& bytes) {
    if (chance_ <= 0) return;
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<int> bit(0, 7);
    for (uint8_t& byte : bytes) {
        if (chance(random_) >= chance_) continue;
        byte = static_cast<uint8_t>(byte ^ (1u << bit(random_)));
        ++damaged_;
    }
}

}  // namespace adapter
