/*
 * Tests the Default button, which writes a fixed factory set to the adapter, clears the keys tied
 * to the PIN, and then runs the same read as ReadConfiguration, so the form shows what the adapter
 * now holds. RestoreDefaultsTest first loads the engine with values far from that set and shows
 * the master role, so every factory value must visibly arrive. The tests compare the call log row
 * by row, the engine's keys afterwards, and which messages appear when writes or the flags read
 * fail.
 */
#include "tests/windows/config/ConfigFormFixture.h"

namespace {

using scripted::Event;
using scripted::Op;

// The factory PIN is a setting built into the resources.
std::string FactoryPin() {
    // The buffer holds at most 15 characters and a terminator; the test asserts four.
    char pin[16] = {};
    LoadStringA(GetModuleHandleA(nullptr), IDS_FACTORY_PIN, pin, sizeof pin);
    return pin;
}

// Checked both in the words written to 659 and in the name edit after the read-back.
const char kFactoryName[] = "Wireless 2.4G RS-232";

class RestoreDefaultsTest : public ConfigFormTest {
protected:
    // An adapter far from the factory set, and a form showing the master role.
    void SetUp() override {
        ConfigFormTest::SetUp();
        OpenSession();
        // 656 and 553 hold 1 and are never written by Default, so the form must read them back as
        // row 1.
        Engine().keys = {{657, {4}},
                         {665, {0x0101}},
                         {659, WordsOf("old")},
                         {663, {0x0012, 0xA1B2, 0x005B, 0x0002}},
                         {660, WordsOf("9999")},
                         {661, {472, 1, 1}},
                         {450, {0x08A8}},
                         {656, {1}},
                         {553, {1}}};
        // Each of 691 to 699 holds a word, so the PIN-linked clears can be seen removing them.
        for (uint16_t key = 691; key <= 699; ++key) Engine().keys[key] = {1};
        Check(IDC_MASTER_MODE, true);
        Check(IDC_PREDEFINED_PEER, true);
        SetText(dlg.m_edDeviceName, "typed");
    }
};

TEST_F(ConfigFormTest, DefaultWithoutSessionOnlySaysWriteError) {
    dlg.GetDlgItem(IDC_DEFAULT)->EnableWindow(FALSE);
    Press(IDC_DEFAULT);
    // Without a session Default writes nothing and shows one message, and the buttons keep their
    // states.
    EXPECT_EQ(Calls(), Lines{MessageOf("Write Error!!")});
    EXPECT_EQ(CommandButtons(), "WR-");
}

TEST_F(RestoreDefaultsTest, StoresTheFactorySetAndShowsIt) {
    const std::string pin = FactoryPin();
    ASSERT_EQ(pin.size(), 4u);
    std::string buttonsWhileWriting;
    // Takes the buttons at the first library call, which shows them all disabled before any write.
    Engine().onEvent = [&](const Event&) {
        if (buttonsWhileWriting.empty()) buttonsWhileWriting = CommandButtons();
    };

    Press(IDC_DEFAULT);

    // Order: role 5, flags 0x483E, name, zero peer address, PIN, clears. The discoverable update
    // then reads 665 and writes 0x483E back unchanged, as bit 0x0002 is already set. Baud code 39
    // follows with parity and stop 0, then flow word 0x0880 and the read-back.
    EXPECT_EQ(Calls(), Concat({{WriteOf(657, {5}), WriteOf(665, {0x483E}),
                                WriteOf(659, WordsOf(kFactoryName)), WriteOf(663, {0, 0, 0, 0}),
                                WriteOf(660, WordsOf(pin))},
                               PinLinkedClears(),
                               {ReadOf(665, 16), WriteOf(665, {0x483E}), WriteOf(661, {39, 0, 0}),
                                WriteOf(450, {0x0880})},
                               ReadSequence()}));
    EXPECT_EQ(buttonsWhileWriting, "---");
    EXPECT_EQ(Engine().keys[665], Words{0x483E});
    // The clears remove keys 691 to 699 from the engine entirely.
    for (uint16_t key = 691; key <= 699; ++key) EXPECT_EQ(Engine().keys.count(key), 0u) << key;

    EXPECT_FALSE(IsChecked(IDC_MASTER_MODE));
    EXPECT_TRUE(IsChecked(IDC_SLAVE_MODE));
    EXPECT_TRUE(IsEnabled(IDC_DISCOVERABLE));
    EXPECT_FALSE(IsEnabled(IDC_PEER_NAP));
    EXPECT_EQ(dlg.m_cbDiscoverable.GetCurSel(), 1);
    EXPECT_EQ(dlg.m_cbReconnect.GetCurSel(), 0);
    EXPECT_EQ(dlg.m_cbAtResponse.GetCurSel(), 0);
    EXPECT_EQ(dlg.m_bAtResponseOff, 1);
    EXPECT_EQ(Text(dlg.m_edDeviceName), kFactoryName);
    EXPECT_EQ(Text(dlg.m_edPinCode), pin);
    EXPECT_EQ(Text(dlg.m_edPeerNap) + ":" + Text(dlg.m_edPeerUap) + ":" + Text(dlg.m_edPeerLap),
              "0000:00:000000");
    // Code 39 reads back as baud row 3; 0x0880 has bit 0x0008 clear, so flow shows row 0.
    EXPECT_EQ(dlg.m_cbBaudRate.GetCurSel(), 3);
    EXPECT_EQ(dlg.m_cbParity.GetCurSel(), 0);
    EXPECT_EQ(dlg.m_cbStopBits.GetCurSel(), 0);
    EXPECT_EQ(dlg.m_cbFlowControl.GetCurSel(), 0);
    // Not part of the factory set: as the adapter held them.
    EXPECT_EQ(dlg.m_cbHandshake.GetCurSel(), 1);
    EXPECT_EQ(dlg.m_cbDeepSleep.GetCurSel(), 1);
    EXPECT_EQ(CommandButtons(), "WRD");
}

TEST_F(RestoreDefaultsTest, ReportsEveryFailedRowInOrderThenReadsBack) {
    const auto before = Engine().keys;
    // Every write fails, yet each row runs and reports in Default's order; the fixed 0x483E write
    // reports as the reconnection row.
    Engine().Fail(Op::Write);

    Press(IDC_DEFAULT);

    EXPECT_EQ(CallsWhere([](const Event& e) { return e.op == Op::MessageBox; }),
              (Lines{MessageOf("Set SPP role unsuccessfully!!"),
                     MessageOf("Set device reconnected unsuccessfully!!"),
                     MessageOf("Set device name unsuccessfully!!"),
                     MessageOf("Set peer BDADDR unsuccessfully!!"),
                     MessageOf("Set PIN code unsuccessfully!!"),
                     MessageOf("Set device discoverable unsuccessfully!!"),
                     MessageOf("Set UART baudrate unsuccessfully!!"),
                     MessageOf("Set UART configuration unsuccessfully!!")}));
    const Lines calls = Calls();
    const Lines readBack = ReadSequence();
    ASSERT_GE(calls.size(), readBack.size());
    EXPECT_EQ(Lines(calls.end() - readBack.size(), calls.end()), readBack);
    // No failed write reached the engine, so every key is as SetUp left it.
    EXPECT_EQ(Engine().keys, before);
    // The form shows what the adapter still holds.
    EXPECT_TRUE(IsChecked(IDC_MASTER_MODE));
    EXPECT_EQ(Text(dlg.m_edDeviceName), "old");
    EXPECT_EQ(CommandButtons(), "WRD");
}

TEST_F(RestoreDefaultsTest, FailedPinWriteClearsNothing) {
    // Only the PIN write fails: its message is the only one, and no clear of 691 to 699 is
    // attempted.
    Engine().Fail(Op::Write, 660);

    Press(IDC_DEFAULT);

    EXPECT_EQ(CallsWhere([](const Event& e) {
                  return e.op == Op::MessageBox || (e.key >= 691 && e.key <= 699);
              }),
              Lines{MessageOf("Set PIN code unsuccessfully!!")});
    for (uint16_t key = 691; key <= 699; ++key) EXPECT_EQ(Engine().keys[key], Words{1}) << key;
}

TEST_F(RestoreDefaultsTest, FailedFlagsReadWritesNothingForItsRow) {
    // The write of the fixed factory word is not a read; the update's read is
    // the first read of the key.
    Engine().Fail(Op::Read, 665, 1);

    Press(IDC_DEFAULT);

    // After the failed update read no write follows for that row; the three reads after the
    // message are the read-back.
    EXPECT_EQ(CallsWhere([](const Event& e) { return e.key == 665 || e.op == Op::MessageBox; }),
              (Lines{WriteOf(665, {0x483E}), ReadOf(665, 16),
                     MessageOf("Set device discoverable unsuccessfully!!"), ReadOf(665, 16),
                     ReadOf(665, 16), ReadOf(665, 16)}));
    EXPECT_EQ(Engine().keys[665], Words{0x483E});
}

TEST_F(RestoreDefaultsTest, FlagsReadOfNoWordsWritesNothingForItsRow) {
    // The fixed factory word does not arrive, and the key holds no word.
    Engine().keys[665] = {};
    // The first 665 write fails, so the key keeps no words; the update read then delivers nothing
    // and the row reports instead of writing.
    Engine().Fail(Op::Write, 665, 1);

    Press(IDC_DEFAULT);

    EXPECT_EQ(CallsWhere([](const Event& e) { return e.key == 665 || e.op == Op::MessageBox; }),
              (Lines{WriteOf(665, {0x483E}), MessageOf("Set device reconnected unsuccessfully!!"),
                     ReadOf(665, 16), MessageOf("Set device discoverable unsuccessfully!!"),
                     ReadOf(665, 16), ReadOf(665, 16), ReadOf(665, 16)}));
    EXPECT_EQ(Engine().keys[665], Words{});
}

}  // namespace
