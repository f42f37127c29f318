// A golden adapter made a unit's peer in RAM, the proof run through both
// pseudo-terminals, the golden let go: the real kestrune-adapter twice.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>

#include "connection/AdapterConnection.h"
#include "jobs/GoldenPeer.h"
#include "station/ProofRun.h"
#include "tests/host/common/AdapterProcess.h"
#include "tests/host/common/QuietOutput.h"
#include "tests/host/common/TempDir.h"

namespace {

using testadapter::AdapterProcess;
using testfiles::ReadText;
using testfiles::TempDir;
using testfiles::WriteText;

const PeerAddress kUnitAddress{0x0001, 0x12, 0x345678};
const std::vector<uint16_t> kUnitPin{'5', '6', '7', '8'};

class GoldenProofTest : public ::testing::Test {
protected:
    // The unit: a slave at 115200 8E1 with its own PIN; the golden: a
    // factory adapter of another address. Both in data mode.
    void SetUp() override {
        unit_ = Start("unit",
                      "&0001 = 0034 5678 0012 0001\n&0294 = 0035 0036 0037 0038\n"
                      "&0295 = 01d8 0002 0000\n");
        golden_ = Start("golden", "&0001 = 0000 0001 0099 0003\n");
        ASSERT_FALSE(unitPty_.empty());
        ASSERT_FALSE(goldenPty_.empty());
    }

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

    // Through the golden's data mode at its factory 9600, as the station does.
    bool WithGolden(const std::function<bool(testengine::Session&, std::string&)>& work,
                    std::string& error) {
        connection::AdapterConnection golden;
        testfiles::QuietOutput output;
        return golden.Open(goldenPty_, connection::LinkOptions{}, output, error) &&
               work(golden.Session(), error);
    }

    station::ProofResult Prove(int64_t connectLimitMs) {
        station::ProofPlan plan{{115200, 'E', 1}, {9600, 'N', 1}, station::RandomBlock(128, 1)};
        plan.connectLimitMs = connectLimitMs;
        std::string error;
        const std::optional<station::ProofResult> result =
            station::RunProof(unitPty_, goldenPty_, plan, error);
        EXPECT_TRUE(result) << error;
        return result.value_or(station::ProofResult{});
    }

    std::string GoldenStore() const { return ReadText(dir_.File("golden/implementation.psr")); }

    TempDir dir_;
    std::string unitPty_;
    std::string goldenPty_;
    std::unique_ptr<AdapterProcess> unit_;
    std::unique_ptr<AdapterProcess> golden_;
};

TEST_F(GoldenProofTest, AGoldenWithTheUnitInRamProvesItAndIsItselfAgainOnceLetGo) {
    const std::string before = GoldenStore();
    std::string error;
    ASSERT_TRUE(WithGolden(
        [](testengine::Session& s, std::string& e) {
            return jobs::TakePeer(s, {kUnitAddress, kUnitPin}, e);
        },
        error))
        << error;
    const station::ProofResult result = Prove(10000);
    EXPECT_TRUE(result.Proven()) << result.Message();
    EXPECT_EQ(result.bytes, 256u);

    ASSERT_TRUE(WithGolden(jobs::LetGo, error)) << error;
    ASSERT_TRUE(testadapter::WaitForText(dir_.File("golden.trace"),
                                         "air: disconnected from 0001:12:345678"));
    EXPECT_EQ(GoldenStore(), before) << "the persistent store is never written";
    EXPECT_NE(ReadText(dir_.File("golden.trace")).find("air: slave, discoverable"),
              std::string::npos)
        << "after the cold reset the golden is what its own store says";
}

TEST_F(GoldenProofTest, AGoldenGivenAnotherPinIsRefusedAndTheProofSaysNoConnection) {
    std::string error;
    ASSERT_TRUE(WithGolden(
        [](testengine::Session& s, std::string& e) {
            return jobs::TakePeer(s, {kUnitAddress, {'1', '2', '3', '4'}}, e);
        },
        error))
        << error;
    const station::ProofResult result = Prove(2000);
    EXPECT_EQ(result.Message(), "no connection over the air within 2 s");
    EXPECT_NE(
        ReadText(dir_.File("unit.trace")).find("air: refused 0003:99:000001: the PIN differs"),
        std::string::npos);
}

}  // namespace
