/*
 * SlotCycle is one slot's state machine, driven by events stamped in milliseconds: a device
 * appearing or going, time passing, the work's stages, its result, ledger calls, scanned unit
 * codes, retries and the taking switch. Each event returns the SlotActions the caller must carry
 * out, and events outside their stage return none. A slot goes from Waiting, optionally through
 * Scan, to Settling, then through the work's stages to Unplug, and back to Waiting when the device
 * goes. Deadline tells when TimePassed next matters. As the tests use it, the constructor takes
 * the settle time, whether to scan and the failure grace.
 */
#include "station/SlotCycle.h"

#include <gtest/gtest.h>

namespace station {
namespace {

using Actions = std::vector<SlotAction>;
// A stage change shows the state.
const Actions kState = {SlotAction::ShowState};
// Settling over: the new state is shown and the work starts.
const Actions kStart = {SlotAction::ShowState, SlotAction::StartWork};
// A finished cycle shows its result, then its new state.
const Actions kResult = {SlotAction::ShowResult, SlotAction::ShowState};

AdapterRecord Outcomed(Outcome outcome, const std::string& message = "",
                       const std::string& backup = "") {
    AdapterRecord result;
    result.outcome = outcome;
    result.message = message;
    result.backup = backup;
    return result;
}

// A cycle that has settled and started its work at 1000 + 500 ms.
SlotCycle Started() {
    // With the default half-second settle, the device appears at 1000 and work starts at 1500 in
    // Connecting.
    SlotCycle cycle;
    cycle.DeviceAppeared(1000);
    cycle.TimePassed(1500);
    return cycle;
}

TEST(SlotCycle, SettlesHalfASecondThenWorksToItsResultAndWaitsForTheUnplug) {
    SlotCycle cycle;
    EXPECT_EQ(cycle.CurrentStage(), Stage::Waiting);
    EXPECT_EQ(cycle.DeviceAppeared(1000), kState);
    EXPECT_EQ(cycle.CurrentStage(), Stage::Settling);
    EXPECT_EQ(cycle.Deadline(), 1500);
    // One millisecond before the deadline nothing happens; at the deadline the work starts, and
    // the running work sets no deadline of its own.
    EXPECT_EQ(cycle.TimePassed(1499), Actions{});
    EXPECT_EQ(cycle.TimePassed(1500), kStart);
    EXPECT_EQ(cycle.CurrentStage(), Stage::Connecting);
    EXPECT_FALSE(cycle.Deadline());

    // WorkStage reports the stage with done and total steps; only a change is shown.
    EXPECT_EQ(cycle.WorkStage(Stage::Reading, 0, 3), kState);
    EXPECT_EQ(cycle.WorkStage(Stage::Reading, 0, 3), Actions{}) << "no news, no event";
    EXPECT_EQ(cycle.WorkStage(Stage::Writing, 2, 5), kState);
    EXPECT_EQ(cycle.Done(), 2u);
    EXPECT_EQ(cycle.Total(), 5u);
    EXPECT_EQ(cycle.WorkStage(Stage::Unplug, 0, 0), Actions{}) << "only the work's own stages";

    // The result moves the slot to Unplug and is kept as Last.
    EXPECT_EQ(cycle.WorkDone(Outcomed(Outcome::Ok), 2000), kResult);
    EXPECT_EQ(cycle.CurrentStage(), Stage::Unplug);
    EXPECT_EQ(cycle.Last()->outcome, Outcome::Ok);
    EXPECT_EQ(cycle.DeviceAppeared(9000), Actions{}) << "the same device, still there";
    // Unplug has no timer, so no amount of time ends it.
    EXPECT_EQ(cycle.TimePassed(99999), Actions{});
    // Only the device going ends Unplug; a second DeviceGone finds Waiting and does nothing.
    EXPECT_EQ(cycle.DeviceGone(), kState);
    EXPECT_EQ(cycle.CurrentStage(), Stage::Waiting);
    EXPECT_EQ(cycle.DeviceGone(), Actions{});
}

// A ledger call that waits is shown from 2 s on, each whole second, and
// no longer once it ends; a quick one is never shown.
TEST(SlotCycle, ALedgerCallThatWaitsIsShownFromTwoSecondsOnUntilItEnds) {
    SlotCycle cycle = Started();
    // A call that starts at 2000 and ends at 2300 stays under 2 s, so it is never shown and leaves
    // no deadline.
    EXPECT_EQ(cycle.LedgerCall(true, 2000), Actions{});
    EXPECT_EQ(cycle.LedgerCall(false, 2300), Actions{});
    EXPECT_FALSE(cycle.Deadline());

    EXPECT_EQ(cycle.LedgerCall(true, 3000), Actions{});
    // A call started at 3000 is first shown at 3000 + 2000.
    EXPECT_EQ(cycle.Deadline(), 5000);
    EXPECT_EQ(cycle.TimePassed(4999), Actions{});
    EXPECT_EQ(cycle.LedgerWait(), 0);
    EXPECT_EQ(cycle.TimePassed(5000), kState);
    // LedgerWait is the whole seconds waited: at 5000 that is 2, and the next showing is one
    // second later.
    EXPECT_EQ(cycle.LedgerWait(), 2);
    EXPECT_EQ(cycle.Deadline(), 6000);
    EXPECT_EQ(cycle.TimePassed(5900), Actions{});
    // At 6400 the 6000 deadline has passed, so 3 whole seconds are shown.
    EXPECT_EQ(cycle.TimePassed(6400), kState);
    EXPECT_EQ(cycle.LedgerWait(), 3);
    // The end of a call that was shown is shown too, to clear the wait.
    EXPECT_EQ(cycle.LedgerCall(false, 6500), kState);
    EXPECT_EQ(cycle.LedgerWait(), 0);
    EXPECT_FALSE(cycle.Deadline());

    // The work ends in the middle of a call (it failed on it): nothing waits on.
    cycle.LedgerCall(true, 7000);
    // At 9000 the call has been shown, and WorkDone below must clear both the wait and its
    // deadline.
    cycle.TimePassed(9000);
    EXPECT_EQ(cycle.WorkDone(Outcomed(Outcome::Failed, "ledger unreachable"), 9100), kResult);
    EXPECT_EQ(cycle.LedgerWait(), 0);
    EXPECT_FALSE(cycle.Deadline());
}

TEST(SlotCycle, ADeviceThatGoesWhileSettlingNeverStartsWork) {
    SlotCycle cycle;
    cycle.DeviceAppeared(0);
    // Going while settling returns the slot to Waiting with no timer left.
    EXPECT_EQ(cycle.DeviceGone(), kState);
    EXPECT_EQ(cycle.CurrentStage(), Stage::Waiting);
    EXPECT_EQ(cycle.TimePassed(10000), Actions{});
    // Plugged again: settling starts over from then.
    cycle.DeviceAppeared(20000);
    // Settling restarts at 20000, so 20400 is early and 20500 starts the work.
    EXPECT_EQ(cycle.TimePassed(20400), Actions{});
    EXPECT_EQ(cycle.TimePassed(20500), kStart);
}

TEST(SlotCycle, UnpluggedInTheMiddleFailsNamingTheStageAndKeepsTheBackup) {
    for (Stage stage :
         {Stage::Connecting, Stage::Reading, Stage::Writing, Stage::Verifying, Stage::Resetting}) {
        SlotCycle cycle = Started();
        // Each loop unplugs in a different stage with 1 of 4 steps done.
        cycle.WorkStage(stage, 1, 4);
        EXPECT_EQ(cycle.DeviceGone(), Actions{}) << "the work ends on its own";
        EXPECT_TRUE(cycle.Working());
        // Later stages the dying work reports do not change where it went.
        cycle.WorkStage(Stage::Verifying, 3, 4);
        // Whatever the work reports, ordinary success or its own failure, the result is rewritten
        // as failed by the unplug while its backup path is kept.
        AdapterRecord result = Outcomed(Outcome::Ok, "", "/b/A.psr");
        if (stage == Stage::Verifying || stage == Stage::Resetting) {
            result = Outcomed(Outcome::Failed, "cold reset failed", "/b/A.psr");
        }
        EXPECT_EQ(cycle.WorkDone(result, 2000), kResult);
        EXPECT_EQ(cycle.Last()->outcome, Outcome::Failed);
        EXPECT_EQ(cycle.Last()->message, std::string("unplugged during ") + StageName(stage));
        EXPECT_EQ(cycle.Last()->backup, "/b/A.psr");
        EXPECT_EQ(cycle.CurrentStage(), Stage::Waiting) << "nothing left to unplug";
        // The next adapter's cycle carries nothing over.
        cycle.DeviceAppeared(5000);
        cycle.TimePassed(5500);
        // A fresh device gets a fresh cycle whose result stands as reported.
        cycle.WorkDone(Outcomed(Outcome::Unchanged), 2000);
        EXPECT_EQ(cycle.Last()->outcome, Outcome::Unchanged);
    }
}

// Where the watch sees a pulled device go only after its I/O failed, a
// failure waits its grace for the device to go; nothing else waits.
TEST(SlotCycle, AFailureWhileTheDeviceStaysWaitsItsGraceForTheDeviceToGo) {
    const std::string ioFailed = "writing &0293 (name) failed: the serial port failed";
    const std::string unplugged = "unplugged during writing";
    struct Case {
        const char* what;
        Outcome outcome;
        std::string message;
        std::optional<int64_t> goneAt;  // the work ends at 2000, its grace at 3000
        int64_t toldAt;
        std::string told;
    } cases[] = {
        {"gone within the grace", Outcome::Failed, ioFailed, 2999, 2999, unplugged},
        {"gone before the failure", Outcome::Failed, ioFailed, 1900, 2000, unplugged},
        {"stays", Outcome::Failed, ioFailed, std::nullopt, 3000, ioFailed},
        {"gone after the grace", Outcome::Failed, ioFailed, 3100, 3000, ioFailed},
        {"ok, then gone", Outcome::Ok, "", 2500, 2000, ""},
        {"fail, then gone", Outcome::Fail, "verify: &0293 differs", 2500, 2000,
         "verify: &0293 differs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No settle, no scan, and a grace of 1000 ms, so work starts at once at 1000 and the grace
        // after a failure at 2000 ends at 3000.
        SlotCycle cycle(0, false, 1000);
        cycle.DeviceAppeared(1000);
        cycle.TimePassed(1000);
        cycle.WorkStage(Stage::Writing, 1, 4);
        std::optional<int64_t> toldAt;
        // Records when a ShowResult came; it must come once.
        auto note = [&](const Actions& actions, int64_t at) {
            if (actions.empty() || actions.front() != SlotAction::ShowResult) return;
            EXPECT_FALSE(toldAt) << "told twice";
            toldAt = at;
        };
        // A device gone before the failure is told before WorkDone, so the failure is known at
        // once to be an unplug.
        if (c.goneAt && *c.goneAt < 2000) note(cycle.DeviceGone(), *c.goneAt);
        note(cycle.WorkDone(Outcomed(c.outcome, c.message, "/b/A.psr"), 2000), 2000);
        // A held failure keeps the slot Working in Writing, with its deadline at the grace's end,
        // and ignores further work stages.
        if (!toldAt) {
            EXPECT_TRUE(cycle.Working()) << "the slot stays in its cycle";
            EXPECT_EQ(cycle.CurrentStage(), Stage::Writing);
            EXPECT_EQ(cycle.Deadline(), 3000);
            EXPECT_EQ(cycle.WorkStage(Stage::Verifying, 2, 4), Actions{});
        }
        // At each time the device goes first, then time passes; a failure still held at 3000 is
        // told with its own message.
        for (int64_t at : {2500, 2999, 3000, 3100, 9000}) {
            if (c.goneAt == at) note(cycle.DeviceGone(), at);
            note(cycle.TimePassed(at), at);
        }
        EXPECT_EQ(toldAt, c.toldAt);
        ASSERT_TRUE(cycle.Last());
        EXPECT_EQ(cycle.Last()->outcome, c.outcome);
        EXPECT_EQ(cycle.Last()->message, c.told);
        EXPECT_EQ(cycle.Last()->backup, "/b/A.psr");
        // A device that went leaves the slot Waiting, one that stays leaves it in Unplug; either
        // way no timer is left.
        EXPECT_EQ(cycle.CurrentStage(), c.goneAt ? Stage::Waiting : Stage::Unplug);
        EXPECT_FALSE(cycle.Deadline());
    }
}

TEST(SlotCycle, WhileNotTakingASettledDeviceWaitsAndStartsOnceTakingResumes) {
    SlotCycle cycle;
    cycle.SetTaking(false);
    cycle.DeviceAppeared(0);
    // While not taking, a settled device stays in Settling past its deadline.
    EXPECT_EQ(cycle.TimePassed(600), Actions{});
    EXPECT_EQ(cycle.CurrentStage(), Stage::Settling);
    cycle.SetTaking(true);
    // The first TimePassed after taking resumes starts the work.
    EXPECT_EQ(cycle.TimePassed(700), kStart);
    // Work in flight goes on when taking stops.
    cycle.SetTaking(false);
    EXPECT_EQ(cycle.WorkStage(Stage::Writing, 1, 2), kState);
    EXPECT_EQ(cycle.WorkDone(Outcomed(Outcome::Ok), 2000), kResult);
}

TEST(SlotCycle, RetryRunsOnlyAFailedCycleAgainWhileTheDeviceStays) {
    struct Case {
        Outcome outcome;
        bool unplugged;
        bool retried;
    } cases[] = {
        {Outcome::Failed, false, true}, {Outcome::Fail, false, true},
        {Outcome::Ok, false, false},    {Outcome::Unchanged, false, false},
        {Outcome::Pass, false, false},  {Outcome::Failed, true, false},
    };
    for (const Case& c : cases) {
        SlotCycle cycle = Started();
        // Each result, retried or not, ends the work at 2000 with the device still present unless
        // the case unplugs it.
        cycle.WorkDone(Outcomed(c.outcome, "no link"), 2000);
        if (c.unplugged) cycle.DeviceGone();
        Actions actions;
        // Retry works only in Unplug after Failed or Fail; an unplugged slot is Waiting and cannot
        // retry.
        EXPECT_EQ(cycle.Retry(actions), c.retried) << OutcomeName(c.outcome);
        if (c.retried) {
            EXPECT_EQ(actions, kStart);
            EXPECT_EQ(cycle.CurrentStage(), Stage::Connecting);
        }
    }
    SlotCycle waiting;
    Actions actions;
    // Waiting has no result to retry.
    EXPECT_FALSE(waiting.Retry(actions));
    SlotCycle working = Started();
    EXPECT_FALSE(working.Retry(actions)) << "never twice at once";
}

TEST(SlotCycle, EventsOutOfTheirStageChangeNothing) {
    SlotCycle cycle;
    EXPECT_EQ(cycle.WorkStage(Stage::Writing, 1, 2), Actions{});
    EXPECT_EQ(cycle.WorkDone(Outcomed(Outcome::Ok), 2000), Actions{});
    EXPECT_FALSE(cycle.Last());
    cycle.DeviceAppeared(0);
    EXPECT_EQ(cycle.WorkDone(Outcomed(Outcome::Ok), 2000), Actions{}) << "no work while settling";
    EXPECT_EQ(cycle.CurrentStage(), Stage::Settling);
}

// Scanning adds a wait for the unit's code on appearance and a release of the code when the device
// goes.
const Actions kAwait = {SlotAction::ShowState, SlotAction::AwaitUnit};
const Actions kRelease = {SlotAction::ShowState, SlotAction::ReleaseUnit};

TEST(SlotCycle, WithScanAnAdapterWaitsForItsCodeBeforeAnythingIsSent) {
    SlotCycle cycle(500, true);
    EXPECT_EQ(cycle.DeviceAppeared(1000), kAwait);
    EXPECT_EQ(cycle.CurrentStage(), Stage::Scan);
    // Scan holds no deadline, so hours may pass, and work stages are ignored because no work runs.
    EXPECT_FALSE(cycle.Deadline()) << "a code takes as long as it takes";
    EXPECT_EQ(cycle.TimePassed(60000), Actions{});
    EXPECT_FALSE(cycle.Working());
    EXPECT_EQ(cycle.WorkStage(Stage::Reading, 0, 0), Actions{});

    // Early: it settles the rest of its half second. Late: it starts at once.
    EXPECT_EQ(cycle.UnitCame("SN-1", 1200), kState);
    // The code at 1200 ends the scan; settling still runs to 1000 + 500.
    EXPECT_EQ(cycle.CurrentStage(), Stage::Settling);
    EXPECT_EQ(cycle.Unit(), "SN-1");
    EXPECT_EQ(cycle.UnitCame("SN-2", 1300), Actions{}) << "one code an adapter";
    EXPECT_EQ(cycle.TimePassed(1500), kStart);
    EXPECT_EQ(cycle.WorkDone(Outcomed(Outcome::Ok), 2000), kResult);
    // The result carries the unit bound at the scan.
    EXPECT_EQ(cycle.Last()->unit, "SN-1");
    // A failed result is retried with the same unit; the code stays bound
    // until the adapter goes.
    EXPECT_EQ(cycle.DeviceGone(), kRelease);
    // Once the device goes the slot holds no unit, while Last keeps the unit it had.
    EXPECT_EQ(cycle.Unit(), "");
    EXPECT_EQ(cycle.Last()->unit, "SN-1") << "the tile still tells the last unit";

    EXPECT_EQ(cycle.DeviceAppeared(5000), kAwait);
    // The code comes long after the settle time, so work starts at once.
    EXPECT_EQ(cycle.UnitCame("SN-3", 9000), kStart);
    cycle.WorkDone(Outcomed(Outcome::Failed, "no link"), 2000);
    Actions actions;
    ASSERT_TRUE(cycle.Retry(actions));
    EXPECT_EQ(cycle.Unit(), "SN-3");
    // Unplugged in the middle: the result keeps its unit, the slot frees it.
    EXPECT_EQ(cycle.DeviceGone(), Actions{});
    EXPECT_EQ(cycle.WorkDone(Outcomed(Outcome::Failed, "no link"), 2000),
              (Actions{SlotAction::ShowResult, SlotAction::ShowState, SlotAction::ReleaseUnit}));
    EXPECT_EQ(cycle.Last()->unit, "SN-3");
    EXPECT_EQ(cycle.Unit(), "");
}

TEST(SlotCycle, WithScanAnAdapterThatGoesBeforeItsWorkFreesItsPlaceOrItsCode) {
    SlotCycle waiting(500, true);
    waiting.DeviceAppeared(0);
    // A device gone while waiting for its code releases its place, so a later code is ignored.
    EXPECT_EQ(waiting.DeviceGone(), kRelease) << "no longer waits for a code";
    EXPECT_EQ(waiting.UnitCame("SN-1", 100), Actions{});

    SlotCycle settling(500, true);
    settling.SetTaking(false);
    settling.DeviceAppeared(0);
    // Paused, the code binds the unit and shows the state, but work does not start; going then
    // releases the unit.
    EXPECT_EQ(settling.UnitCame("SN-1", 900), kState) << "paused: bound, but not started";
    EXPECT_EQ(settling.DeviceGone(), kRelease);
    EXPECT_EQ(settling.Unit(), "");
}

}  // namespace
}  // namespace station
