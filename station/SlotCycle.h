// One slot's cycle as a machine fed with events: a device appears or goes,
// time passes, the work on the adapter reports its stage and its end. It
// answers what to do next and does no I/O itself, so every path is tested
// without a port, a thread or a clock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "station/Station.h"

namespace station {

constexpr int64_t kSettleMs = 500;
// The station's own settle: none, as the work's first open of the port waits
// for it (at most kSettleMs): a device that opens at once starts at once.
constexpr int64_t kSettleByOpeningMs = 0;
// A ledger call of the work that has taken this long is shown as a wait,
// in whole seconds from then on.
constexpr int64_t kLedgerWaitShownMs = 2000;

enum class SlotAction {
    ShowState,    // the stage, done or total changed: tell the listeners
    StartWork,    // connect, read, write, verify, reset on a thread of its own
    ShowResult,   // a result is in: tell, record, label
    AwaitUnit,    // with --scan: the slot waits for its unit's code from now on
    ReleaseUnit,  // with --scan: the adapter went; its slot waits for no code, its code is free
    AskProof,     // with --prove: the adapter is written and in data mode; a golden is to prove it
};

class SlotCycle {
public:
    // scan: each adapter that appears waits in Scan until UnitCame.
    // goneGraceMs: how long a failure while the device stays is held back,
    // for a watch that sees a pulled device go only after its I/O failed.
    explicit SlotCycle(int64_t settleMs = kSettleMs, bool scan = false, int64_t goneGraceMs = 0)
        : settleMs_(settleMs), scan_(scan), goneGraceMs_(goneGraceMs) {}

    Stage CurrentStage() const { return stage_; }
    size_t Done() const { return done_; }
    size_t Total() const { return total_; }
    bool Present() const { return present_; }
    bool Working() const;
    // Until when settling or a held failure lasts, or when a ledger call's
    // wait is next shown; nothing otherwise.
    std::optional<int64_t> Deadline() const;
    const std::optional<AdapterRecord>& Last() const { return last_; }
    // The code bound to the adapter in the slot; empty while none.
    const std::string& Unit() const { return unit_; }
    // Whole seconds the work's ledger call has waited, once that is at
    // least kLedgerWaitShownMs; 0 otherwise.
    int64_t LedgerWait() const { return ledgerWait_; }
    // The address the work in flight read from its adapter; empty before it
    // was read and once the cycle's result is told.
    const std::string& Address() const { return address_; }

    // While not taking (paused, stopping, enough adapters), a settled
    // device waits in settling until taking resumes.
    void SetTaking(bool taking) { taking_ = taking; }

    std::vector<SlotAction> DeviceAppeared(int64_t nowMs);
    std::vector<SlotAction> DeviceGone();
    std::vector<SlotAction> TimePassed(int64_t nowMs);
    // The unit's code for the adapter waiting in Scan; it settles from its
    // appearance on, so a code that came late starts it at once.
    std::vector<SlotAction> UnitCame(const std::string& code, int64_t nowMs);
    // The work read its adapter's address and goes on with it.
    void AddressRead(const std::string& address);
    // The work's stage: Connecting to Resetting.
    std::vector<SlotAction> WorkStage(Stage stage, size_t done, size_t total);
    // The work's call to the ledger began or ended.
    std::vector<SlotAction> LedgerCall(bool began, int64_t nowMs);
    // The work ended with this result; Last() holds it as it is told, with
    // the unit's code, "unplugged during STAGE" when the device went in the
    // middle. A failure while the device stays is told once the grace is
    // over, or as unplugged if the device goes within it; until then the
    // slot stays in the stage it failed in. prove: a result that succeeded
    // is not told yet but goes on to Proving, and the proof's end comes as
    // a second WorkDone.
    std::vector<SlotAction> WorkDone(AdapterRecord result, int64_t nowMs, bool prove = false);
    // The result as it was finally told (with its label and ledger notes).
    void AmendLast(AdapterRecord result) { last_ = std::move(result); }
    // Runs a failed cycle again while the device stays; false otherwise.
    bool Retry(std::vector<SlotAction>& actions);

private:
    std::vector<SlotAction> Tell(AdapterRecord result);

    Stage stage_ = Stage::Waiting;
    size_t done_ = 0;
    size_t total_ = 0;
    bool present_ = false;
    bool taking_ = true;
    int64_t settleMs_;
    bool scan_;
    int64_t goneGraceMs_;
    int64_t settleUntil_ = 0;
    std::optional<AdapterRecord> held_;  // the work's failure, in its grace
    int64_t heldUntil_ = 0;
    std::string unit_;
    std::string address_;
    std::optional<Stage> goneDuring_;
    std::optional<AdapterRecord> last_;
    std::optional<int64_t> ledgerSince_;  // a ledger call of the work is under way
    int64_t ledgerWait_ = 0;
};

}  // namespace station
