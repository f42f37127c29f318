#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace adapter {

// A radio link that damages bytes: each byte has one bit flipped with the
// given chance, chosen by a seeded generator so that a run can be repeated.
class AirDamage {
public:
    AirDamage(double chance, uint64_t seed);

    void Pass(std::vector<uint8_t>& bytes);
    size_t Damaged() const { return damaged_; }

private:
    double chance_;
    std::mt19937_64 random_;
    size_t damaged_ = 0;
};

}  // namespace adapter
