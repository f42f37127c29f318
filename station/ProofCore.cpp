/*
 * Decides, with no I/O, whether a unit and a golden pass a random block to each other. Connecting
 * queues probes to both sides every kProbeIntervalMs until any data arrives or connectLimitMs
 * passes. Settling then ignores traffic until kSettleQuietMs of quiet. Exchanging queues the block
 * to both sides and checks each side's bytes until both hold it whole or the wire time plus slack
 * runs out. The caller feeds Received and TimePassed, drains TakeToSend, and calls again by
 * NextDeadline.
 */
#include "station/ProofCore.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <utility>

namespace station {
namespace {

// Nothing an adapter's data mode takes for a command, nor the start of one.
const uint8_t kProbe[] = {0x55, 0x55, 0x55, 0x55};
const char kSwitchCommand[] = "AT+BTI1\r";

// Example: 2000 gives "2"; 1250 rounds to 13 tenths, "1.3"; 1240 gives "1.2".
std::string Seconds(int64_t ms) {
    if (ms % 1000 == 0) return std::to_string(ms / 1000);
    const int64_t tenths = (ms + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

std::string DataLine::Text() const {
    return std::to_string(baud) + " 8" + std::string(1, parity) + std::to_string(stopBits);
}

// A start bit, eight data bits, one parity bit unless 'N', then the stop bits, so 8N1 is 10.
unsigned DataLine::BitsPerByte() const {
    return 1 + 8 + (parity == 'N' ? 0 : 1) + stopBits;
}

// Rounded up: 100 bytes at 9600 8N1 is 1,000,000 / 9600 = 104.17, so 105 ms; a baud of 0 gives 0.
int64_t DataLine::WireMs(size_t count) const {
    if (baud == 0) return 0;
    const uint64_t bits = uint64_t{count} * BitsPerByte() * 1000;
    return static_cast<int64_t>((bits + baud - 1) / baud);
}

std::string ProofResult::Message() const {
    switch (end) {
        case ProofEnd::Proven:
            return "";
        case ProofEnd::NoConnection:
            return "no connection over the air within " + Seconds(connectLimitMs) + " s";
        case ProofEnd::DataDiffers:
            return "the unit's data differs from byte " + std::to_string(byte);
        case ProofEnd::UnitSendsNothing:
            return "the unit sends nothing at " + unitLine.Text();
    }
    return "";
}

std::vector<uint8_t> RandomBlock(size_t size, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> block(size);
    for (uint8_t& b : block) b = static_cast<uint8_t>(byte(random));
    const size_t length = std::strlen(kSwitchCommand);
    // Every byte of kSwitchCommand is below 0x80, so flipping the top bit of a match's first byte
    // breaks it and cannot make a new match; the block never holds the command.
    for (size_t at = 0; at + length <= block.size(); ++at) {
        if (std::memcmp(block.data() + at, kSwitchCommand, length) == 0) block[at] ^= 0x80;
    }
    return block;
}

ProofCore::ProofCore(ProofPlan plan, int64_t now)
    : plan_(std::move(plan)), start_(now), nextProbe_(now) {
    Probe(now);
}

void ProofCore::Probe(int64_t now) {
    for (Direction* side : {&unit_, &golden_}) {
        // Byte by byte: GCC 12's -O3 takes a range insert into an empty
        // vector for an overflow.
        for (uint8_t byte : kProbe) side->toSend.push_back(byte);
    }
    nextProbe_ = now + kProbeIntervalMs;
}

void ProofCore::Received(ProofPort from, const uint8_t* data, size_t size, int64_t now) {
    if (size == 0 || phase_ == Phase::Done) return;
    switch (phase_) {
        // The first bytes from either side mean the link is up, so the queued probes are dropped
        // and settling begins.
        case Phase::Connecting:
            connectedAt_ = now;
            phase_ = Phase::Settling;
            unit_.toSend.clear();
            golden_.toSend.clear();
            [[fallthrough]];
        case Phase::Settling:
            // Probes still crossing: not part of the block.
            quietUntil_ = now + kSettleQuietMs;
            return;
        case Phase::Exchanging:
            At(from).received.insert(At(from).received.end(), data, data + size);
            Check(from, now);
            return;
        case Phase::Done:
            return;
    }
}

void ProofCore::Check(ProofPort at, int64_t now) {
    const std::vector<uint8_t>& got = At(at).received;
    const std::vector<uint8_t>& block = plan_.block;
    const size_t common = std::min(got.size(), block.size());
    // byte is 1-based: a block "abc" received as "abx" gives DataDiffers at byte 3.
    const auto wrong = std::mismatch(got.begin(), got.begin() + common, block.begin());
    if (wrong.first != got.begin() + common) {
        Finish(ProofEnd::DataDiffers, static_cast<size_t>(wrong.first - got.begin()) + 1, now);
        return;
    }
    // Receiving more than the block is a difference at the byte just past its end.
    if (got.size() > block.size()) {
        Finish(ProofEnd::DataDiffers, block.size() + 1, now);
        return;
    }
    if (unit_.received.size() == block.size() && golden_.received.size() == block.size()) {
        Finish(ProofEnd::Proven, 0, now);
    }
}

void ProofCore::TimePassed(int64_t now) {
    switch (phase_) {
        case Phase::Connecting:
            if (now - start_ >= plan_.connectLimitMs) {
                Finish(ProofEnd::NoConnection, 0, now);
            } else if (now >= nextProbe_) {
                Probe(now);
            }
            return;
        case Phase::Settling:
            if (now < quietUntil_) return;
            phase_ = Phase::Exchanging;
            unit_.toSend = plan_.block;
            golden_.toSend = plan_.block;
            // The block crosses both ways, so the exchange may last both directions' wire times
            // plus kExchangeSlackMs; an empty block is proven at once.
            exchangeEnds_ = now + plan_.unit.WireMs(plan_.block.size()) +
                            plan_.golden.WireMs(plan_.block.size()) + kExchangeSlackMs;
            if (plan_.block.empty()) Finish(ProofEnd::Proven, 0, now);
            return;
        case Phase::Exchanging: {
            if (now < exchangeEnds_) return;
            // At the time-out, a side that received nothing means a silent unit; otherwise the
            // shorter side's first missing byte is told, e.g. 40 and 64 of 100 give byte 41.
            const size_t toUnit = unit_.received.size();
            const size_t fromUnit = golden_.received.size();
            if (toUnit == 0 || fromUnit == 0) {
                Finish(ProofEnd::UnitSendsNothing, 0, now);
            } else {
                Finish(ProofEnd::DataDiffers, std::min(toUnit, fromUnit) + 1, now);
            }
            return;
        }
        case Phase::Done:
            return;
    }
}

void ProofCore::Finish(ProofEnd end, size_t byte, int64_t now) {
    // connectMs counts only once the link came up, and bytes counts no more than the block for
    // each side.
    const bool connected = phase_ != Phase::Connecting;
    phase_ = Phase::Done;
    unit_.toSend.clear();
    golden_.toSend.clear();
    ProofResult result;
    result.end = end;
    result.byte = byte;
    result.unitLine = plan_.unit;
    result.connectLimitMs = plan_.connectLimitMs;
    result.ms = now - start_;
    result.connectMs = connected ? connectedAt_ - start_ : 0;
    result.bytes = std::min(unit_.received.size(), plan_.block.size()) +
                   std::min(golden_.received.size(), plan_.block.size());
    result_ = result;
}

std::vector<uint8_t> ProofCore::TakeToSend(ProofPort to) {
    // Hands over and empties the queue, so each byte is taken to send once.
    return std::exchange(At(to).toSend, {});
}

int64_t ProofCore::NextDeadline() const {
    switch (phase_) {
        case Phase::Connecting:
            // While connecting, the deadline is the next probe or the connect limit, whichever
            // comes first; once done, there is none.
            return std::min(nextProbe_, start_ + plan_.connectLimitMs);
        case Phase::Settling:
            return quietUntil_;
        case Phase::Exchanging:
            return exchangeEnds_;
        case Phase::Done:
            break;
    }
    return INT64_MAX;
}

}  // namespace station
