#include "adapter/FaultLine.h"

#include "link/Frame.h"

namespace adapter {
namespace {

constexpr uint8_t kFrameEnd = 0xC0;
// Escaping at most doubles a packet; anything longer is not a frame.
constexpr size_t kMaxFrameBytes = 2 * link::kMaxPacketBytes + 2;

}  // namespace

FaultLine::FaultLine(const FaultRates& rates, uint64_t seed) : rates_(rates), random_(seed) {}

double FaultLine::Chance() {
    // The standard fixes mt19937_64's output but not the distributions':
    // build the fraction here so that a seed means the same everywhere.
    return static_cast<double>(random_() >> 11) * (1.0 / 9007199254740992.0);
}

std::vector<uint8_t> FaultLine::Pass(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = data[i];
        if (frame_.empty()) {
            if (byte == kFrameEnd) {
                frame_.push_back(byte);
            } else {
                out.push_back(byte);
            }
            continue;
        }
        if (byte == kFrameEnd && frame_.size() == 1) {
            // Two delimiters in a row: the first opened nothing.
            out.push_back(kFrameEnd);
            continue;
        }
        frame_.push_back(byte);
        if (byte == kFrameEnd) {
            FinishFrame(out);
        } else if (frame_.size() >= kMaxFrameBytes) {
            out.insert(out.end(), frame_.begin(), frame_.end());
            frame_.clear();
        }
    }
    return out;
}

void FaultLine::FinishFrame(std::vector<uint8_t>& out) {
    ++counts_.frames;
    const double chance = Chance();
    if (chance < rates_.drop) {
        ++counts_.dropped;
    } else if (chance < rates_.drop + rates_.corrupt) {
        ++counts_.corrupted;
        // Any byte between the delimiters, any one bit of it.
        const size_t inner = frame_.size() - 2;
        const size_t index = 1 + static_cast<size_t>(random_() % inner);
        frame_[index] ^= static_cast<uint8_t>(1u << (random_() % 8));
        out.insert(out.end(), frame_.begin(), frame_.end());
    } else if (chance < rates_.drop + rates_.corrupt + rates_.duplicate) {
        ++counts_.duplicated;
        out.insert(out.end(), frame_.begin(), frame_.end());
        out.insert(out.end(), frame_.begin(), frame_.end());
    } else {
        out.insert(out.end(), frame_.begin(), frame_.end());
    }
    frame_.clear();
}

}  // namespace adapter
