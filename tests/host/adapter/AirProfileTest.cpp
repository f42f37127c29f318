#include "adapter/AirProfile.h"

#include <gtest/gtest.h>

namespace adapter {
namespace {

const Value kPin = {'1', '2', '3', '4'};
const AirAddress kSlave = {0x0034, 0x5678, 0x0012, 0x0001};

// The factory keys in the factory store, the case's in the implementation
// store on top, as the chip reads them after a boot.
AirProfile ProfileOf(const KeyMap& implementation, const KeyMap& ram = {}) {
    PsStores stores;
    stores.Replace(Store::Factory, {{0x0001, {0x0012, 0xa1b2, 0x005b, 0x0002}},
                                    {0x0291, {5}},
                                    {0x0294, kPin},
                                    {0x0297, {0, 0, 0, 0}},
                                    {0x0299, {0x483e}}});
    stores.Replace(Store::Implementation, implementation);
    stores.Replace(Store::Ram, ram);
    return ReadAirProfile(stores);
}

TEST(AirProfileTest, OnlyAMasterWithReconnectAndAPeerCalls) {
    const Value peer(kSlave.begin(), kSlave.end());
    const struct {
        KeyMap keys;
        bool calls;
    } cases[] = {
        {{{0x0291, {4}}, {0x0299, {0x493d}}, {0x0297, peer}}, true},
        {{{0x0291, {5}}, {0x0299, {0x493d}}, {0x0297, peer}}, false},    // a slave
        {{{0x0291, {4}}, {0x0299, {0x483c}}, {0x0297, peer}}, false},    // no reconnect
        {{{0x0291, {4}}, {0x0299, {0x483d}}, {0x0297, peer}}, false},    // one bit of two
        {{{0x0291, {4}}, {0x0299, {0x493d}}}, false},                    // no peer address
        {{{0x0291, {4}}, {0x0299, {0x493d}}, {0x0297, {1, 2}}}, false},  // not an address
    };
    for (const auto& c : cases) {
        const AirProfile profile = ProfileOf(c.keys);
        EXPECT_EQ(profile.Calls(), c.calls);
        if (c.calls) {
            EXPECT_EQ(profile.peer, kSlave);
        }
    }
    EXPECT_EQ(FormatAirAddress(*ProfileOf({}).address), "0002:5B:12A1B2");
    EXPECT_EQ(AirFileName(kSlave), "0001-12-345678");
}

TEST(AirProfileTest, TheRamStoreMakesAMasterOfASlaveWithoutTouchingItsPersistentStore) {
    // A golden: a slave in its persistent store, a master calling the unit in RAM.
    const Value peer(kSlave.begin(), kSlave.end());
    const Value pin = {'9', '8', '7', '6'};
    const AirProfile golden = ProfileOf(
        {{0x0291, {5}}}, {{0x0291, {4}}, {0x0299, {0x493d}}, {0x0297, peer}, {0x0294, pin}});
    EXPECT_TRUE(golden.Calls());
    EXPECT_EQ(golden.peer, kSlave);
    EXPECT_EQ(golden.pin, pin);
    const AirProfile letGo = ProfileOf({{0x0291, {5}}});
    EXPECT_FALSE(letGo.Calls());
    EXPECT_EQ(letGo.pin, kPin);
}

TEST(AirProfileTest, ASlaveTakesADiscoverableCallWithItsOwnPinOnly) {
    const struct {
        KeyMap keys;
        Value offered;
        const char* refusal;  // nullptr: taken
    } cases[] = {
        {{}, kPin, nullptr},
        {{}, {'1', '2', '3'}, "the PIN differs"},
        {{}, {}, "the PIN differs"},
        {{{0x0294, {}}}, {}, nullptr},
        {{{0x0299, {0x483c}}}, kPin, "not discoverable"},
        {{{0x0291, {4}}}, kPin, "not in the slave role"},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> refusal = RefusalOf(ProfileOf(c.keys), c.offered);
        EXPECT_EQ(refusal.value_or("taken"), c.refusal ? c.refusal : "taken");
    }
}

TEST(AirProfileTest, AHelloIsCheckedByteForByte) {
    const std::vector<uint8_t> hello = EncodeHello(kSlave, kPin);
    AirAddress caller{};
    Value pin;
    ASSERT_TRUE(DecodeHello(hello, caller, pin));
    EXPECT_EQ(caller, kSlave);
    EXPECT_EQ(pin, kPin);

    std::vector<std::vector<uint8_t>> broken = {{}, {hello.begin(), hello.end() - 1}};
    broken.push_back(hello);
    broken.back().push_back(0);  // a byte past the PIN
    broken.push_back(hello);
    broken.back()[0] ^= 0x20;                               // not our magic
    broken.push_back(EncodeHello(kSlave, Value(17, '1')));  // a PIN longer than the chip keeps
    for (const std::vector<uint8_t>& packet : broken) {
        EXPECT_FALSE(DecodeHello(packet, caller, pin)) << packet.size() << " bytes";
    }
}

}  // namespace
}  // namespace adapter
