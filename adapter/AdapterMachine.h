#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <utility>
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
constexpr uint16_t kKeyUartFormat = 0x0295;  // word 0: the data mode's baud code
constexpr uint16_t kFactoryBaudCode = 39;    // 9600 bit/s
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
    // Data-mode bytes count only when the host's line runs at the stored
    // data baud; at any other speed they are noise, as on a real UART.
    bool strictBaud = false;
    std::set<uint16_t> stuckKeys;  // writes answered OK and not kept
    // Talks over the air: data-mode bytes are kept for the peer.
    bool air = false;
    // Above this data baud (bit/s; 0: no limit) the RS-232 receiver cannot
    // keep up: what the host sends in data mode never reaches the air.
    uint32_t dataBaudLimit = 0;
};

// The baud code of a line speed: bit/s times 4096 / 1 000 000, rounded.
uint16_t BaudCodeOfSpeed(uint32_t bitsPerSecond);

// The adapter without its I/O: the UART's two modes, the chip side of the
// link, the command server and the reboot, fed with bytes and time.
// The owner loops: Receive, Poll, TakeOutput until empty, wait until
// NextDeadline or more input.
class AdapterMachine {
public:
    AdapterMachine(PsStores& stores, StoreSink& sink, const MachineOptions& options, Trace& trace,
                   link::TimeMs now);

    void Receive(const uint8_t* data, size_t size, link::TimeMs now);
    // The speeds the host had set on its side of the line around the bytes
    // received next (0: unknown): the last one seen before they came, and
    // the one now. A terminal cannot tell the speed they were written at;
    // a host that changed it since wrote them at one of the two. Only
    // strictBaud looks at them.
    void SetHostLineSpeeds(uint32_t before, uint32_t now) {
        hostSpeedBefore_ = before;
        hostSpeedNow_ = now;
    }
    // Whether the owner should keep looking at the host's line speed while
    // no bytes come, so that the speed seen before them is a recent one.
    bool WatchesHostLineSpeed() const { return options_.strictBaud && mode_ == Mode::Data; }
    void Poll(link::TimeMs now);
    // The next bytes for the wire, all in one line format (bits a byte).
    std::vector<uint8_t> TakeOutput(uint32_t& bitsPerByte);
    // As above, with the bytes' line speed: bytes from the air leave at the
    // data baud, everything else at 9600 bit/s.
    std::vector<uint8_t> TakeOutput(uint32_t& bitsPerByte, uint32_t& bitsPerSecond);
    link::TimeMs NextDeadline() const;

    Mode CurrentMode() const { return mode_; }
    bool Rebooting() const { return rebootEnds_ != link::kNever; }
    std::optional<link::LinkState> LinkState() const;

    // With air: data-mode bytes from the host, for the peer.
    std::vector<uint8_t> TakeAirBytes() { return std::exchange(airInput_, {}); }
    // Bytes from the peer; they go out in data mode only.
    void ReceiveAir(const uint8_t* data, size_t size, link::TimeMs now);
    // Counts boots (the start is the first), so the radio can reread the
    // stores after each.
    unsigned Boots() const { return boots_; }
    // The data mode's speed in bit/s, from the stored baud code.
    uint32_t DataBitRate() const;
    // Whether the host's data-mode bytes reach the air at the data baud in
    // force.
    bool TakesHostDataForAir() const;

private:
    void EnterLinkMode(link::TimeMs now);
    void FinishRebootIfDue(link::TimeMs now);
    void ReceiveLink(const uint8_t* data, size_t size, link::TimeMs now);
    void Serve(const link::Delivered& packet, link::TimeMs now);
    // A warm reboot keeps the RAM store and comes back in data mode; a cold
    // one clears it and comes back in link mode.
    void StartReboot(link::TimeMs now, bool warm);
    void SendQueuedReplies(link::TimeMs now);
    void CollectOutput(link::TimeMs now);
    void NoteFaults(link::TimeMs now, const char* direction, const FaultCounts& before,
                    const FaultCounts& after);
    void NoteLinkState(link::TimeMs now);
    bool AtResponsesOn() const;
    uint16_t DataBaudCode() const;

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
    bool warmReboot_ = false;
    uint32_t hostSpeedBefore_ = 0;
    uint32_t hostSpeedNow_ = 0;
    std::vector<uint8_t> dataOutput_;  // AT responses, 8N1
    std::vector<uint8_t> linkOutput_;  // frames, 8E1
    std::vector<uint8_t> airOutput_;   // from the peer, 8N1 at the data baud
    std::vector<uint8_t> airInput_;    // from the host, for the peer
    unsigned boots_ = 1;
};

}  // namespace adapter
