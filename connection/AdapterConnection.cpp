#include "connection/AdapterConnection.h"

#include <algorithm>
#include <utility>

#include "connection/LineSpeeds.h"
#include "connection/PortOpening.h"
#include "connection/PreOpenCommand.h"
#include "device/TestEngine.h"

namespace connection {

namespace {

// A try of `--data-baud auto`: the chip's link sends SYNC as soon as it
// starts, so a speed that switched it shows within this.
constexpr uint32_t kAutoTryMs = 1000;
// The try before any switch: a link that already runs answers the first
// SYNC at once, so this holds two of them and what a USB adapter delays.
constexpr uint32_t kRunningLinkTryMs = 500;

const char* const kChipStatusNames[] = {
    "OK",        "NO_SUCH_VARID", "TOO_BIG", "NO_VALUE (no such key)", "BAD_REQ", "NO_ACCESS",
    "READ_ONLY", "WRITE_ONLY",    "ERROR",   "PERMISSION_DENIED",
};

}  // namespace

std::string StatusText(int32_t status) {
    switch (status) {
        case TE_STATUS_OK:
            return "ok";
        case TE_STATUS_TIMEOUT:
            return "no answer within the time-out";
        case TE_STATUS_PORT_ERROR:
            return "the serial port failed";
        case TE_STATUS_BAD_RESPONSE:
            return "the chip's answer does not fit the request";
        case TE_STATUS_BAD_ARGUMENT:
            return "refused by the library (bad argument)";
        case TE_STATUS_INVALID_HANDLE:
            return "no session";
        default:
            break;
    }
    int32_t chip = status - TE_STATUS_CHIP_BASE;
    if (chip >= 0 && chip < static_cast<int32_t>(std::size(kChipStatusNames))) {
        return std::string("the chip answered ") + kChipStatusNames[chip];
    }
    return "status " + std::to_string(status);
}

AdapterConnection::~AdapterConnection() {
    if (session_) session_->SendOwedAck();
}

AdapterConnection::LinkResult AdapterConnection::Link(const std::string& port,
                                                      const LinkOptions& options,
                                                      uint32_t timeoutMs, AdapterOutput& output,
                                                      std::string& error) {
    session_.reset();
    tracingChannel_.reset();
    serialChannel_.reset();
    // Still open after the pre-open command: only the format changes, and
    // what the chip said since stays for the link (its first SYNC, which
    // would otherwise wait for its 250 ms timer to come again).
    const bool ready = port_.IsOpen()
                           ? port_.SetFormat(options.linkBaud, serial::Parity::Even)
                           : OpenWhenReady(port_, port, options.linkBaud, serial::Parity::Even,
                                           std::exchange(readyWaitMs_, 0));
    if (!ready) {
        error = "cannot open " + port + " at " + std::to_string(options.linkBaud) +
                " bit/s: " + LastPortError();
        return LinkResult::PortFailed;
    }
    serialChannel_ = std::make_unique<testengine::SerialChannel>(port_);
    testengine::ByteChannel* channel = serialChannel_.get();
    if (output.Tracing()) {
        tracingChannel_ = std::make_unique<TracingChannel>(
            *serialChannel_, [&output](const std::string& line) { output.Trace(line); });
        channel = tracingChannel_.get();
    }
    // A command's calls follow each other at once, so the acks of the chip's
    // answers ride on the next request; the last one goes out at the end.
    link::LinkTiming timing = testengine::SessionLineTiming(options.linkBaud, true);
    // A chip that has spoken is answered at once, not at the next timer.
    timing.announceOnPeerSync = true;
    // A chip up before our answer to its CONF drops a request sent before
    // that answer: it goes right behind it.
    timing.reliableAfterConfResp = true;
    session_ = std::make_unique<testengine::Session>(*channel, clock_, timeoutMs, timing);
    // Each size's round trip would cost a bridge's latency once more.
    session_->SetOneRoundTripReads(true);
    int32_t status = session_->Open();
    if (status == TE_STATUS_OK) return LinkResult::Up;
    if (status == TE_STATUS_PORT_ERROR) {
        error = "the serial port " + port + " failed";
        return LinkResult::PortFailed;
    }
    error = "no link with the adapter within " + std::to_string(timeoutMs) + " ms";
    return LinkResult::NoAnswer;
}

bool AdapterConnection::Open(const std::string& port, const LinkOptions& options,
                             AdapterOutput& output, std::string& error) {
    dataBaud_.reset();
    wasInConfigurationMode_ = false;
    session_.reset();
    tracingChannel_.reset();
    serialChannel_.reset();
    port_.Close();
    readyWaitMs_ = options.readyWaitMs;
    // The pre-open command's open is the first where there is one; the port
    // it opens serves the link.
    auto preOpen = [&](uint32_t speed) {
        return SendPreOpenCommand(port_, port, speed, options.linkBaud, error,
                                  std::exchange(readyWaitMs_, 0));
    };
    if (options.noSwitch) {
        output.Progress(WorkStage::Linking);
        const LinkResult result = Link(port, options, options.timeoutMs, output, error);
        if (result == LinkResult::Up) return true;
        // A port that fails says so itself; the hint is for a chip that is silent.
        if (result != LinkResult::PortFailed) {
            error += " (without a switch: is the adapter in configuration mode?)";
        }
        return false;
    }
    if (options.dataBaud) {
        output.Progress(WorkStage::Switching);
        if (!preOpen(*options.dataBaud)) return false;
        output.Progress(WorkStage::Linking);
        LinkResult result = Link(port, options, options.timeoutMs, output, error);
        if (result == LinkResult::Up) {
            dataBaud_ = options.dataBaud;
            return true;
        }
        if (result == LinkResult::PortFailed) return false;
        error += " after the switch at --data-baud " + std::to_string(*options.dataBaud) +
                 " (try --data-baud auto)";
        return false;
    }
    uint32_t tryMs = std::min(options.timeoutMs, kAutoTryMs);
    // An adapter already in configuration mode would take any first speed's
    // switch as noise and answer: that speed would be reported as its data
    // baud. So where the speed is told, the link is tried before any switch.
    if (options.tellDataBaud) {
        output.Progress(WorkStage::TryingLink);
        LinkResult before =
            Link(port, options, std::min(options.timeoutMs, kRunningLinkTryMs), output, error);
        if (before == LinkResult::PortFailed) return false;
        if (before == LinkResult::Up) {
            wasInConfigurationMode_ = true;
            // The try's short time-out must not bound the operations.
            session_->SetTimeout(options.timeoutMs);
            return true;
        }
    }
    for (uint32_t speed : AutoDataBaudOrder(options.likelyDataBaud)) {
        output.Progress(WorkStage::TryingSpeed, speed, 0);
        if (!preOpen(speed)) return false;
        LinkResult result = Link(port, options, tryMs, output, error);
        if (result == LinkResult::Up) {
            // The try's short time-out must not bound the operations; the
            // link it brought up serves them (a second link establishment
            // would only cost its round trips).
            dataBaud_ = speed;
            session_->SetTimeout(options.timeoutMs);
            return true;
        }
        if (result == LinkResult::PortFailed) return false;
    }
    error = "no link with the adapter at any data baud (tried " + LineSpeedList() + ")";
    return false;
}

}  // namespace connection
