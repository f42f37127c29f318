// The line's decisions on its golden adapters: which golden proves which
// unit, when a unit is ok, when a golden leaves the pool, when the station
// takes no more units.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "station/LineCore.h"

namespace station {
namespace {

// A proof request as the fake runner saw it: the slot and the index of the golden it went to, kept
// so that Answer can hand the verdict back through ProofDone.
struct ProofAsked {
    std::string slot;
    size_t golden;
};

// A fake runner that runs nothing. It keeps each started slot, each proof asked and each record
// job, and the tests answer them by hand, so the core only moves when a test tells it something.
class ProofRunner : public LineRunner {
public:
    std::vector<std::string> started;
    std::vector<ProofAsked> proofs;  // asked, not yet answered
    std::vector<RecordJob> records;

    void StartWork(const std::string& slot, const std::string&, const std::string&) override {
        started.push_back(slot);
    }
    void StartProof(const std::string& slot, const std::string&, size_t golden,
                    const std::string&) override {
        // Kept in the order asked; Answer takes from the front, so proofs are always answered
        // oldest first.
        proofs.push_back({slot, golden});
    }
    void Record(RecordJob job) override { records.push_back(std::move(job)); }
    void PushSpool() override {}
};

// A passing verdict with figures {1.5, 0.5, 512}; the first test finds the 512 again as the bytes
// of the recorded proof.
ProofVerdict Proven() {
    ProofVerdict verdict;
    verdict.proven = true;
    verdict.figures = ProofFigures{1.5, 0.5, 512};
    return verdict;
}

// The verdict that blames the unit, with its reason. The line then has the other golden try the
// same unit, and only a second such verdict fails it.
ProofVerdict UnitFailed(const std::string& why) {
    ProofVerdict verdict;
    verdict.unitFailed = why;
    verdict.figures = ProofFigures{10, 10, 0};
    return verdict;
}

// The verdict that blames the golden itself; the unreachable-golden test shows such a golden
// leaving the pool after one answer.
ProofVerdict GoldenFailed() {
    ProofVerdict verdict;
    verdict.goldenFailed = "no answer on its link";
    return verdict;
}

// Two goldens, index 0 for /dev/G0 and 1 for /dev/G1; the tests expect a free golden to be taken
// lowest index first.
class GoldenLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        LineCoreOptions options;
        options.goldens = {"/dev/G0", "/dev/G1"};
        // The core keeps a reference to runner and starts at now, which is 10000 ms; tests move
        // now by hand.
        core = std::make_unique<LineCore>(options, runner, now);
    }
    // Plugged and written: the unit waits for its proof.
    void Written(const std::string& slot) {
        // With these options, a TimePassed at the same instant is enough for the plugged device's
        // work to start, as the two asserts check.
        core->SlotPresent(slot, "/dev/" + slot, now);
        core->TimePassed(now);
        ASSERT_FALSE(runner.started.empty());
        ASSERT_EQ(runner.started.back(), slot);
        AdapterRecord written;
        written.outcome = Outcome::Ok;
        written.backup = "/backups/" + slot + ".psr";
        // The backup path set here is what a failed or unplugged unit's result carries later
        // (/backups/<slot>.psr in the tests); the TimePassed after it lets the core ask for a
        // proof or queue the unit.
        core->WorkDone(slot, written, now, true);
        core->TimePassed(now);
    }
    // The oldest proof asked, answered; which golden it went to.
    size_t Answer(const ProofVerdict& verdict) {
        EXPECT_FALSE(runner.proofs.empty());
        // 99 is no golden's index, so the caller's check on the returned index fails too, rather
        // than front() being read on an empty vector.
        if (runner.proofs.empty()) return 99;
        // Copied before the erase, because a reference to the front would dangle once it is
        // erased.
        const ProofAsked asked = runner.proofs.front();
        runner.proofs.erase(runner.proofs.begin());
        // ProofDone only reports the verdict; the TimePassed lets the core act on it: record the
        // unit, ask the other golden, or give a waiting unit the freed golden.
        core->ProofDone(asked.slot, asked.golden, verdict, now);
        core->TimePassed(now);
        return asked.golden;
    }
    // The result handed to be recorded for slot; fails when there is none.
    AdapterRecord ResultOf(const std::string& slot) {
        // The first job for the slot wins; the tests that check results use a new slot name for
        // each unit, so that job is the one wanted.
        for (const RecordJob& job : runner.records) {
            if (job.slot == slot) return job.result;
        }
        ADD_FAILURE() << "no result for " << slot;
        // A default record after the failure, so the test can go on to its other checks.
        return {};
    }
    // Whether the unit's result has been handed to be recorded, that is, whether the line has
    // decided on it.
    bool Told(const std::string& slot) const {
        for (const RecordJob& job : runner.records) {
            if (job.slot == slot) return true;
        }
        return false;
    }
    std::vector<std::string> GoldenStates() const {
        std::vector<std::string> states;
        for (const GoldenView& golden : core->State(now).goldens) {
            // A golden out of the pool shows "out" whether or not it is busy; in the pool it is
            // "proving" while busy and "free" otherwise. The order is the goldens' index order.
            states.push_back(!golden.inPool ? "out" : golden.busy ? "proving" : "free");
        }
        return states;
    }
    // Taking the show hands over what piled up since it was last taken; LineCoreNamesTest finds
    // the notes empty on a second take.
    std::vector<std::string> Notes() { return core->TakeShow().notes; }

    ProofRunner runner;
    std::unique_ptr<LineCore> core;
    int64_t now = 10000;
};

TEST_F(GoldenLineTest, EachGoldenProvesOneUnitAtATimeAndAUnitIsOkOnlyOnceProven) {
    Written("A");
    Written("B");
    Written("C");
    ASSERT_EQ(runner.proofs.size(), 2u);  // C waits for a free golden
    // Goldens go lowest free index first: A to 0, B to 1.
    EXPECT_EQ(runner.proofs[0].golden, 0u);
    EXPECT_EQ(runner.proofs[1].golden, 1u);
    EXPECT_FALSE(Told("A"));
    EXPECT_EQ(core->State(now).slots[0].stage, Stage::Proving);
    EXPECT_EQ((std::vector<std::string>{"proving", "proving"}), GoldenStates());

    // 1500 ms pass before A's answer; the record's seconds are checked as 1.5 below.
    now += 1500;
    // Golden 0 is freed by the answer, and C, which was waiting, is asked of it at once, so B's
    // proof and C's proof are pending.
    EXPECT_EQ(Answer(Proven()), 0u);
    ASSERT_EQ(runner.proofs.size(), 2u);
    EXPECT_EQ(runner.proofs[1].slot, "C");
    EXPECT_EQ(runner.proofs[1].golden, 0u);
    const AdapterRecord a = ResultOf("A");
    EXPECT_EQ(a.outcome, Outcome::Ok);
    ASSERT_TRUE(a.proof);
    EXPECT_EQ(a.proof->bytes, 512u);
    // The cycle's time holds the proof.
    EXPECT_DOUBLE_EQ(a.seconds, 1.5);
}

TEST_F(GoldenLineTest, AFailedProofIsTriedByAnotherGoldenAndBothFailingFailTheUnitWithItsBackup) {
    Written("A");
    // Golden 0 fails the unit: A is not recorded yet, and its proof is asked again of golden 1.
    EXPECT_EQ(Answer(UnitFailed("no connection over the air within 10 s")), 0u);
    EXPECT_FALSE(Told("A"));
    EXPECT_EQ(Answer(UnitFailed("no connection over the air within 10 s")), 1u);
    // After the second failure, the result takes the last verdict's message and the backup from
    // Written, and still carries proof figures.
    const AdapterRecord a = ResultOf("A");
    EXPECT_EQ(a.outcome, Outcome::Failed);
    EXPECT_EQ(a.message, "no connection over the air within 10 s");
    EXPECT_EQ(a.backup, "/backups/A.psr");
    ASSERT_TRUE(a.proof);
    // The unit was bad for both: neither golden is blamed.
    EXPECT_EQ((std::vector<std::string>{"free", "free"}), GoldenStates());
}

TEST_F(GoldenLineTest, AGoldenThatFailsTwoUnitsInARowThatTheOtherProvedLeavesThePool) {
    struct Step {
        ProofVerdict first;
        std::vector<std::string> goldensAfter;
    };
    // A proof golden 0 passes breaks the row.
    const std::vector<Step> steps = {
        {UnitFailed("the unit's data differs from byte 37"), {"free", "free"}},
        {Proven(), {"free", "free"}},
        {UnitFailed("the unit's data differs from byte 37"), {"free", "free"}},
        {UnitFailed("the unit's data differs from byte 2"), {"out", "free"}},
    };
    // Each step writes a new slot, S0 to S3, and gives its unit to golden 0 first. When golden 0
    // fails the unit, golden 1 proves it, so each result is Ok. Golden 0 is out after step 3, its
    // second such failure in a row, because step 1's pass ended the earlier row.
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string slot = "S" + std::to_string(i);
        Written(slot);
        ASSERT_EQ(Answer(steps[i].first), 0u);
        if (!steps[i].first.proven) {
            EXPECT_EQ(Answer(Proven()), 1u);
        }
        EXPECT_EQ(ResultOf(slot).outcome, Outcome::Ok);
        EXPECT_EQ(steps[i].goldensAfter, GoldenStates());
        // The device goes, so the slot is free for the next step's unit.
        core->SlotGone(slot, "/dev/" + slot, now);
    }
    const std::vector<std::string> notes = Notes();
    ASSERT_FALSE(notes.empty());
    // The last note names the golden that left.
    EXPECT_NE(notes.back().find("/dev/G0 left the pool"), std::string::npos);
    // The next unit goes to the golden left.
    Written("N");
    // N goes to golden 1, as golden 0 is out of the pool.
    EXPECT_EQ(Answer(Proven()), 1u);
}

TEST_F(GoldenLineTest, AnUnreachableGoldenLeavesAtOnceAndWithNoneLeftTheStationTakesNoUnit) {
    Written("A");
    // An unreachable golden is out after one answer, and A is asked again of golden 1; A has no
    // result yet.
    EXPECT_EQ(Answer(GoldenFailed()), 0u);
    EXPECT_EQ((std::vector<std::string>{"out", "proving"}), GoldenStates());
    EXPECT_FALSE(Told("A"));
    // One golden is left, so the line still takes units.
    EXPECT_FALSE(core->State(now).paused);
    // The last golden fails too: A fails with the no-golden message and its backup, and the line
    // pauses.
    EXPECT_EQ(Answer(GoldenFailed()), 1u);
    const AdapterRecord a = ResultOf("A");
    EXPECT_EQ(a.outcome, Outcome::Failed);
    EXPECT_EQ(a.message, "no golden adapter left in the pool to prove it");
    EXPECT_EQ(a.backup, "/backups/A.psr");
    EXPECT_TRUE(core->State(now).paused);
    const std::vector<std::string> notes = Notes();
    // Three notes; the last one tells that no golden is left.
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_NE(notes[2].find("no golden adapter left"), std::string::npos);

    // Nothing new is written.
    core->SlotPresent("B", "/dev/B", now);
    core->TimePassed(now);
    EXPECT_EQ(runner.started.back(), "A");
    // Resumed: the goldens are tried again.
    core->Resume();
    core->TimePassed(now);
    EXPECT_EQ(runner.started.back(), "B");
    EXPECT_EQ((std::vector<std::string>{"free", "free"}), GoldenStates());
}

TEST_F(GoldenLineTest, AUnitPulledWhileWaitingForAGoldenFailsAsUnplugged) {
    Written("A");
    Written("B");
    Written("C");
    // C was waiting for a golden; pulling it records its failure at once, with its backup.
    core->SlotGone("C", "/dev/C", now);
    core->TimePassed(now);
    const AdapterRecord c = ResultOf("C");
    EXPECT_EQ(c.outcome, Outcome::Failed);
    EXPECT_EQ(c.message, "unplugged during proving");
    EXPECT_EQ(c.backup, "/backups/C.psr");
    // Answering A's and B's proofs frees both goldens, yet no proof is asked for C.
    Answer(Proven());
    Answer(Proven());
    EXPECT_TRUE(runner.proofs.empty());
}

TEST_F(GoldenLineTest, AUnitPulledDuringItsProofFailsAsUnpluggedAndItsGoldenIsNotBlamed) {
    Written("A");
    // A is pulled mid-proof; it is not recorded until that proof ends.
    core->SlotGone("A", "/dev/A", now);
    core->TimePassed(now);
    EXPECT_FALSE(Told("A"));  // the proof ends on its own
    ProofVerdict gone;
    gone.unitPortFailed = "the port went away";
    // A failed unit port is turned into the unplugged failure, and neither golden is blamed, so
    // both are free.
    Answer(gone);
    const AdapterRecord a = ResultOf("A");
    EXPECT_EQ(a.outcome, Outcome::Failed);
    EXPECT_EQ(a.message, "unplugged during proving");
    EXPECT_EQ(a.backup, "/backups/A.psr");
    EXPECT_TRUE(runner.proofs.empty());
    EXPECT_EQ((std::vector<std::string>{"free", "free"}), GoldenStates());
}

}  // namespace
}  // namespace station
