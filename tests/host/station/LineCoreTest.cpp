/*
 * Drives LineCore through whole cycles with a runner that acts on nothing by itself: a test plugs
 * devices by slot, finishes their work with chosen outcomes, answers record jobs oldest first, and
 * reads back what was started, shown and counted. The cases cover the count limit, pause and
 * resume, retry, one and two stop requests, the spool push timer, result order, cloned addresses,
 * the grace before a failure is recorded, and scan codes tying units to adapters. Time moves only
 * when a test moves now, so each deadline is hit by a TimePassed at an exact instant.
 */
#include "station/LineCore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace station {
namespace {

// Answers nothing by itself: each test hands back work and records.
class ScriptedRunner : public LineRunner {
public:
    std::vector<std::string> started;  // slots, in order
    std::vector<std::string> units;    // the unit each work started with
    std::vector<RecordJob> records;    // handed, not yet told back
    // Counts PushSpool calls; the spool tests check that it stays still while a push is out or
    // nothing waits.
    int pushes = 0;

    void StartWork(const std::string& slot, const std::string&, const std::string& unit) override {
        started.push_back(slot);
        units.push_back(unit);
    }
    // No goldens are set in these options, so no proof is ever asked.
    void StartProof(const std::string&, const std::string&, size_t, const std::string&) override {}
    void Record(RecordJob job) override { records.push_back(std::move(job)); }
    void PushSpool() override { ++pushes; }
};

// A record with only outcome and message; the handed record's backup, seconds and port are filled
// in by the core.
AdapterRecord Outcomed(Outcome outcome, const std::string& message = "") {
    AdapterRecord result;
    result.outcome = outcome;
    result.message = message;
    return result;
}

class LineCoreTest : public ::testing::Test {
protected:
    // The defaults are no count limit, no spool and no grace. With scan, a unit code must match
    // SN-[0-9]+, and the operator starts as Ana.
    void Make(size_t count = 0, bool spool = false, bool scan = false, int64_t goneGraceMs = 0) {
        LineCoreOptions options;
        options.count = count;
        options.spool = spool;
        options.goneGraceMs = goneGraceMs;
        if (scan) {
            std::string error;
            options.unitScan = UnitScan::Make("SN-[0-9]+", kMaxUnitChars, "", error);
            options.operatorName = "Ana";
        }
        // A fresh core each call; the loop tests reset runner before calling this again, so no
        // state is kept between cases.
        core = std::make_unique<LineCore>(options, runner, now);
    }
    // A device in slot, settled: its work starts if the line takes it.
    void Plug(const std::string& slot) {
        core->SlotPresent(slot, "/dev/" + slot, now);
        // The TimePassed at the same instant is what moves a settled device on to its work here.
        core->TimePassed(now);
    }
    void Unplug(const std::string& slot) {
        core->SlotGone(slot, "/dev/" + slot, now);
        core->TimePassed(now);
    }
    void Finish(const std::string& slot, Outcome outcome, const std::string& message = "") {
        // The TimePassed after WorkDone lets the core hand the record job, or hold it for a grace
        // when one is set.
        core->WorkDone(slot, Outcomed(outcome, message), now);
        core->TimePassed(now);
    }
    // The oldest record job done, its result told as it was handed.
    void RecordOldest() {
        ASSERT_FALSE(runner.records.empty());
        // Copied before the erase; the result is told back unchanged, as if recording had added
        // nothing.
        RecordJob job = runner.records.front();
        runner.records.erase(runner.records.begin());
        core->Recorded(job.id, job.result, now);
        core->TimePassed(now);
    }
    // What the line showed since last asked: "A: connecting", "A: result ok".
    std::vector<std::string> Told() {
        std::vector<std::string> told;
        for (const Event& event : core->TakeShow().events) {
            told.push_back(event.slot + ": " +
                           (event.kind == Event::Kind::Result
                                ? std::string("result ") + OutcomeName(event.result.outcome)
                                : std::string(StageName(event.stage))));
        }
        return told;
    }
    Stage StageOf(const std::string& slot) const {
        for (const SlotView& view : core->State(now).slots) {
            if (view.slot == slot) return view.stage;
        }
        ADD_FAILURE() << "no slot " << slot;
        // Waiting is returned only so that the test can go on after the failure.
        return Stage::Waiting;
    }

    ScriptedRunner runner;
    std::unique_ptr<LineCore> core;
    int64_t now = 10000;
};

using Started = std::vector<std::string>;
using Shown = std::vector<std::string>;

TEST_F(LineCoreTest, CountStopsTakingAtTheNthBegunAndEndsWhenTheNAreRecorded) {
    // A count of 2: A and B begin, then the line takes no more, so C stays Settling.
    Make(2);
    Plug("A");
    Plug("B");
    Plug("C");
    EXPECT_EQ(runner.started, (Started{"A", "B"}));
    EXPECT_EQ(StageOf("C"), Stage::Settling) << "waits, as the line takes no more";
    EXPECT_FALSE(core->NextDeadline()) << "nothing to wake for while not taking";
    EXPECT_FALSE(core->Ended());

    Finish("A", Outcome::Ok);
    Finish("B", Outcome::Failed);
    // The line ends only once both results are recorded, not when the work is done.
    EXPECT_FALSE(core->Ended()) << "two results out for their records";
    RecordOldest();
    EXPECT_FALSE(core->Ended());
    RecordOldest();
    EXPECT_TRUE(core->Ended());
    EXPECT_FALSE(core->Aborted());
    // Even a minute later nothing new starts; Failed counts as failed.
    now += 60000;
    core->TimePassed(now);
    EXPECT_EQ(runner.started, (Started{"A", "B"}));
    const Counters counters = core->State(now).counters;
    EXPECT_EQ(counters.ok, 1u);
    EXPECT_EQ(counters.failed, 1u);
}

TEST_F(LineCoreTest, PauseHoldsSettledDevicesLetsWorkGoOnAndResumeStartsThem) {
    Make();
    Plug("A");
    // The pause comes after A started, so A's work goes on while B is held.
    core->Pause();
    Plug("B");
    EXPECT_EQ(runner.started, Started{"A"});
    EXPECT_TRUE(core->State(now).paused);
    now += 60000;
    // A minute passes, and B is still held in Settling.
    core->TimePassed(now);
    EXPECT_EQ(StageOf("B"), Stage::Settling);

    Finish("A", Outcome::Ok);
    RecordOldest();
    EXPECT_EQ(core->State(now).counters.ok, 1u) << "the work in flight finishes while paused";
    EXPECT_FALSE(core->Ended()) << "a pause is no stop";

    // Resume, then a TimePassed, starts the held device.
    core->Resume();
    core->TimePassed(now);
    EXPECT_EQ(runner.started, (Started{"A", "B"}));
    EXPECT_FALSE(core->State(now).paused);
    EXPECT_EQ(StageOf("B"), Stage::Connecting);
}

TEST_F(LineCoreTest, RetryRunsAFailedOrFailCycleAgainAsTheSlotMachineAnswers) {
    struct Case {
        Outcome outcome;
        bool retried;
    };
    for (const Case& c :
         {Case{Outcome::Failed, true}, Case{Outcome::Fail, true}, Case{Outcome::Ok, false},
          Case{Outcome::Unchanged, false}, Case{Outcome::Pass, false}}) {
        SCOPED_TRACE(OutcomeName(c.outcome));
        // A new runner and core for each case, so the earlier case's started slots and records are
        // gone.
        runner = ScriptedRunner{};
        Make();
        Plug("A");
        Finish("A", c.outcome);
        RecordOldest();
        // Drains the events so far, so that only what Retry shows is compared.
        Told();
        EXPECT_EQ(core->Retry("A", now), c.retried);
        if (c.retried) {
            EXPECT_EQ(runner.started, (Started{"A", "A"}));
            // A retry starts the work again and shows connecting without waiting for a TimePassed.
            EXPECT_EQ(Told(), Shown{"A: connecting"});
            EXPECT_EQ(StageOf("A"), Stage::Connecting);
            Finish("A", Outcome::Ok);
            RecordOldest();
            EXPECT_EQ(Told(), (Shown{"A: result ok", "A: unplug"}));
        } else {
            EXPECT_EQ(runner.started, Started{"A"});
            // A cycle that did not fail is not retried: nothing is shown and the slot stays at
            // Unplug.
            EXPECT_EQ(Told(), Shown{});
            EXPECT_EQ(StageOf("A"), Stage::Unplug);
        }
    }
}

TEST_F(LineCoreTest, RetryNeedsTheSlotAndItsDevice) {
    Make();
    // Retry refuses an unknown slot, a slot whose work is still going, and a slot whose device
    // went.
    EXPECT_FALSE(core->Retry("nowhere", now));
    Plug("A");
    EXPECT_FALSE(core->Retry("A", now)) << "at work";
    Finish("A", Outcome::Failed);
    RecordOldest();
    Unplug("A");
    EXPECT_FALSE(core->Retry("A", now)) << "its device went";
    EXPECT_EQ(runner.started, Started{"A"});
}

TEST_F(LineCoreTest, FirstStopTakesNoMoreAndEndsOnceTheWorkInFlightIsRecorded) {
    Make();
    Plug("A");
    Plug("B");
    // After the first stop, C is plugged but never started; A and B still finish.
    core->StopRequested();
    Plug("C");
    EXPECT_EQ(runner.started, (Started{"A", "B"}));
    EXPECT_TRUE(core->State(now).stopping);
    EXPECT_FALSE(core->Ended());

    Finish("A", Outcome::Ok);
    RecordOldest();
    EXPECT_FALSE(core->Ended()) << "B still at work";
    Finish("B", Outcome::Ok);
    EXPECT_FALSE(core->Ended()) << "B's record still out";
    RecordOldest();
    // The line ends only when the last record in flight is told.
    EXPECT_TRUE(core->Ended());
    EXPECT_FALSE(core->Aborted());
    EXPECT_EQ(runner.started, (Started{"A", "B"}));
}

TEST_F(LineCoreTest, SecondStopEndsAtOnceAndSaysWhatIsUnfinished) {
    Make();
    Plug("A");
    Plug("B");
    // Only B has a saved backup.
    core->BackupSaved("B", "/backups/B.toml");
    core->StopRequested();
    EXPECT_FALSE(core->Ended());
    // A second stop ends at once and marks the line aborted. Unfinished lists each slot still at
    // work: "nothing written yet" without a backup, else the backup path.
    core->StopRequested();
    EXPECT_TRUE(core->Ended());
    EXPECT_TRUE(core->Aborted());
    EXPECT_EQ(core->Unfinished(),
              (std::vector<std::string>{"A: nothing written yet", "B: /backups/B.toml"}));
}

TEST_F(LineCoreTest, SpoolIsTriedAgainEveryRetryIntervalWhileRowsWait) {
    Make(0, true);
    // Two rows waiting and none refused, by the counters checked after Pushed(0, 1).
    core->SpoolAtStart(2, 0);
    core->TimePassed(now);
    EXPECT_EQ(runner.pushes, 0) << "the line's start already pushed";
    // The first retry falls one interval after start. It does not fire 1 ms early, and fires at
    // exactly now + kPushRetryMs.
    EXPECT_EQ(core->NextDeadline(), now + kPushRetryMs);
    core->TimePassed(now + kPushRetryMs - 1);
    EXPECT_EQ(runner.pushes, 0);
    core->TimePassed(now + kPushRetryMs);
    EXPECT_EQ(runner.pushes, 1);
    core->TimePassed(now + 2 * kPushRetryMs);
    EXPECT_EQ(runner.pushes, 1) << "one push at a time";

    // The push reports the same counts, so nothing is shown as changed, and the next push comes
    // one interval later (at 3 intervals).
    core->Pushed(2, 0);
    EXPECT_FALSE(core->TakeShow().spoolChanged) << "nothing went";
    core->TimePassed(now + 3 * kPushRetryMs);
    EXPECT_EQ(runner.pushes, 2);
    // Nothing waits after this push, so no further push and no deadline follow, even 10 intervals
    // on.
    core->Pushed(0, 1);
    EXPECT_TRUE(core->TakeShow().spoolChanged);
    EXPECT_EQ(core->State(now).counters.ledgerWaiting, 0u);
    EXPECT_EQ(core->State(now).counters.ledgerRefused, 1u);
    core->TimePassed(now + 10 * kPushRetryMs);
    EXPECT_EQ(runner.pushes, 2);
    EXPECT_FALSE(core->NextDeadline());
}

TEST_F(LineCoreTest, SpoolIsNotTriedWhileNoRowWaits) {
    Make(0, true);
    // Only refused rows and none waiting: no push over five intervals and no deadline.
    core->SpoolAtStart(0, 3);
    for (int turn = 0; turn < 5; ++turn) core->TimePassed(now + turn * kPushRetryMs);
    EXPECT_EQ(runner.pushes, 0);
    EXPECT_FALSE(core->NextDeadline());

    // A result whose row went to the spool starts the retries.
    Plug("A");
    Finish("A", Outcome::Ok);
    // The handed record is edited before it is told back, so the core learns of one waiting row
    // from the result.
    runner.records.front().result.ledgerWaiting = 1;
    RecordOldest();
    EXPECT_EQ(core->State(now).counters.ledgerWaiting, 1u);
    core->TimePassed(now + kPushRetryMs);
    EXPECT_EQ(runner.pushes, 1);
}

TEST_F(LineCoreTest, ResultsAreToldInOrderAndAnUnfinishedRecordHoldsNoSlotButTheEnd) {
    Make();
    Plug("A");
    Plug("B");
    // A's work finishes, but its record is not told back until much later.
    Finish("A", Outcome::Ok, "first");
    // A's label command hangs: its record stays out.
    EXPECT_EQ(Told(), (Shown{"A: settling", "A: connecting", "B: settling", "B: connecting"}))
        << "A's unplug waits for its result";
    // A's old record is still out, yet the slot takes a new device and starts it.
    Unplug("A");
    Plug("A");
    EXPECT_EQ(runner.started, (Started{"A", "B", "A"})) << "A's slot takes the next adapter";
    Finish("B", Outcome::Failed);
    // Each finished result is handed at once, in finishing order: A first, then B, then A again.
    EXPECT_EQ(runner.records.size(), 2u) << "B's result is handed at once, not held behind A's";
    core->StopRequested();
    Finish("A", Outcome::Ok, "second");
    EXPECT_EQ(runner.records.size(), 3u);
    // Stop is pending, and three records are out, so the line has not ended.
    EXPECT_FALSE(core->Ended());

    Told();
    // Results are shown in the order their records are told, with each slot going to unplug after
    // its result.
    RecordOldest();
    EXPECT_EQ(Told(), (Shown{"A: result ok", "A: unplug"}));
    // The slot already holds A's newer "second" result, though only the first has been shown.
    EXPECT_EQ(core->State(now).slots.front().last->message, "second")
        << "the slot keeps its newest result";
    RecordOldest();
    EXPECT_EQ(Told(), (Shown{"B: result failed", "B: unplug"}));
    EXPECT_FALSE(core->Ended());
    RecordOldest();
    EXPECT_EQ(Told(), (Shown{"A: result ok", "A: unplug"}));
    EXPECT_TRUE(core->Ended());
}

TEST_F(LineCoreTest, AResultCarriesItsBackupAndItsCycleSeconds) {
    Make();
    Plug("A");
    core->BackupSaved("A", "/backups/A.toml");
    // 2500 ms between plug and finish gives 2.5 seconds on the record; the backup and port come
    // from the core, not from Finish.
    now += 2500;
    Finish("A", Outcome::Failed);
    ASSERT_EQ(runner.records.size(), 1u);
    EXPECT_EQ(runner.records[0].result.backup, "/backups/A.toml");
    EXPECT_EQ(runner.records[0].result.seconds, 2.5);
    EXPECT_EQ(runner.records[0].port, "/dev/A");
    // Once its result is handed, A is not unfinished.
    EXPECT_TRUE(core->Unfinished().empty());
}

// Modules with cloned addresses: while one slot works on an address no
// other slot goes on with it; once that work ended, the address is free.
TEST_F(LineCoreTest, AnAddressIsWorkedOnInOneSlotAtATime) {
    const std::string clone = "0002:5B:12A1B2";
    using Holder = std::optional<std::string>;
    // A non-zero grace, so a failure is held before it is recorded.
    Make(0, false, false, kWindowsGoneGraceMs);
    Plug("A");
    Plug("B");
    Plug("C");
    // AddressRead answers the slot already working on that address, or none; A is first, so it
    // takes the clone.
    EXPECT_EQ(core->AddressRead("A", clone), Holder{});
    EXPECT_EQ(core->AddressRead("B", clone), Holder{"A"});
    EXPECT_EQ(core->AddressRead("C", "0002:5B:000001"), Holder{}) << "another address goes on";
    EXPECT_EQ(core->AddressRead("nowhere", "0002:5B:000001"), Holder{});
    // A slot that was refused never held the address, so A still holds it after B is replugged.
    Finish("B", Outcome::Failed, "refused");
    Unplug("B");
    Plug("B");
    EXPECT_EQ(core->AddressRead("B", clone), Holder{"A"}) << "a refused slot never held it";

    // A failure in its grace is still A's work.
    Finish("A", Outcome::Failed, "reading failed");
    Finish("B", Outcome::Failed, "refused");
    Unplug("B");
    Plug("B");
    EXPECT_EQ(core->AddressRead("B", clone), Holder{"A"});
    // Once the grace has passed, A is at Unplug and its hold ends. B's read now gets none, and B
    // then holds the address, as A's retry finds.
    core->TimePassed(now + kWindowsGoneGraceMs);
    EXPECT_EQ(StageOf("A"), Stage::Unplug);
    EXPECT_EQ(core->AddressRead("B", clone), Holder{}) << "A's work ended";
    EXPECT_EQ(core->Retry("A", now + kWindowsGoneGraceMs), true);
    EXPECT_EQ(core->AddressRead("A", clone), Holder{"B"}) << "nor does A's retry take it back";
}

// A pulled adapter whose I/O fails before the watch sees it go: its
// failure waits its grace, holding up no other slot and no stop.
TEST_F(LineCoreTest, AFailureWaitsItsGraceForTheDeviceToGoAndHoldsNoOtherSlot) {
    Make(0, false, false, kWindowsGoneGraceMs);
    Plug("A");
    Plug("B");
    // A is at the writing stage; its unplugged message below names that stage.
    core->WorkStage("A", Stage::Writing, 1, 4, now);
    core->BackupSaved("A", "/backups/A.toml");
    now += 2500;
    Finish("A", Outcome::Failed, "writing &0293 (name) failed: the serial port failed");
    // A failure with a grace set is not handed at once; the deadline is the failure time plus the
    // grace.
    EXPECT_TRUE(runner.records.empty()) << "held for its grace";
    EXPECT_EQ(core->NextDeadline(), now + kWindowsGoneGraceMs);
    // B's result goes out at once, and its slot starts its next device while A waits.
    Finish("B", Outcome::Ok);
    ASSERT_EQ(runner.records.size(), 1u) << "B's result goes at once";
    EXPECT_EQ(runner.records[0].slot, "B");
    Unplug("B");
    Plug("B");
    EXPECT_EQ(runner.started, (Started{"A", "B", "B"})) << "B's slot takes its next adapter";

    // The device goes 1 ms before the grace ends: the held failure becomes "unplugged during
    // writing" and keeps A's backup. Its seconds stay 2.5, the time up to the finish.
    now += kWindowsGoneGraceMs - 1;
    core->TimePassed(now);
    Unplug("A");
    ASSERT_EQ(runner.records.size(), 2u);
    const AdapterRecord& result = runner.records[1].result;
    EXPECT_EQ(result.message, "unplugged during writing");
    EXPECT_EQ(result.backup, "/backups/A.toml");
    EXPECT_EQ(result.seconds, 2.5) << "the cycle ends with its work, not its grace";
}

TEST_F(LineCoreTest, AStopOrCountDuringAFailuresGraceEndsAtItsEndOrASecondStopAtOnce) {
    // Three ways to end during A's grace: a count of 1 with A as that one, one stop, and two
    // stops.
    for (const char* end : {"count", "stop", "second stop"}) {
        SCOPED_TRACE(end);
        runner = ScriptedRunner{};
        // A new runner and core for each case.
        Make(end == std::string("count") ? 1 : 0, false, false, kWindowsGoneGraceMs);
        Plug("A");
        core->BackupSaved("A", "/backups/A.toml");
        Finish("A", Outcome::Failed, "reading failed");
        if (end != std::string("count")) core->StopRequested();
        // The second stop ends the line at once and lists A with its backup.
        if (end == std::string("second stop")) {
            core->StopRequested();
            EXPECT_TRUE(core->Ended());
            EXPECT_EQ(core->Unfinished(), std::vector<std::string>{"A: /backups/A.toml"});
            continue;
        }
        EXPECT_FALSE(core->Ended());
        // Otherwise the line ends only after the grace's deadline hands A's failure, with its own
        // message, and that record is told.
        ASSERT_EQ(core->NextDeadline(), now + kWindowsGoneGraceMs) << "the driver wakes for it";
        core->TimePassed(*core->NextDeadline());
        ASSERT_EQ(runner.records.size(), 1u);
        EXPECT_EQ(runner.records[0].result.message, "reading failed");
        RecordOldest();
        EXPECT_TRUE(core->Ended());
    }
}

// The line's end of --scan: nothing is sent to an adapter before its code
// came, a code scanned ahead goes to the next adapter, a refused one to
// none, and the unit and the operator go with the result.
TEST_F(LineCoreTest, WithScanEachAdapterStartsWithItsUnitsCodeOnly) {
    Make(0, false, true);
    // A code scanned before any adapter is kept, and the next adapter that settles starts with it.
    EXPECT_EQ(core->Scan("SN-1", "", now).kind, ScanAnswer::Kind::Kept);
    Plug("A");
    Plug("B");
    // B waits at the Scan stage until a code comes for it.
    EXPECT_EQ(runner.started, Started{"A"}) << "B waits for its code";
    EXPECT_EQ(StageOf("B"), Stage::Scan);
    // A code off the pattern is refused, and so is SN-2 with the address given; neither starts B.
    EXPECT_EQ(core->Scan("x-2", "", now).kind, ScanAnswer::Kind::Refused);
    EXPECT_EQ(core->Scan("SN-2", "0002:5B:000009", now).kind, ScanAnswer::Kind::Refused);
    EXPECT_EQ(runner.started, Started{"A"});
    // SN-3 is bound to B, the waiting slot, and B's work starts with it.
    const ScanAnswer bound = core->Scan("SN-3", "", now);
    EXPECT_EQ(bound.kind, ScanAnswer::Kind::Bound);
    EXPECT_EQ(bound.slot, "B");
    EXPECT_EQ(runner.started, (Started{"A", "B"}));
    EXPECT_EQ(runner.units, (std::vector<std::string>{"SN-1", "SN-3"}));

    Finish("A", Outcome::Ok);
    ASSERT_EQ(runner.records.size(), 1u);
    EXPECT_EQ(runner.records[0].result.unit, "SN-1");
    // The unit code and the operator name go with the result; the operator is taken when the
    // result is handed.
    EXPECT_EQ(runner.records[0].result.operatorName, "Ana");
    core->TakeShow();
    // The change is shown, and B's result, handed after it, carries the new name.
    core->SetOperator("Bo");
    EXPECT_TRUE(core->TakeShow().operatorChanged) << "the board's counters line tells it";
    Finish("B", Outcome::Ok);
    EXPECT_EQ(runner.records[1].result.operatorName, "Bo") << "from then on";
    const Snapshot state = core->State(now);
    EXPECT_EQ(state.operatorName, "Bo");
    EXPECT_TRUE(state.scanning);
    // Still plugged: A's code stays bound to it, and is free once it went.
    EXPECT_NE(core->UnitRefusal("SN-1"), std::nullopt);
    Unplug("A");
    EXPECT_EQ(core->UnitRefusal("SN-1"), std::nullopt);
}

TEST_F(LineCoreTest, WithoutScanEveryCodeIsRefused) {
    Make();
    // With no scan set up, the reason points to the --scan option.
    const ScanAnswer answer = core->Scan("SN-1", "", now);
    EXPECT_EQ(answer.kind, ScanAnswer::Kind::Refused);
    EXPECT_NE(answer.reason.find("start it with --scan"), std::string::npos) << answer.reason;
}

}  // namespace
}  // namespace station
