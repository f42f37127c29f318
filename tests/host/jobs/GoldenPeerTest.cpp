#include "jobs/GoldenPeer.h"

#include <gtest/gtest.h>

#include "ScriptedChip.h"
#include "VirtualLine.h"
#include "config/KeyMap.h"
#include "device/TestEngine.h"

namespace {

using testengine_test::ScriptedChip;
using testengine_test::VirtualLine;

const jobs::GoldenPeer kUnit{{0x0001, 0x12, 0x345678}, {'5', '6', '7', '8'}};

// A golden in the slave role of its delivery, on a scripted chip.
class GoldenPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        chip.Put(link::kStoreImplementation, KEY_SPP_ROLE, {ROLE_SLAVE});
        chip.Put(link::kStoreImplementation, KEY_DEVICE_FLAGS, {FLAGS_FACTORY});
        chip.Put(link::kStoreImplementation, KEY_PIN_CODE, {'1', '2', '3', '4'});
        ASSERT_EQ(session.Open(), TE_STATUS_OK);
    }

    ScriptedChip chip;
    VirtualLine line{chip};
    testengine::Session session{line, line, 5000};
};

TEST_F(GoldenPeerTest, TakesTheUnitAsItsPeerInRamAloneThenWarmResets) {
    std::string error;
    ASSERT_TRUE(jobs::TakePeer(session, kUnit, error)) << error;
    EXPECT_TRUE(chip.dataMode);
    EXPECT_EQ(chip.Get(link::kStoreRam, KEY_SPP_ROLE), std::vector<uint16_t>{ROLE_MASTER});
    EXPECT_EQ(chip.Get(link::kStoreRam, KEY_PIN_CODE), kUnit.pin);
    EXPECT_EQ(chip.Get(link::kStoreRam, KEY_PEER_BDADDR),
              (std::vector<uint16_t>{0x0034, 0x5678, 0x0012, 0x0001}));
    // Reconnection on, not discoverable, every other bit its own.
    EXPECT_EQ(chip.Get(link::kStoreRam, KEY_DEVICE_FLAGS),
              std::vector<uint16_t>{(FLAGS_FACTORY | 0x0101) & ~FLAG_DISCOVERABLE});
    // Nothing persistent was written.
    for (const link::Pdu& request : chip.requests) {
        if (request.varid == link::kVarPs && request.type == link::kSetReq) {
            EXPECT_EQ(request.payload[2], link::kStoreRam);
        }
    }
    EXPECT_EQ(chip.Get(link::kStoreImplementation, KEY_SPP_ROLE),
              std::vector<uint16_t>{ROLE_SLAVE});
    EXPECT_EQ(chip.requests.back().varid, link::kVarWarmReset);
}

TEST_F(GoldenPeerTest, AValueThatDoesNotReadBackFromRamStopsBeforeTheReset) {
    chip.tamper = [](link::Pdu& response) {
        if (response.varid == link::kVarPs && response.payload.size() > 3 &&
            response.payload[0] == KEY_PIN_CODE && response.payload[2] == link::kStoreRam) {
            response.payload[3] = '0';
        }
    };
    std::string error;
    EXPECT_FALSE(jobs::TakePeer(session, kUnit, error));
    EXPECT_EQ(error, "the golden's RAM store: &0294 (pin) did not read back as written");
    EXPECT_FALSE(chip.dataMode);
    EXPECT_TRUE(jobs::LetGo(session, error)) << error;
    EXPECT_FALSE(chip.Has(link::kStoreRam, KEY_SPP_ROLE));
}

}  // namespace
