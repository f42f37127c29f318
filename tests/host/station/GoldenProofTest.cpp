// A golden adapter made a unit's peer in RAM, the proof run through both
// pseudo-terminals, the golden let go: the real kestrune-adapter twice.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>

#include "station/GoldenProof.h"
#include "tests/host/common/AdapterProcess.h"
#include "tests/host/common/QuietOutput.h"
#include "tests/host/common/TempDir.h"

namespace {

using testadapter::AdapterProcess;
using testfiles::ReadText;
using testfiles::TempDir;
using testfiles::WriteText;

// The unit's address; the golden's trace is expected to name it as 0001:12:345678 when it
// disconnects.
const PeerAddress kUnitAddress{0x0001, 0x12, 0x345678};
// The PIN as 16-bit characters, the form the peer of a request takes.
const std::vector<uint16_t> kUnitPin{'5', '6', '7', '8'};

// Two adapter processes that share one air file, so the golden can reach the unit over the air,
// each with its own store directory and trace file.
class GoldenProofTest : public ::testing::Test {
protected:
    // The unit: a slave at 115200 8E1 with its own PIN; the golden: a
    // factory adapter of another address. Both in data mode.
    void SetUp() override {
        // Each store is written before its process starts. The PIN in the unit's store is the one
        // that the wrong-PIN test expects to be refused against.
        unit_ = Start("unit",
                      "&0001 = 0034 5678 0012 0001\n&0294 = 0035 0036 0037 0038\n"
                      "&0295 = 01d8 0002 0000\n");
        golden_ = Start("golden", "&0001 = 0000 0001 0099 0003\n");
        ASSERT_FALSE(unitPty_.empty());
        ASSERT_FALSE(goldenPty_.empty());
    }

    // Makes the store directory, writes the keys into it and launches the process with the shared
    // air file and its own trace; WaitReady gives the pseudo-terminal path.
    std::unique_ptr<AdapterProcess> Start(const std::string& name, const std::string& keys) {
        const std::string stores = dir_.File(name);
        ::mkdir(stores.c_str(), 0700);
        WriteText(stores + "/implementation.psr", keys);
        auto process = std::make_unique<AdapterProcess>(std::vector<std::string>{
            "--store-dir", stores, "--factory", KESTRUNE_SHIPPED_FACTORY, "--no-pace", "--air",
            dir_.File("air"), "--trace", dir_.File(name + ".trace")});
        (name == "unit" ? unitPty_ : goldenPty_) = process->WaitReady();
        return process;
    }

    // The unit's line is 115200 baud, parity E, 1 stop bit; the peer is the unit's address with
    // the given PIN; connectLimitMs bounds the wait for the over-the-air connection.
    station::GoldenProofOutcome Prove(const std::vector<uint16_t>& pin, int64_t connectLimitMs) {
        station::GoldenProofRequest request;
        request.goldenPort = goldenPty_;
        request.unitPort = unitPty_;
        request.unitLine = {115200, 'E', 1};
        request.peer = {kUnitAddress, pin};
        // With 128-byte blocks, the passing test expects 256 bytes proven.
        request.blockBytes = 128;
        request.connectLimitMs = connectLimitMs;
        testfiles::QuietOutput output;
        return station::ProveWithGolden(request, output);
    }

    // The golden's persistent store, read before and after a proof to show that it is unchanged.
    std::string GoldenStore() const { return ReadText(dir_.File("golden/implementation.psr")); }

    TempDir dir_;
    std::string unitPty_;
    std::string goldenPty_;
    std::unique_ptr<AdapterProcess> unit_;
    std::unique_ptr<AdapterProcess> golden_;
};

TEST_F(GoldenProofTest, AGoldenWithTheUnitInRamProvesItAndIsItselfAgainOnceLetGo) {
    const std::string before = GoldenStore();
    const station::GoldenProofOutcome outcome = Prove(kUnitPin, 10000);
    EXPECT_EQ(outcome.goldenFailure, "");
    ASSERT_TRUE(outcome.proof);
    EXPECT_TRUE(outcome.proof->Proven()) << outcome.proof->Message();
    EXPECT_EQ(outcome.proof->bytes, 256u);

    const std::string trace = ReadText(dir_.File("golden.trace"));
    EXPECT_NE(trace.find("warm reset: rebooting, RAM store kept"), std::string::npos);
    EXPECT_NE(trace.find("air: disconnected from 0001:12:345678"), std::string::npos);
    // find and rfind differ only when the line appears at least twice: once before the proof and
    // once after the golden's cold reset.
    EXPECT_NE(trace.rfind("air: slave, discoverable"), trace.find("air: slave, discoverable"))
        << "after the cold reset the golden is what its own store says";
    EXPECT_EQ(GoldenStore(), before) << "the persistent store is never written";
}

TEST_F(GoldenProofTest, AnotherPinGetsNoConnectionAndAGoldenGoneIsNotTheUnitsFault) {
    // The wrong PIN with a 2000 ms limit: the golden answers, so there is a proof, and its message
    // gives the limit as 2 s.
    station::GoldenProofOutcome outcome = Prove({'1', '2', '3', '4'}, 2000);
    EXPECT_EQ(outcome.goldenFailure, "");
    ASSERT_TRUE(outcome.proof);
    EXPECT_EQ(outcome.proof->Message(), "no connection over the air within 2 s");
    EXPECT_NE(
        ReadText(dir_.File("unit.trace")).find("air: refused 0003:99:000001: the PIN differs"),
        std::string::npos);

    // With the golden stopped, even the right PIN gets no proof, and the fault is put on the
    // golden, not on the unit.
    EXPECT_EQ(golden_->Stop(), 0);
    outcome = Prove(kUnitPin, 2000);
    EXPECT_FALSE(outcome.proof);
    EXPECT_NE(outcome.goldenFailure, "");
    EXPECT_EQ(outcome.unitFailure, "");
}

}  // namespace
