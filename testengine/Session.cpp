#include "testengine/Session.h"

#include <algorithm>
#include <utility>

#include "device/TestEngine.h"

namespace testengine {

namespace {

constexpr uint16_t kKnownStores =
    link::kStoreImplementation | link::kStoreFactory | link::kStoreRom | link::kStoreRam;

bool ValidStores(uint16_t stores) {
    return (stores & ~kKnownStores) == 0;
}

int32_t ChipStatus(uint16_t status) {
    return TE_STATUS_CHIP_BASE + status;
}

}  // namespace

link::LinkTiming SessionLineTiming(uint32_t bitRate, bool servicedBetweenCalls) {
    return {link::ByteTimeUs(bitRate, kLineBitsPerByte), servicedBetweenCalls ? kAckDelayMs : 0};
}

Session::Session(ByteChannel& channel, Clock& clock, uint32_t timeoutMs, link::LinkTiming timing)
    : channel_(channel), clock_(clock), timeoutMs_(timeoutMs), link_(clock.Now(), timing) {}

int32_t Session::Open() {
    knownSize_.reset();
    PumpResult result = PumpUntil(Deadline(), [this](link::TimeMs) { return link_.IsUp(); });
    return result == PumpResult::Done ? TE_STATUS_OK : Failed(result);
}

int32_t Session::KeySize(uint16_t key, uint16_t stores, uint16_t* length) {
    knownSize_.reset();
    if (!length || !ValidStores(stores)) return TE_STATUS_BAD_ARGUMENT;
    link::TimeMs deadline = Deadline();
    int32_t status = Recover(deadline);
    if (status != TE_STATUS_OK) return status;
    status = QuerySize(key, stores, deadline, length);
    if (status == TE_STATUS_OK) knownSize_ = KnownSize{key, stores, *length, link_.PeerRestarts()};
    return status;
}

int32_t Session::ReadKey(uint16_t key, uint16_t stores, uint16_t arrayLength, uint16_t* words,
                         uint16_t* length) {
    const std::optional<uint16_t> known = TakeKnownSize(key, stores);
    if (!words || !length || !ValidStores(stores)) return TE_STATUS_BAD_ARGUMENT;
    link::TimeMs deadline = Deadline();
    int32_t status = Recover(deadline);
    if (status != TE_STATUS_OK) return status;
    uint16_t size = 0;
    if (known) {
        size = *known;
    } else {
        if (oneRoundTripReads_) {
            const uint16_t asked = std::min(arrayLength, kMaxValueWords);
            status = ReadValue(key, stores, asked, deadline, arrayLength, words, length);
            // TOO_BIG: more than the caller takes; the size tells how much.
            if (status != ChipStatus(link::kStatusTooBig)) return status;
        }
        status = QuerySize(key, stores, deadline, &size);
        if (status != TE_STATUS_OK) return status;
    }
    return ReadValue(key, stores, size, deadline, arrayLength, words, length);
}

int32_t Session::ReadValue(uint16_t key, uint16_t stores, uint16_t asked, link::TimeMs deadline,
                           uint16_t arrayLength, uint16_t* words, uint16_t* length) {
    link::Pdu response;
    int32_t status = Transact(link::MakePsReadRequest(0, key, asked, stores), deadline, &response);
    if (status != TE_STATUS_OK) return status;
    // key, length, stores, then the value: never more than we asked for,
    // and never a length that the PDU does not hold.
    const std::vector<uint16_t>& p = response.payload;
    if (p.size() < 3 || p[0] != key || p[2] != stores || p[1] > asked || p.size() < 3u + p[1]) {
        return TE_STATUS_BAD_RESPONSE;
    }
    uint16_t count = std::min(p[1], arrayLength);
    std::copy_n(p.begin() + 3, count, words);
    *length = count;
    return TE_STATUS_OK;
}

int32_t Session::WriteKey(uint16_t key, uint16_t stores, uint16_t length, const uint16_t* words) {
    knownSize_.reset();
    // No words need no array: an empty vector's data() may be null.
    if ((!words && length > 0) || length > kMaxValueWords || !ValidStores(stores)) {
        return TE_STATUS_BAD_ARGUMENT;
    }
    link::TimeMs deadline = Deadline();
    int32_t status = Recover(deadline);
    if (status != TE_STATUS_OK) return status;
    link::Pdu response;
    status = Transact(link::MakePsWriteRequest(0, key, stores, words, length), deadline, &response);
    if (status != TE_STATUS_OK) return status;
    const std::vector<uint16_t>& p = response.payload;
    if (p.size() < 3 || p[0] != key || p[1] != length || p[2] != stores) {
        return TE_STATUS_BAD_RESPONSE;
    }
    return TE_STATUS_OK;
}

int32_t Session::ClearKey(uint16_t key, uint16_t stores) {
    knownSize_.reset();
    if (!ValidStores(stores)) return TE_STATUS_BAD_ARGUMENT;
    link::TimeMs deadline = Deadline();
    int32_t status = Recover(deadline);
    if (status != TE_STATUS_OK) return status;
    link::Pdu response;
    status = Transact(link::MakePsClearRequest(0, key, stores), deadline, &response);
    if (status != TE_STATUS_OK) return status;
    const std::vector<uint16_t>& p = response.payload;
    if (p.size() < 2 || p[0] != key || p[1] != stores) return TE_STATUS_BAD_RESPONSE;
    return TE_STATUS_OK;
}

int32_t Session::ReadBdAddr(uint32_t* lap, uint8_t* uap, uint16_t* nap) {
    knownSize_.reset();
    if (!lap || !uap || !nap) return TE_STATUS_BAD_ARGUMENT;
    link::TimeMs deadline = Deadline();
    int32_t status = Recover(deadline);
    if (status != TE_STATUS_OK) return status;
    link::Pdu response;
    status =
        Transact(link::MakePsReadRequest(0, kKeyBdAddr, 4, link::kStoreAll), deadline, &response);
    if (status != TE_STATUS_OK) return status;
    // Four words: LAP bits 23-16, LAP bits 15-0, UAP, NAP.
    const std::vector<uint16_t>& p = response.payload;
    if (p.size() < 7 || p[0] != kKeyBdAddr || p[1] != 4 || p[2] != link::kStoreAll || p[3] > 0xFF ||
        p[5] > 0xFF) {
        return TE_STATUS_BAD_RESPONSE;
    }
    *lap = (static_cast<uint32_t>(p[3]) << 16) | p[4];
    *uap = static_cast<uint8_t>(p[5]);
    *nap = p[6];
    return TE_STATUS_OK;
}

int32_t Session::ColdReset() {
    knownSize_.reset();
    link::TimeMs deadline = Deadline();
    int32_t status = Recover(deadline);
    if (status != TE_STATUS_OK) return status;

    // The chip sends no response: it acknowledges the packet, reboots and
    // announces itself with SYNC, which is what tells the reset happened,
    // whether or not its acknowledgement got through. Only a refusal comes
    // back as a GETRESP.
    enum class Phase { Send, AwaitReboot, AwaitLink } phase = Phase::Send;
    link::Pdu request = link::MakeColdResetRequest(0);
    uint32_t restarts = 0;
    response_.reset();
    auto step = [&](link::TimeMs now) {
        if (response_ && response_->status != link::kStatusOk) return true;
        switch (phase) {
            case Phase::Send:
                if (!link_.IsUp()) return false;
                request.seqno = nextSeqno_++;
                if (link_.Send(link::kChannelChipCommand, link::EncodePdu(request), now)) {
                    awaiting_ = true;
                    awaitSeqno_ = request.seqno;
                    awaitVarid_ = request.varid;
                    restarts = link_.PeerRestarts();
                    phase = Phase::AwaitReboot;
                }
                return false;
            case Phase::AwaitReboot:
                if (link_.PeerRestarts() == restarts && link_.IsUp()) return false;
                phase = Phase::AwaitLink;
                awaiting_ = false;
                return false;
            case Phase::AwaitLink:
                return link_.IsUp();
        }
        return false;
    };
    PumpResult result = PumpUntil(deadline, step);
    awaiting_ = false;
    if (result != PumpResult::Done) return Failed(result);
    if (response_ && response_->status != link::kStatusOk) {
        status = ChipStatus(response_->status);
        response_.reset();
        return status;
    }
    return TE_STATUS_OK;
}

int32_t Session::WarmReset() {
    knownSize_.reset();
    link::TimeMs deadline = Deadline();
    int32_t status = Recover(deadline);
    if (status != TE_STATUS_OK) return status;
    link::Pdu request = link::MakeWarmResetRequest(0);
    bool sent = false;
    response_.reset();
    auto step = [&](link::TimeMs now) {
        if (response_) return true;  // only a refusal is answered
        if (sent) return link_.Unacknowledged() == 0;
        if (!link_.IsUp()) return false;
        request.seqno = nextSeqno_++;
        if (link_.Send(link::kChannelChipCommand, link::EncodePdu(request), now)) {
            sent = true;
            awaiting_ = true;
            awaitSeqno_ = request.seqno;
            awaitVarid_ = request.varid;
        }
        return false;
    };
    PumpResult result = PumpUntil(deadline, step);
    awaiting_ = false;
    if (result != PumpResult::Done) return Failed(result);
    if (response_) {
        status = response_->status == link::kStatusOk ? TE_STATUS_BAD_RESPONSE
                                                      : ChipStatus(response_->status);
        response_.reset();
        return status;
    }
    // The chip has left the link; nothing is sent to its data mode.
    link_.Restart(clock_.Now());
    linkSuspect_ = true;
    return TE_STATUS_OK;
}

link::TimeMs Session::Service() {
    // A session whose link is down is left alone until its next call, which
    // brings the link back within that call's time.
    if (portFailed_ || linkSuspect_ || !link_.IsUp()) return link::kNever;
    if (!TakeIn()) return link::kNever;
    const link::TimeMs now = clock_.Now();
    if (link_.IsUp()) link_.Poll(now);
    if (!Flush() || !link_.IsUp()) return link::kNever;
    const link::TimeMs due = link_.NextDeadline();
    return due == link::kNever ? link::kNever : (due > now ? due - now : 0);
}

void Session::SendOwedAck() {
    if (portFailed_ || !link_.IsUp() || !link_.AckOwed()) return;
    link_.SendOwedAck(clock_.Now());
    Flush();
}

bool Session::TakeIn() {
    uint8_t buffer[512];
    // Bounded, so a line that never pauses cannot hold the session.
    for (int reads = 0; reads < 16; ++reads) {
        long got = channel_.Read(buffer, sizeof buffer, 0);
        if (got < 0) {
            portFailed_ = true;
            return false;
        }
        if (got == 0) break;
        link_.Receive(buffer, static_cast<size_t>(got), clock_.Now());
        Dispatch();
    }
    return true;
}

std::optional<uint16_t> Session::TakeKnownSize(uint16_t key, uint16_t stores) {
    const std::optional<KnownSize> known = std::exchange(knownSize_, std::nullopt);
    if (!known) return std::nullopt;
    // What came since the size shows a restart of the chip, if any.
    if (!portFailed_ && !TakeIn()) return std::nullopt;
    // A chip that restarted since may hold another value (its RAM is gone).
    if (known->key != key || known->stores != stores || linkSuspect_ || !link_.IsUp() ||
        known->peerRestarts != link_.PeerRestarts()) {
        return std::nullopt;
    }
    return known->size;
}

Session::PumpResult Session::PumpUntil(link::TimeMs deadline,
                                       const std::function<bool(link::TimeMs)>& step) {
    uint8_t buffer[512];
    for (;;) {
        if (portFailed_) return PumpResult::PortFailed;
        link::TimeMs now = clock_.Now();
        bool done = step(now);
        link_.Poll(now);
        if (!Flush()) return PumpResult::PortFailed;
        if (done) return PumpResult::Done;
        if (now >= deadline) return PumpResult::TimedOut;
        link::TimeMs wake = std::min(link_.NextDeadline(), deadline);
        // At least 1 ms, so a timer that claims to be due keeps no loop spinning.
        link::TimeMs wait = wake > now ? std::min<link::TimeMs>(wake - now, UINT32_MAX) : 1;
        long got = channel_.Read(buffer, sizeof buffer, static_cast<uint32_t>(wait));
        if (got < 0) {
            portFailed_ = true;
            return PumpResult::PortFailed;
        }
        if (got > 0) {
            link_.Receive(buffer, static_cast<size_t>(got), clock_.Now());
            Dispatch();
        }
    }
}

bool Session::Flush() {
    std::vector<uint8_t> output = link_.TakeOutput();
    if (output.empty()) return true;
    if (!channel_.Write(output.data(), output.size())) portFailed_ = true;
    return !portFailed_;
}

void Session::Dispatch() {
    for (const link::Delivered& delivered : link_.TakeDelivered()) {
        if (delivered.channel != link::kChannelChipCommand || !awaiting_) continue;
        std::optional<link::Pdu> pdu =
            link::ParsePdu(delivered.payload.data(), delivered.payload.size());
        // Anything but the answer to the outstanding request is stale.
        if (!pdu || pdu->type != link::kGetResp || pdu->seqno != awaitSeqno_ ||
            pdu->varid != awaitVarid_) {
            continue;
        }
        response_ = std::move(*pdu);
        awaiting_ = false;
    }
}

int32_t Session::Recover(link::TimeMs deadline) {
    if (portFailed_) return TE_STATUS_PORT_ERROR;
    if (!linkSuspect_) return TE_STATUS_OK;
    const auto linkUp = [this](link::TimeMs) { return link_.IsUp(); };
    const link::TimeMs start = clock_.Now();
    PumpResult result = PumpResult::TimedOut;
    if (recoveryFailed_ && link_.PacketsReceived() == packetsAtFailure_) {
        // Nothing heard since: a SYNC now and a short wait for an answer, so
        // a dead adapter fails each call quickly. The link is still in shy:
        // restarting it only re-arms the SYNC.
        link_.Restart(start);
        result = PumpUntil(std::min(deadline, start + kSilentRetryMs), linkUp);
        if (result == PumpResult::TimedOut && link_.PacketsReceived() == packetsAtFailure_) {
            return TE_STATUS_TIMEOUT;
        }
    }
    if (result == PumpResult::TimedOut) {
        // The time-out left the link in shy: the first Poll sends SYNC.
        result = PumpUntil(std::min(deadline, start + kRecoveryMs), linkUp);
    }
    if (result != PumpResult::Done) {
        const int32_t status = Failed(result);
        recoveryFailed_ = true;
        packetsAtFailure_ = link_.PacketsReceived();
        return status;
    }
    linkSuspect_ = false;
    recoveryFailed_ = false;
    return TE_STATUS_OK;
}

int32_t Session::Transact(link::Pdu request, link::TimeMs deadline, link::Pdu* response) {
    bool sent = false;
    uint32_t restarts = 0;
    response_.reset();
    auto step = [&](link::TimeMs now) {
        if (response_) return true;
        // A peer restart drops whatever was in flight: ask again once the
        // link is back, under a new seqno.
        if (sent && (link_.PeerRestarts() != restarts || !link_.IsUp())) sent = false;
        if (!sent && link_.IsUp()) {
            request.seqno = nextSeqno_++;
            if (link_.Send(link::kChannelChipCommand, link::EncodePdu(request), now)) {
                sent = true;
                restarts = link_.PeerRestarts();
                awaiting_ = true;
                awaitSeqno_ = request.seqno;
                awaitVarid_ = request.varid;
            }
        }
        return false;
    };
    PumpResult result = PumpUntil(deadline, step);
    awaiting_ = false;
    if (result != PumpResult::Done) return Failed(result);
    *response = std::move(*response_);
    response_.reset();
    return response->status == link::kStatusOk ? TE_STATUS_OK : ChipStatus(response->status);
}

int32_t Session::QuerySize(uint16_t key, uint16_t stores, link::TimeMs deadline, uint16_t* size) {
    link::Pdu response;
    int32_t status = Transact(link::MakePsSizeRequest(0, key, stores), deadline, &response);
    if (status != TE_STATUS_OK) return status;
    const std::vector<uint16_t>& p = response.payload;
    if (p.size() < 3 || p[0] != key || p[2] != stores || p[1] > kMaxValueWords) {
        return TE_STATUS_BAD_RESPONSE;
    }
    *size = p[1];
    return TE_STATUS_OK;
}

int32_t Session::Failed(PumpResult result) {
    if (result == PumpResult::PortFailed) return TE_STATUS_PORT_ERROR;
    // Drop what is still queued, so a request we gave up on is never
    // delivered later, and try to bring the link back at the next call.
    link_.Restart(clock_.Now());
    linkSuspect_ = true;
    return TE_STATUS_TIMEOUT;
}

}  // namespace testengine
