#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "link/Link.h"
#include "link/Pdu.h"
#include "testengine/ByteChannel.h"

namespace testengine {

// Time a session whose last operation timed out gives link establishment
// before its next operation fails: an unplugged adapter costs this once,
// not the whole time-out.
constexpr uint32_t kRecoveryMs = 1000;
// Once a recovery has failed and the peer stayed silent since, each later
// call sends one SYNC and waits this long for any answer before it fails;
// an answer earns it the full kRecoveryMs.
constexpr uint32_t kSilentRetryMs = 200;
// The chip keeps values of up to this many words.
constexpr uint16_t kMaxValueWords = 255;
constexpr uint16_t kKeyBdAddr = 0x0001;
// The link's line: 9600 bit/s, 8 data bits, even parity, 1 stop bit.
constexpr uint32_t kLineBitRate = 9600;
constexpr uint32_t kLineBitsPerByte = 11;
// How long an answer's ack waits for the caller's next request to ride on,
// where the session is serviced between calls (Service). Well inside the
// 250 ms after which the chip would resend the answer.
constexpr link::TimeMs kAckDelayMs = 20;

// Line timing of a session at bitRate. Acks wait for a next request only
// when something services the session between calls; otherwise each
// answer is acknowledged at once on its own.
link::LinkTiming SessionLineTiming(uint32_t bitRate, bool servicedBetweenCalls);

// One TestEngine session: chip commands over the serial link, one request at
// a time, each operation bounded by the time-out. Results are TE_STATUS_*
// values of device/TestEngine.h. Output arguments are written only on
// success.
class Session {
public:
    Session(ByteChannel& channel, Clock& clock, uint32_t timeoutMs,
            link::LinkTiming timing = SessionLineTiming(kLineBitRate, false));
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Link establishment within the time-out.
    int32_t Open();

    // The size first, then exactly that many words; at most arrayLength of
    // them are copied and *length is the number copied. A size that KeySize
    // has just answered for the same key and stores, with no call and no
    // link restart since, is not asked again. With one-round-trip reads the
    // read asks at once for as many words as the caller takes, and only a
    // value larger than that brings the size first.
    int32_t ReadKey(uint16_t key, uint16_t stores, uint16_t arrayLength, uint16_t* words,
                    uint16_t* length);
    int32_t KeySize(uint16_t key, uint16_t stores, uint16_t* length);
    int32_t WriteKey(uint16_t key, uint16_t stores, uint16_t length, const uint16_t* words);
    int32_t ClearKey(uint16_t key, uint16_t stores);
    int32_t ReadBdAddr(uint32_t* lap, uint8_t* uap, uint16_t* nap);
    // COLD_RESET, then link establishment with the rebooted chip.
    int32_t ColdReset();
    // WARM_RESET, done once the chip has acknowledged it: it reboots keeping
    // its RAM store and comes back in data mode, so the link is gone until
    // the next pre-open command (later calls fail fast).
    int32_t WarmReset();

    bool LinkUp() const { return link_.IsUp(); }
    // The time-out of the operations from now on.
    void SetTimeout(uint32_t timeoutMs) { timeoutMs_ = timeoutMs; }
    // The chip answers a read of at least the value's size with the value
    // and its size, so the size's round trip buys nothing but where the
    // value may be larger than the caller takes. Off (the library's way):
    // the size first.
    void SetOneRoundTripReads(bool on) { oneRoundTripReads_ = on; }

    // Between calls: takes in what the chip sent and lets owed acks and
    // retransmissions go out, without waiting. Returns how long until it
    // wants to run again (link::kNever: nothing is due).
    link::TimeMs Service();
    // Acknowledges at once what is owed (before the port is closed).
    void SendOwedAck();

private:
    enum class PumpResult { Done, TimedOut, PortFailed };

    // Runs the link until step() says done or the deadline passes. step runs
    // before every Poll, so what it sends goes out at once.
    PumpResult PumpUntil(link::TimeMs deadline, const std::function<bool(link::TimeMs)>& step);
    bool Flush();
    void Dispatch();
    // After a time-out: a short try to bring the link back, else fail fast.
    int32_t Recover(link::TimeMs deadline);
    // Sends request (again, with a new seqno, whenever the link lost it) and
    // waits for the GETRESP with its seqno and varid. On TE_STATUS_OK the
    // response's status was 0 and *response holds it.
    int32_t Transact(link::Pdu request, link::TimeMs deadline, link::Pdu* response);
    int32_t QuerySize(uint16_t key, uint16_t stores, link::TimeMs deadline, uint16_t* size);
    // A PS GETREQ for asked words, at most arrayLength of them copied.
    int32_t ReadValue(uint16_t key, uint16_t stores, uint16_t asked, link::TimeMs deadline,
                      uint16_t arrayLength, uint16_t* words, uint16_t* length);
    int32_t Failed(PumpResult result);
    // Feeds the link what has arrived, without waiting; false when the
    // port failed.
    bool TakeIn();
    // The size that KeySize answered last, if nothing came after it.
    std::optional<uint16_t> TakeKnownSize(uint16_t key, uint16_t stores);
    link::TimeMs Deadline() { return clock_.Now() + timeoutMs_; }

    ByteChannel& channel_;
    Clock& clock_;
    uint32_t timeoutMs_;
    link::Link link_;
    uint16_t nextSeqno_ = 1;
    bool linkSuspect_ = false;
    // A recovery failed; packetsAtFailure_ tells whether the peer spoke since.
    bool recoveryFailed_ = false;
    uint32_t packetsAtFailure_ = 0;
    bool portFailed_ = false;
    bool oneRoundTripReads_ = false;
    // The request waiting for its response.
    bool awaiting_ = false;
    uint16_t awaitSeqno_ = 0;
    uint16_t awaitVarid_ = 0;
    std::optional<link::Pdu> response_;
    struct KnownSize {
        uint16_t key;
        uint16_t stores;
        uint16_t size;
        uint32_t peerRestarts;
    };
    std::optional<KnownSize> knownSize_;
};

}  // namespace testengine
