// The proof over the air, fed with bytes and time and doing no I/O: a unit
// and a golden adapter connected over the air, a random block sent through
// both serial ports at once, each at its side's data speed and format, and
// compared. The driver writes what TakeToSend gives to each port, feeds
// what it reads to Received, and calls TimePassed at NextDeadline.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace station {

// The data side of an adapter's UART: always 8 data bits.
struct DataLine {
    uint32_t baud = 9600;
    char parity = 'N';  // 'N', 'E' or 'O'
    unsigned stopBits = 1;

    // "115200 8E1".
    std::string Text() const;
    // Start bit, data bits, parity, stop bits.
    unsigned BitsPerByte() const;
    // How long count bytes take on the wire, rounded up.
    int64_t WireMs(size_t count) const;
};

enum class ProofPort { Unit, Golden };

enum class ProofEnd {
    Proven,
    NoConnection,      // no byte crossed the air in time
    DataDiffers,       // a byte came wrong, or too few came
    UnitSendsNothing,  // a direction carried nothing at all
};

struct ProofResult {
    ProofEnd end = ProofEnd::Proven;
    size_t byte = 0;    // DataDiffers: the first wrong or missing byte, from 1
    DataLine unitLine;  // UnitSendsNothing names it
    int64_t connectLimitMs = 0;
    int64_t ms = 0;         // the whole proof
    int64_t connectMs = 0;  // until the first byte crossed the air
    size_t bytes = 0;       // compared, both ways together

    bool Proven() const { return end == ProofEnd::Proven; }
    // What went wrong, as the record says it; empty when proven.
    std::string Message() const;
};

struct ProofPlan {
    DataLine unit;
    DataLine golden;
    std::vector<uint8_t> block;
    int64_t connectLimitMs = 10000;
};

// size random bytes from seed, never holding the switch command that would
// take an adapter's data mode into its link.
std::vector<uint8_t> RandomBlock(size_t size, uint64_t seed);

// While connecting, a short probe goes both ways this often; the first byte
// out of either port says the air carries data.
constexpr int64_t kProbeIntervalMs = 250;
// Once connected, the ports must stay quiet this long (probes in flight
// drained) before the block goes.
constexpr int64_t kSettleQuietMs = 300;
// Beyond the wire time of the block both ways, what the air and the
// adapters' buffers may take.
constexpr int64_t kExchangeSlackMs = 2000;

class ProofCore {
public:
    ProofCore(ProofPlan plan, int64_t now);

    void Received(ProofPort from, const uint8_t* data, size_t size, int64_t now);
    void TimePassed(int64_t now);
    // The bytes to write to a port now.
    std::vector<uint8_t> TakeToSend(ProofPort to);
    // When TimePassed wants to run; INT64_MAX once there is a result.
    int64_t NextDeadline() const;
    const std::optional<ProofResult>& Result() const { return result_; }

private:
    enum class Phase { Connecting, Settling, Exchanging, Done };
    struct Direction {
        std::vector<uint8_t> received;
        std::vector<uint8_t> toSend;
    };

    void Probe(int64_t now);
    void Check(ProofPort at, int64_t now);
    void Finish(ProofEnd end, size_t byte, int64_t now);
    Direction& At(ProofPort port) { return port == ProofPort::Unit ? unit_ : golden_; }

    ProofPlan plan_;
    Phase phase_ = Phase::Connecting;
    int64_t start_;
    int64_t nextProbe_;
    int64_t connectedAt_ = 0;
    int64_t quietUntil_ = 0;
    int64_t exchangeEnds_ = 0;
    Direction unit_;    // bytes read from the unit's port, and to write there
    Direction golden_;  // the same for the golden's
    std::optional<ProofResult> result_;
};

}  // namespace station
