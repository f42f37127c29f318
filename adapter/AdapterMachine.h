#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "adapter/AtFrontEnd.h"
#include "adapter/ChipServer.h"
#include "adapter/FaultLine.h"
#include "adapter/PsStores.h"
#include "adapter/Trace.h"
#include "link/Link.h"

namespace adapter {

enum class Mode { Data, Link };

constexpr uint16_t kKeyDeviceFlags = 0x0299;
constexpr uint16_t kFlagAtResponseOff = 0x4000;
constexpr link::TimeMs kRebootMs = 300;
// Responses waiting for room in the link's window; more are dropped.
constexpr size_t kMaxQueuedReplies = 16;

struct MachineOptions {
    Mode startMode = Mode::Data;
    FaultRates faults;
    bool faultsOnInput = true;
    bool faultsOnOutput = true;
    uint64_t seed = 1;
    // The line's byte time, when the output is paced: a long answer is not
    // resent while it is still going out.
    link::LinkTiming linkTiming;
};

// The adapter without its I/O: the UART's two modes, the chip side of the
// link, the command server and the reboot, fed with bytes and time.
// The owner loops: Receive, Poll, TakeOutput until empty, wait until
// NextDeadline or more input.
class AdapterMachine {
public:
    AdapterMachine(PsStores& stores, StoreSink& sink, const MachineOptions& options, Trace& trace,
                   link::TimeMs now);

    void Receive(const uint8_t* data, size_t size, link::TimeMs now);
    void Poll(link::TimeMs now);
    // The next bytes for the wire, all in one line format (bits a byte).
    std::vector<uint8_t> TakeOutput(uint32_t& bitsPerByte);
    link::TimeMs NextDeadline() const;

    Mode CurrentMode() const { return mode_; }
    bool Rebooting() const { return rebootEnds_ != link::kNever; }
    std::optional<link::LinkState> LinkState() const;

private:
    void EnterLinkMode(link::TimeMs now);
    void FinishRebootIfDue(link::TimeMs now);
    void ReceiveLink(const uint8_t* data, size_t size, link::TimeMs now);
    void Serve(const link::Delivered& packet, link::TimeMs now);
    void StartReboot(link::TimeMs now);
    void SendQueuedReplies(link::TimeMs now);
    void CollectOutput(link::TimeMs now);
    void NoteFaults(link::TimeMs now, const char* direction, const FaultCounts& before,
                    const FaultCounts& after);
    void NoteLinkState(link::TimeMs now);
    bool AtResponsesOn() const;

    PsStores& stores_;
    ChipServer server_;
    MachineOptions options_;
    Trace& trace_;
    Mode mode_;
    AtFrontEnd atFrontEnd_;
    std::optional<link::Link> link_;
    std::optional<link::LinkState> tracedState_;
    FaultLine inputFaults_;
    FaultLine outputFaults_;
    std::deque<link::Delivered> queuedReplies_;
    link::TimeMs rebootEnds_ = link::kNever;
    std::vector<uint8_t> dataOutput_;  // AT responses, 8N1
    std::vector<uint8_t> linkOutput_;  // frames, 8E1
};

}  // namespace adapter
