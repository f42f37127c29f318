// The line's decisions, fed with events and time and doing no I/O: the
// slots and their cycles, --count, pausing, stopping, the counters and the
// spool's retries. What to start, record and push goes to its runner; what
// to show is taken by the driver; NextDeadline says when to call
// TimePassed again. Not thread-safe: the driver calls it under one lock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "station/GoldenPool.h"
#include "station/LineRunner.h"
#include "station/ResultRate.h"
#include "station/SlotCycle.h"
#include "station/Station.h"
#include "station/UnitScan.h"

namespace station {

// While rows wait in the spool, the ledger server is tried again this often.
constexpr int64_t kPushRetryMs = 5000;

// On Windows a pulled adapter's I/O fails before its port leaves the list
// the watch reads every 500 ms, so there a failure waits this long (a poll
// and a margin for the loop's turn) for its device to go, and says
// "unplugged during STAGE" if it went. Linux's watch is told of a device
// going by the system, so its failures are told without waiting.
constexpr int64_t kWindowsGoneGraceMs = 1000;

struct LineCoreOptions {
    std::string station;
    std::string profilePath;
    std::vector<std::pair<std::string, std::string>> shownSettings;  // PIN as "set"
    size_t count = 0;                                                // 0: until stopped
    bool spool = false;  // a ledger whose rows may wait to be pushed
    int64_t settleMs = kSettleByOpeningMs;
    // How long a failure while its device stays waits for the device to go
    // (see kWindowsGoneGraceMs); 0: told at once.
    int64_t goneGraceMs = 0;
    // --scan: each adapter waits for its unit's code; nothing: none does.
    std::optional<UnitScan> unitScan;
    // --retest looks at adapters already configured: their units are in the
    // ledger already.
    bool retest = false;
    std::string operatorName;  // until the page names another
    // --prove: the golden adapters' ports; empty: no proof.
    std::vector<std::string> goldens;
};

// What the driver shows, in order. Events carry no time: the driver
// stamps them as it tells them.
struct LineShow {
    std::vector<Event> events;
    // The rows that wait in the spool (or are set aside) changed with no
    // result: a push sent some.
    bool spoolChanged = false;
    // The operator changed: no event tells it, the counters' line does.
    bool operatorChanged = false;
    // For the operator: devices left out, a golden adapter leaving the
    // pool, none left.
    std::vector<std::string> notes;
};

class LineCore {
public:
    LineCore(LineCoreOptions options, LineRunner& runner, int64_t nowMs);

    // Events in. Those about a slot the core does not know are ignored.
    void SlotPresent(const std::string& slot, const std::string& port, int64_t nowMs);
    void SlotGone(const std::string& slot, const std::string& port, int64_t nowMs);
    void WorkStage(const std::string& slot, Stage stage, size_t done, size_t total, int64_t nowMs);
    // With a slots file: the slot of a device the watch tells of as watched,
    // by the name its port's entry gives (entry; nothing: it has none). Of
    // two devices whose entries share a name, the first keeps the slot; the
    // other is left out, with a note, until it goes. Nothing: the change is
    // left out.
    std::optional<std::string> EntrySlot(const std::string& watched, const std::string& port,
                                         bool present, const std::optional<std::string>& entry);
    // A slot's work began or ended a call to the ledger.
    void LedgerCall(const std::string& slot, bool began, int64_t nowMs);
    void BackupSaved(const std::string& slot, const std::string& path);
    // The slot's work read its adapter's address. Two slots never work on
    // one address (modules with cloned addresses exist): the slot that works
    // on it already, and the work writes nothing; nothing: the work goes on.
    std::optional<std::string> AddressRead(const std::string& slot, const std::string& address);
    // prove: the work left its adapter written and in data mode for a
    // golden to prove it (a result that succeeded is told once proven).
    void WorkDone(const std::string& slot, AdapterRecord result, int64_t nowMs, bool prove = false);
    // A proof handed to LineRunner::StartProof ended.
    void ProofDone(const std::string& slot, size_t golden, const ProofVerdict& verdict,
                   int64_t nowMs);
    // A job handed to LineRunner::Record is done; result as it is told.
    void Recorded(uint64_t id, AdapterRecord result, int64_t nowMs);
    // The spool as the ledger had it when the line started: nothing told.
    void SpoolAtStart(size_t waiting, size_t refused);
    // A push handed to LineRunner::PushSpool is done; the spool now.
    void Pushed(size_t waiting, size_t refused);
    void Pause();
    // With no golden left in the pool, every golden is tried again.
    void Resume();
    // Runs a failed (or fail) slot's cycle again while its device stays;
    // false for any other slot.
    bool Retry(const std::string& slot, int64_t nowMs);
    // A unit's code typed (trimmed): why it is refused before the ledger is
    // asked, or nothing; then, with the address the ledger holds it for
    // (empty: none), where it went.
    std::optional<std::string> UnitRefusal(const std::string& code) const;
    // Whether a code's holder in the ledger refuses it.
    bool LedgerHolderRefuses() const { return !options_.retest; }
    ScanAnswer Scan(const std::string& code, const std::string& heldBy, int64_t nowMs);
    // Recorded on every result from now on.
    void SetOperator(const std::string& name);
    // The first stops taking adapters and ends once the work in flight is
    // done and recorded; the second ends at once.
    void StopRequested();
    void TimePassed(int64_t nowMs);

    // Out.
    LineShow TakeShow();
    std::optional<int64_t> NextDeadline() const;
    bool Ended() const;
    bool Aborted() const { return stops_ >= 2; }

    Snapshot State(int64_t nowMs) const;
    // "SLOT: PATH" of each adapter still in its cycle (or that nothing was
    // saved yet).
    std::vector<std::string> Unfinished() const;

private:
    struct Slot {
        std::string name;
        std::string port;
        SlotCycle cycle;
        std::string backup;  // of the cycle in flight
        int64_t startedMs = 0;
        int64_t endedMs = 0;      // when the work of the cycle in flight ended
        uint64_t lastRecord = 0;  // the job of the result Last() holds
        // While proving: the work's result, the goldens that tried it, those
        // of them that failed it, and why the last failed proof failed.
        std::optional<AdapterRecord> proving;
        std::vector<size_t> tried;
        std::vector<size_t> failedBy;
        std::string proofFailure;
        std::optional<ProofFigures> proofFigures;
        bool proofRunning = false;
    };
    // A job out with the runner.
    struct Pending {
        std::string slot;
        std::optional<Event> stateAfter;  // the slot's state once the result is told
    };

    Slot& SlotNamed(const std::string& name, const std::string& port);
    Slot* Find(const std::string& name);
    void Act(Slot& slot, const std::vector<SlotAction>& actions, int64_t nowMs);
    void StartWork(Slot& slot, int64_t nowMs);
    void Count(const AdapterRecord& result);
    Event StateEvent(const Slot& slot) const;
    bool Taking() const;
    void UpdateTaking();
    void SchedulePush(int64_t nowMs);
    bool Working() const;
    // Hands free goldens to the slots that wait for one, in the order they
    // came; fails those that no golden left can prove.
    void AssignGoldens(int64_t nowMs);
    void EndProof(Slot& slot, const std::string& failure, int64_t nowMs);
    void GoldenLeft(size_t golden);

    LineCoreOptions options_;
    LineRunner& runner_;
    std::map<std::string, Slot> slots_;
    std::map<uint64_t, Pending> pending_;
    uint64_t nextRecord_ = 1;
    LineShow show_;
    Counters counters_;
    ResultRate rate_;
    // Cycles begun: each one ends in a result, so --count stops taking here.
    size_t started_ = 0;
    bool paused_ = false;
    int stops_ = 0;
    size_t spoolWaiting_ = 0;
    size_t spoolRefused_ = 0;
    bool pushing_ = false;
    std::optional<int64_t> nextPush_;                // while rows wait
    std::map<std::string, std::string> entrySlots_;  // watched slot to entry, while present
    GoldenPool pool_;
    std::vector<std::string> proofQueue_;  // slots that wait for a golden, oldest first
};

}  // namespace station
