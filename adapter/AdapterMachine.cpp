/*
 * Simulates the adapter chip, without any I/O, from host bytes and clock readings. Receive sends
 * data-mode bytes through the AT front end, which watches for the switch to link mode. Link-mode
 * bytes pass through the input fault line into the link, and Serve hands each delivered packet to
 * the chip server. Replies are queued and sent as the link accepts them, and CollectOutput moves
 * link frames through the output fault line into linkOutput_, which TakeOutput hands out along
 * with AT responses and bytes from the air. Every entry point first calls FinishRebootIfDue, so a
 * reboot ends at the first call after rebootEnds_. The baud code and the AT-response flag are
 * reread from the stores on each use.
 */
#include "adapter/AdapterMachine.h"

#include <utility>

#include "adapter/Pacer.h"
#include "link/Pdu.h"

namespace adapter {
namespace {

// The "?" fallback covers a value outside the three enumerators, which an enum class can still
// hold.
const char* LinkStateName(link::LinkState state) {
    switch (state) {
        case link::LinkState::Shy:
            return "shy";
        case link::LinkState::Curious:
            return "curious";
        case link::LinkState::Garrulous:
            return "garrulous (link up)";
    }
    return "?";
}

// Two generators from one seed, so that input and output faults do not
// mirror each other.
uint64_t InputSeed(uint64_t seed) {
    // XOR with a fixed constant gives the input line a seed distinct from options.seed, which the
    // output line uses as it is.
    return seed ^ 0x9E3779B97F4A7C15ull;
}

}  // namespace

// Rounds to the nearest code, in 64 bits because bitsPerSecond times 4096 overflows 32 bits above
// about 1 Mbit/s. Example: 9600 gives (39321600 + 500000) / 1000000 = 39, and 115200 gives 472. A
// speed of 0 gives code 0.
uint16_t BaudCodeOfSpeed(uint32_t bitsPerSecond) {
    const uint64_t code = (uint64_t{bitsPerSecond} * 4096 + 500000) / 1000000;
    return code > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(code);
}

// A direction with faults off still gets a FaultLine, built with zero rates.
AdapterMachine::AdapterMachine(PsStores& stores, StoreSink& sink, const MachineOptions& options,
                               Trace& trace, link::TimeMs now)
    : stores_(stores),
      server_(stores, sink, options.stuckKeys),
      options_(options),
      trace_(trace),
      mode_(options.startMode),
      inputFaults_(options.faultsOnInput ? options.faults : FaultRates{}, InputSeed(options.seed)),
      outputFaults_(options.faultsOnOutput ? options.faults : FaultRates{}, options.seed) {
    trace_.Note(now, mode_ == Mode::Data ? "data mode" : "link mode");
    if (mode_ == Mode::Link) EnterLinkMode(now);
}

// Nothing in data mode (no link_) or while rebooting, even though link_ is kept during a reboot.
std::optional<link::LinkState> AdapterMachine::LinkState() const {
    if (!link_ || Rebooting()) return std::nullopt;
    return link_->State();
}

void AdapterMachine::Receive(const uint8_t* data, size_t size, link::TimeMs now) {
    // Ending a due reboot first means bytes that arrive after it are handled in the mode it
    // restored.
    FinishRebootIfDue(now);
    if (Rebooting()) return;  // the chip is not listening while it boots
    if (mode_ == Mode::Data) {
        const uint16_t code = DataBaudCode();
        // Accepted if either host speed maps to the stored code. Example: stored 39, host changed
        // from 9600 to 115200: code(9600) is 39, so the bytes count. An unknown speed (0) matches
        // only a stored code of 0.
        if (options_.strictBaud && BaudCodeOfSpeed(hostSpeedBefore_) != code &&
            BaudCodeOfSpeed(hostSpeedNow_) != code) {
            // Sampled at the wrong rate, nothing of these bytes is a command,
            // nor the start of one.
            atFrontEnd_.Reset();
            std::string speeds = std::to_string(hostSpeedNow_);
            if (hostSpeedBefore_ != hostSpeedNow_)
                speeds = std::to_string(hostSpeedBefore_) + " or " + speeds;
            trace_.Note(now, "rx data " + std::to_string(size) + " bytes at " + speeds +
                                 " bit/s: noise, the data mode listens at baud code " +
                                 std::to_string(code));
            return;
        }
        // On a switch, linkStart is treated as the count of leading bytes that are still data
        // mode; the rest belong to the link.
        size_t linkStart = 0;
        const bool switching = atFrontEnd_.Feed(data, size, linkStart);
        trace_.Data(now, data, switching ? linkStart : size);
        const size_t dataBytes = switching ? linkStart : size;
        // Only the data-mode part goes to the air. With air off, nothing is kept and nothing is
        // traced.
        if (options_.air && TakesHostDataForAir()) {
            airInput_.insert(airInput_.end(), data, data + dataBytes);
        } else if (options_.air && dataBytes > 0) {
            trace_.Note(now, "rx data " + std::to_string(dataBytes) + " bytes lost at " +
                                 std::to_string(DataBitRate()) +
                                 " bit/s: the serial side keeps up to " +
                                 std::to_string(options_.dataBaudLimit) + " bit/s");
        }
        if (!switching) return;
        // The flag is read from the stores now, so a write to the flags key takes effect at the
        // next switch.
        const bool respond = AtResponsesOn();
        if (respond) {
            // OK goes into dataOutput_, which TakeOutput empties before link frames, so the host
            // sees it before the first frame.
            static const uint8_t kOk[] = {'O', 'K', '\r', '\n'};
            dataOutput_.insert(dataOutput_.end(), kOk, kOk + sizeof kOk);
        }
        trace_.Note(now, std::string("AT+BTI1: switching to link mode") +
                             (respond ? ", answered OK" : ", AT responses off"));
        // EnterLinkMode builds a fresh link, and the bytes after the command are fed to it in this
        // same call, so a frame sent right behind the command is not lost.
        mode_ = Mode::Link;
        EnterLinkMode(now);
        data += linkStart;
        size -= linkStart;
        if (size == 0) return;
    }
    ReceiveLink(data, size, now);
}

// Queued replies go first, so they leave with this poll's output, and CollectOutput then moves the
// frames into linkOutput_.
void AdapterMachine::Poll(link::TimeMs now) {
    FinishRebootIfDue(now);
    if (!link_ || Rebooting()) return;
    SendQueuedReplies(now);
    link_->Poll(now);
    CollectOutput(now);
}

// Air bytes leave only when no AT response is waiting. While they are pending, link frames wait as
// well.
std::vector<uint8_t> AdapterMachine::TakeOutput(uint32_t& bitsPerByte, uint32_t& bitsPerSecond) {
    bitsPerSecond = kLineBitRate;
    if (dataOutput_.empty() && !airOutput_.empty()) {
        bitsPerByte = kDataModeBitsPerByte;
        bitsPerSecond = DataBitRate();
        return std::exchange(airOutput_, {});
    }
    return TakeOutput(bitsPerByte);
}

// Bytes from the peer are dropped during a reboot and in link mode.
void AdapterMachine::ReceiveAir(const uint8_t* data, size_t size, link::TimeMs now) {
    FinishRebootIfDue(now);
    if (Rebooting() || mode_ != Mode::Data) {
        trace_.Note(now, "air: " + std::to_string(size) + " bytes lost, not in data mode");
        return;
    }
    trace_.Note(now, "air: " + std::to_string(size) + " bytes in");
    airOutput_.insert(airOutput_.end(), data, data + size);
}

// The table is searched first because inverting the rounded code is inexact. For example, code 39
// inverts to (39000000 + 2048) / 4096 = 9521, while the table yields 9600. Codes of standard rates
// not in the table use the inverse. Code 0 inverts to 0, which falls back to kLineBitRate.
uint32_t AdapterMachine::DataBitRate() const {
    static const uint32_t kRates[] = {1200,  2400,   4800,   9600,   19200, 38400,
                                      57600, 115200, 230400, 460800, 921600};
    const uint16_t code = DataBaudCode();
    for (uint32_t rate : kRates) {
        if (BaudCodeOfSpeed(rate) == code) return rate;
    }
    const uint64_t rate = (uint64_t{code} * 1000000 + 2048) / 4096;
    return rate == 0 ? kLineBitRate : static_cast<uint32_t>(rate);
}

bool AdapterMachine::TakesHostDataForAir() const {
    // A limit of 0 means no limit.
    return options_.dataBaudLimit == 0 || DataBitRate() <= options_.dataBaudLimit;
}

// AT responses come first, and link frames only when none are pending, so each returned vector is
// in one line format.
std::vector<uint8_t> AdapterMachine::TakeOutput(uint32_t& bitsPerByte) {
    if (!dataOutput_.empty()) {
        bitsPerByte = kDataModeBitsPerByte;
        return std::exchange(dataOutput_, {});
    }
    bitsPerByte = kLinkModeBitsPerByte;
    return std::exchange(linkOutput_, {});
}

link::TimeMs AdapterMachine::NextDeadline() const {
    // While rebooting, the owner must wake at the reboot's end to finish it. Data mode without a
    // link has no timers.
    if (Rebooting()) return rebootEnds_;
    if (!link_) return link::kNever;
    return link_->NextDeadline();
}

void AdapterMachine::EnterLinkMode(link::TimeMs now) {
    // emplace replaces any earlier link, so each entry starts a new session. Resetting
    // tracedState_ makes NoteLinkState trace the first state.
    link_.emplace(now, options_.linkTiming);
    tracedState_.reset();
    NoteLinkState(now);
}

void AdapterMachine::FinishRebootIfDue(link::TimeMs now) {
    if (!Rebooting() || now < rebootEnds_) return;
    rebootEnds_ = link::kNever;
    // boots_ counts completed reboots on top of the initial 1.
    ++boots_;
    // A warm reboot returns to data mode with no link and an empty AT front end. A cold one opens
    // a new link.
    if (warmReboot_) {
        trace_.Note(now, "reboot done: data mode");
        mode_ = Mode::Data;
        link_.reset();
        tracedState_.reset();
        atFrontEnd_.Reset();
        return;
    }
    trace_.Note(now, "reboot done: link mode");
    EnterLinkMode(now);
}

void AdapterMachine::ReceiveLink(const uint8_t* data, size_t size, link::TimeMs now) {
    const FaultCounts before = inputFaults_.Counts();
    // Faults are applied before tracing, so the trace shows what the link actually received.
    const std::vector<uint8_t> bytes = inputFaults_.Pass(data, size);
    NoteFaults(now, "rx", before, inputFaults_.Counts());
    trace_.Frames(now, Trace::Direction::Received, bytes.data(), bytes.size());
    link_->Receive(bytes.data(), bytes.size(), now);
    NoteLinkState(now);
    for (const link::Delivered& packet : link_->TakeDelivered()) {
        Serve(packet, now);
        // Packets after the one that requested a reboot are never served.
        if (Rebooting()) return;  // whatever else came is lost with the reboot
    }
    CollectOutput(now);
}

void AdapterMachine::Serve(const link::Delivered& packet, link::TimeMs now) {
    const uint8_t* data = packet.payload.data();
    const size_t size = packet.payload.size();
    ChipReply reply;
    // Channels other than the chip command and host controller channels get no reply. For the host
    // controller, a response that does not unwrap is traced as empty.
    if (packet.channel == link::kChannelChipCommand) {
        reply = server_.HandlePdu(data, size);
        trace_.Command(now, packet.payload, reply.response, false);
    } else if (packet.channel == link::kChannelHostController) {
        reply = server_.HandleHostController(data, size);
        const auto request = link::UnwrapHostControllerCommand(data, size);
        if (request) {
            const auto response =
                link::UnwrapHostControllerEvent(reply.response.data(), reply.response.size());
            trace_.Command(now, *request, response.value_or(std::vector<uint8_t>{}), true);
        } else {
            trace_.Note(now, "hci: not a chip command, ignored");
        }
    } else {
        trace_.Note(now,
                    "reliable packet on channel " + std::to_string(packet.channel) + ": ignored");
        return;
    }
    if (reply.writeNotKept) trace_.Note(now, "stuck key: the write was answered OK and not kept");
    // A reboot request is handled in place of its response, which is never sent.
    if (reply.rebootRequested) {
        StartReboot(now, reply.keepRam);
        return;
    }
    if (reply.response.empty()) return;
    // At most kMaxQueuedReplies wait; later replies are dropped while the host leaves the window
    // full.
    if (queuedReplies_.size() >= kMaxQueuedReplies) {
        trace_.Note(now, "reply dropped: the host is not taking replies");
        return;
    }
    // Each reply goes back on the channel of its request.
    queuedReplies_.push_back(link::Delivered{packet.channel, std::move(reply.response)});
    SendQueuedReplies(now);
}

void AdapterMachine::SendQueuedReplies(link::TimeMs now) {
    while (!queuedReplies_.empty() && link_->IsUp()) {
        link::Delivered& next = queuedReplies_.front();
        // A refused send leaves the reply at the front for the next Poll, so replies keep their
        // order.
        if (!link_->Send(next.channel, next.payload, now)) break;
        queuedReplies_.pop_front();
    }
    // Replies to a session that went down belong to nobody.
    if (!link_->IsUp()) queuedReplies_.clear();
}

void AdapterMachine::StartReboot(link::TimeMs now, bool warm) {
    // The request is acknowledged at the link level before the chip goes.
    link_->Poll(now);
    // linkOutput_ is not cleared here, so that acknowledgement still reaches the host. Queued
    // replies and undelivered air bytes are dropped.
    CollectOutput(now);
    queuedReplies_.clear();
    airOutput_.clear();
    warmReboot_ = warm;
    // A cold reboot clears the RAM store at its start, not at its end.
    if (!warm) stores_.ClearRam();
    rebootEnds_ = now + kRebootMs;
    trace_.Note(now, warm ? "warm reset: rebooting, RAM store kept"
                          : "cold reset: rebooting, RAM store cleared");
}

void AdapterMachine::CollectOutput(link::TimeMs now) {
    const std::vector<uint8_t> frames = link_->TakeOutput();
    if (frames.empty()) return;
    const FaultCounts before = outputFaults_.Counts();
    // Faults apply to the whole batch of frames taken from the link at once.
    std::vector<uint8_t> bytes = outputFaults_.Pass(frames.data(), frames.size());
    NoteFaults(now, "tx", before, outputFaults_.Counts());
    trace_.Frames(now, Trace::Direction::Sent, bytes.data(), bytes.size());
    linkOutput_.insert(linkOutput_.end(), bytes.begin(), bytes.end());
}

// Writes one note for each fault added since before. Example: dropped going from 3 to 5 gives two
// "dropped" notes.
void AdapterMachine::NoteFaults(link::TimeMs now, const char* direction, const FaultCounts& before,
                                const FaultCounts& after) {
    const std::string prefix = std::string("fault: ") + direction + " frame ";
    for (size_t i = before.dropped; i < after.dropped; ++i) trace_.Note(now, prefix + "dropped");
    for (size_t i = before.corrupted; i < after.corrupted; ++i) {
        trace_.Note(now, prefix + "corrupted");
    }
    for (size_t i = before.duplicated; i < after.duplicated; ++i) {
        trace_.Note(now, prefix + "duplicated");
    }
}

void AdapterMachine::NoteLinkState(link::TimeMs now) {
    const link::LinkState state = link_->State();
    // A state is traced only when it changes.
    if (tracedState_ == state) return;
    tracedState_ = state;
    trace_.Note(now, std::string("link: ") + LinkStateName(state));
}

// A failed read or an empty value leaves the responses on. Otherwise, bit kFlagAtResponseOff of
// word 0 turns them off.
bool AdapterMachine::AtResponsesOn() const {
    Value flags;
    if (stores_.Read(kKeyDeviceFlags, link::kStoreAll, kMaxValueWords, flags) != link::kStatusOk ||
        flags.empty()) {
        return true;  // no flags word: nothing switches the responses off
    }
    return (flags[0] & kFlagAtResponseOff) == 0;
}

// Read on each call, so a write to the format key changes the data baud at once.
uint16_t AdapterMachine::DataBaudCode() const {
    Value format;
    if (stores_.Read(kKeyUartFormat, link::kStoreAll, kMaxValueWords, format) != link::kStatusOk ||
        format.empty()) {
        return kFactoryBaudCode;  // no format stored: the UART's own default
    }
    return format[0];
}

}  // namespace adapter
