/*
 * Drives the Write button and checks the exact rows CKestruneDlg writes. Role, name, peer address
 * and flags rows run only for the form states that use them; PIN with its linked clears,
 * handshake, deep sleep, UART format and UART configuration end every write with a session. Flag
 * rows read key 665 and write it back with only their own bits changed, so the tests seed that key
 * and trace the words. Failure tests check that each row reports on its own and that the buttons
 * stay disabled until the last row.
 */
#include "tests/windows/config/ConfigFormFixture.h"

namespace {

using scripted::Event;
using scripted::Op;

// The rows every Write ends with.
Lines CommonTail(uint16_t handshake, uint16_t deepSleep, const Words& uartFormat,
                 uint16_t uartConfig) {
    // uartFormat is baud code, parity and stop bits; uartConfig is 0x08A8 with flow on and 0x0880
    // with it off.
    return {WriteOf(656, {handshake}), WriteOf(553, {deepSleep}), WriteOf(661, uartFormat),
            WriteOf(450, {uartConfig})};
}

bool IsPinOrNameEvent(const Event& e) {
    // Keeps messages, name, PIN and the clears of 691 to 699, so the length tests ignore rows that
    // do not depend on them.
    return e.op == Op::MessageBox || e.key == 659 || e.key == 660 || (e.key >= 691 && e.key <= 699);
}

TEST_F(ConfigFormTest, WriteWithoutSessionOnlySaysWriteError) {
    dlg.GetDlgItem(IDC_WRITE)->EnableWindow(FALSE);
    Press(IDC_WRITE);
    // Without a session nothing is written and the buttons keep the states they had.
    EXPECT_EQ(Calls(), Lines{MessageOf("Write Error!!")});
    EXPECT_EQ(CommandButtons(), "-RD");
}

TEST_F(ConfigFormTest, WriteMasterWithPredefinedAddress) {
    OpenSession();
    Engine().keys[665] = {0x483E, 0x1111};  // a flags value of two words
    Check(IDC_MASTER_MODE, true);
    Check(IDC_PREDEFINED_PEER, true);
    SetText(dlg.m_edDeviceName, "Kestrune");
    SetText(dlg.m_edPeerNap, "1a2b");
    SetText(dlg.m_edPeerUap, "f");
    SetText(dlg.m_edPeerLap, "12ab");
    SetText(dlg.m_edPinCode, "0000");
    dlg.m_cbDiscoverable.SetCurSel(1);  // ignored by the master rows
    dlg.m_cbHandshake.SetCurSel(1);
    dlg.m_cbDeepSleep.SetCurSel(0);
    dlg.m_cbBaudRate.SetCurSel(3);
    dlg.m_cbParity.SetCurSel(2);
    dlg.m_cbStopBits.SetCurSel(1);
    dlg.m_cbFlowControl.SetCurSel(1);
    std::string buttonsWhileWriting;
    Engine().onEvent = [&](const Event&) {
        if (buttonsWhileWriting.empty()) buttonsWhileWriting = CommandButtons();
    };

    Press(IDC_WRITE);

    // Peer "1a2b", "f", "12ab" becomes {0x0000, 0x12AB, 0x000F, 0x1A2B}: LAP 0x0012AB splits into
    // its high byte in word 0 and its low 16 bits in word 1. Master's discoverable row clears bit
    // 0x0002 (0x483E to 0x483C) whatever the list shows. Its reconnection row sets 0x0101 (0x483C
    // to 0x493D). Baud row 3 becomes code 39.
    EXPECT_EQ(Calls(), Concat({{WriteOf(657, {4}), WriteOf(659, WordsOf("Kestrune")),
                                WriteOf(663, {0x0000, 0x12AB, 0x000F, 0x1A2B}), ReadOf(665, 16),
                                // No zero fill: word 1 is still the LAP's low word.
                                WriteOf(665, {0x483C, 0x12AB}), ReadOf(665, 16),
                                WriteOf(665, {0x493D, 0x0000}), WriteOf(660, WordsOf("0000"))},
                               PinLinkedClears(),
                               CommonTail(1, 0, {39, 2, 1}, 0x08A8)}));
    // The first library call already sees all three buttons disabled.
    EXPECT_EQ(buttonsWhileWriting, "---");
    EXPECT_EQ(CommandButtons(), "WRD");
}

TEST_F(ConfigFormTest, WriteMasterWithoutPredefinedAddressLeavesFlagsAndPeerAlone) {
    OpenSession();
    Engine().keys[665] = {0x483E};
    Check(IDC_MASTER_MODE, true);
    SetText(dlg.m_edPinCode, "1");
    dlg.m_cbDeepSleep.SetCurSel(1);
    dlg.m_cbBaudRate.SetCurSel(10);
    dlg.m_cbParity.SetCurSel(0);
    dlg.m_cbStopBits.SetCurSel(0);
    dlg.m_cbFlowControl.SetCurSel(0);

    Press(IDC_WRITE);

    // Without the predefined box master writes neither 663 nor 665, and the empty name is not
    // written; baud row 10 is code 3775.
    EXPECT_EQ(Calls(), Concat({{WriteOf(657, {4}), WriteOf(660, {'1'})},
                               PinLinkedClears(),
                               CommonTail(0, 1, {3775, 0, 0}, 0x0880)}));
    EXPECT_EQ(Engine().keys[665], Words{0x483E});
}

TEST_F(ConfigFormTest, WriteSlaveFollowsTheDiscoverableListAndClearsReconnection) {
    struct Case {
        int selection;
        uint16_t discoverableStep;
    };
    // Reconnection and its companion bit set, discoverable clear.
    const uint16_t flags = 0x4941;
    // Selection 1 sets bit 0x0002 (0x4941 to 0x4943); 0 or no selection leaves it; the
    // reconnection row then clears 0x0101, so 0x4943 becomes 0x4842.
    const Case cases[] = {{1, 0x4943}, {0, 0x4941}, {-1, 0x4941}};
    OpenSession();
    Check(IDC_SLAVE_MODE, true);
    // An empty PIN is still written, as a write of no words, and the clears follow it.
    SetText(dlg.m_edPinCode, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        Engine().keys[665] = {flags};
        // Each row restarts from the same flags word and an empty log, so earlier writes do not
        // carry over.
        Engine().ClearLog();
        dlg.m_cbDiscoverable.SetCurSel(c.selection);

        Press(IDC_WRITE);

        EXPECT_EQ(Calls(),
                  Concat({{WriteOf(657, {5}), WriteOf(660, {})},
                          PinLinkedClears(),
                          {ReadOf(665, 16), WriteOf(665, {c.discoverableStep}), ReadOf(665, 16),
                           WriteOf(665, {static_cast<uint16_t>(c.discoverableStep & ~0x0101)})},
                          CommonTail(0, 0, {0, 0, 0}, 0x0880)}));
    }
}

TEST_F(ConfigFormTest, WriteWithNeitherRoleAndNothingSelected) {
    OpenSession();
    Engine().keys[665] = {0x483E};

    Press(IDC_WRITE);

    // Neither radio checked writes role 0 with no flags or peer rows; lists with no selection
    // write zeros.
    EXPECT_EQ(Calls(), Concat({{WriteOf(657, {0}), WriteOf(660, {})},
                               PinLinkedClears(),
                               CommonTail(0, 0, {0, 0, 0}, 0x0880)}));
}

TEST_F(ConfigFormTest, WriteAppliesTheNameAndPinLengthRules) {
    struct Case {
        std::string name, pin;
        Lines expected;
    };
    const std::string name40 = Repeat("0123456789", 4);
    const std::string pin16 = Repeat("12345678", 2);
    // An empty name is not written; 41 characters are written cut to 40; a 17-character PIN is
    // reported and neither written nor followed by clears.
    const Case cases[] = {
        {"", "", Concat({{WriteOf(660, {})}, PinLinkedClears()})},
        {name40, pin16,
         Concat(
             {{WriteOf(659, WordsOf(name40)), WriteOf(660, WordsOf(pin16))}, PinLinkedClears()})},
        {name40 + "X",
         pin16 + "9",
         {WriteOf(659, WordsOf(name40)),
          MessageOf("Length of PIN code CAN NOT exceed 16 bytes!!")}},
    };
    OpenSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        Engine().ClearLog();
        SetText(dlg.m_edDeviceName, c.name);  // past the edit's limit
        SetText(dlg.m_edPinCode, c.pin);

        Press(IDC_WRITE);

        EXPECT_EQ(CallsWhere(IsPinOrNameEvent), c.expected);
        EXPECT_EQ(Calls().back(), WriteOf(450, {0x0880}));  // the rows after them ran
    }
}

TEST_F(ConfigFormTest, WriteReportsEveryFailedRowInOrderThenReenables) {
    OpenSession();
    Engine().keys[665] = {0x483E};
    Check(IDC_MASTER_MODE, true);
    Check(IDC_PREDEFINED_PEER, true);
    SetText(dlg.m_edDeviceName, "x");
    SetText(dlg.m_edPinCode, "1");
    // Each row still runs in order: master's discoverable write is 0x483C, and since it failed,
    // the reconnection read still finds 0x483E and writes 0x493F; empty peer edits give {0, 0, 0,
    // 0}.
    Engine().Fail(Op::Write);
    std::vector<std::string> buttonsAtMessages;
    Engine().onEvent = [&](const Event& e) {
        if (e.op == Op::MessageBox) buttonsAtMessages.push_back(CommandButtons());
    };

    Press(IDC_WRITE);

    EXPECT_EQ(Calls(), (Lines{WriteOf(657, {4}),
                              MessageOf("Set SPP role unsuccessfully!!"),
                              WriteOf(659, {'x'}),
                              MessageOf("Set device name unsuccessfully!!"),
                              WriteOf(663, {0, 0, 0, 0}),
                              MessageOf("Set peer BDADDR unsuccessfully!!"),
                              ReadOf(665, 16),
                              WriteOf(665, {0x483C}),
                              MessageOf("Set device discoverable unsuccessfully!!"),
                              ReadOf(665, 16),
                              WriteOf(665, {0x493F}),
                              MessageOf("Set device reconnected unsuccessfully!!"),
                              WriteOf(660, {'1'}),
                              MessageOf("Set PIN code unsuccessfully!!"),
                              WriteOf(656, {0}),
                              MessageOf("Set device handshake unsuccessfully!!"),
                              WriteOf(553, {0}),
                              MessageOf("Set device handshake unsuccessfully!!"),
                              WriteOf(661, {0, 0, 0}),
                              MessageOf("Set UART baudrate unsuccessfully!!"),
                              WriteOf(450, {0x0880}),
                              MessageOf("Set UART configuration unsuccessfully!!")}));
    // Ten messages, each shown while all three buttons are disabled.
    EXPECT_EQ(buttonsAtMessages, Lines(10, "---"));
    EXPECT_EQ(CommandButtons(), "WRD");
    // Only the seeded flags key remains, since no failed write stored anything.
    EXPECT_EQ(Engine().keys, (std::map<uint16_t, Words>{{665, {0x483E}}}));
}

TEST_F(ConfigFormTest, FailedPinWriteClearsNothing) {
    OpenSession();
    SetText(dlg.m_edPinCode, "4321");
    // The PIN failure skips the clears of 691 to 699, but the handshake and UART rows still
    // follow.
    Engine().Fail(Op::Write, 660);

    Press(IDC_WRITE);

    EXPECT_EQ(CallsWhere(IsPinOrNameEvent),
              (Lines{WriteOf(660, WordsOf("4321")), MessageOf("Set PIN code unsuccessfully!!")}));
    EXPECT_EQ(Calls().back(), WriteOf(450, {0x0880}));
}

// A failed flags read must not write a word built from nothing: that would
// wipe every bit the row does not own.
TEST_F(ConfigFormTest, FailedFlagsReadWritesNothingForItsRow) {
    OpenSession();
    Engine().keys[665] = {0x4941};
    Check(IDC_SLAVE_MODE, true);
    dlg.m_cbDiscoverable.SetCurSel(1);
    Engine().Fail(Op::Read, 665);

    Press(IDC_WRITE);

    EXPECT_EQ(Calls(),
              Concat({{WriteOf(657, {5}), WriteOf(660, {})},
                      PinLinkedClears(),
                      {ReadOf(665, 16), MessageOf("Set device discoverable unsuccessfully!!"),
                       ReadOf(665, 16), MessageOf("Set device reconnected unsuccessfully!!")},
                      CommonTail(0, 0, {0, 0, 0}, 0x0880)}));
    EXPECT_EQ(Engine().keys[665], Words{0x4941});

    // Master: the row after a failed read still runs.
    Check(IDC_SLAVE_MODE, false);
    Check(IDC_MASTER_MODE, true);
    Check(IDC_PREDEFINED_PEER, true);
    Engine().Reset();
    OpenSession();
    Engine().keys[665] = {0x4802};
    // Only the first 665 read fails: the discoverable row reports, and the reconnection row still
    // turns 0x4802 into 0x4903 by setting 0x0101.
    Engine().Fail(Op::Read, 665, 1);

    Press(IDC_WRITE);

    EXPECT_EQ(CallsWhere([](const Event& e) { return e.key == 665 || e.op == Op::MessageBox; }),
              (Lines{ReadOf(665, 16), MessageOf("Set device discoverable unsuccessfully!!"),
                     ReadOf(665, 16), WriteOf(665, {0x4903})}));
}

// A flags read that delivers no word leaves no flags word to change: the
// row writes nothing and says so, as after a failed read.
TEST_F(ConfigFormTest, FlagsReadOfNoWordsWritesNothingForItsRow) {
    auto flagsOrMessage = [](const Event& e) { return e.key == 665 || e.op == Op::MessageBox; };
    const Lines expected = {ReadOf(665, 16), MessageOf("Set device discoverable unsuccessfully!!"),
                            ReadOf(665, 16), MessageOf("Set device reconnected unsuccessfully!!")};
    for (bool master : {false, true}) {
        SCOPED_TRACE(master ? "master" : "slave");
        Engine().Reset();
        OpenSession();
        Engine().keys[665] = {};
        Check(IDC_MASTER_MODE, master);
        Check(IDC_SLAVE_MODE, !master);
        Check(IDC_PREDEFINED_PEER, master);
        dlg.m_cbDiscoverable.SetCurSel(1);

        Press(IDC_WRITE);

        EXPECT_EQ(CallsWhere(flagsOrMessage), expected);
        EXPECT_EQ(Engine().keys[665], Words{});
    }
}

TEST_F(ConfigFormTest, ReadAfterWriteShowsWhatWasWritten) {
    struct Case {
        bool master;
        const char* shownPeer;
    };
    // Slave writes no 663, so the peer read finds nothing and shows all ones; master reads back
    // the address it wrote.
    const Case cases[] = {{false, "FFFF:FF:FFFFFF"}, {true, "1A2B:0F:0012AB"}};
    OpenSession();
    Engine().keys[665] = {0x483E};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.master);
        Check(IDC_MASTER_MODE, c.master);
        Check(IDC_SLAVE_MODE, !c.master);
        Check(IDC_PREDEFINED_PEER, c.master);
        SetText(dlg.m_edDeviceName, "Caf\xE9 2");
        SetText(dlg.m_edPinCode, "98765");
        SetText(dlg.m_edPeerNap, "1a2b");
        SetText(dlg.m_edPeerUap, "f");
        SetText(dlg.m_edPeerLap, "12ab");
        dlg.m_cbDiscoverable.SetCurSel(1);
        dlg.m_cbHandshake.SetCurSel(1);
        dlg.m_cbDeepSleep.SetCurSel(1);
        dlg.m_cbBaudRate.SetCurSel(9);
        dlg.m_cbParity.SetCurSel(1);
        dlg.m_cbStopBits.SetCurSel(1);
        dlg.m_cbFlowControl.SetCurSel(1);

        // Written to and read from the same engine keys, so the name with 0xE9 and the
        // five-character PIN must come back whole.
        Press(IDC_WRITE);
        // Scramble the form, then read it back.
        Check(IDC_MASTER_MODE, !c.master);
        Check(IDC_SLAVE_MODE, c.master);
        for (CEdit* edit : {&dlg.m_edDeviceName, &dlg.m_edPinCode, &dlg.m_edPeerNap,
                            &dlg.m_edPeerUap, &dlg.m_edPeerLap}) {
            SetText(*edit, "?");
        }
        for (CComboBox* list :
             {&dlg.m_cbDiscoverable, &dlg.m_cbHandshake, &dlg.m_cbDeepSleep, &dlg.m_cbBaudRate,
              &dlg.m_cbParity, &dlg.m_cbStopBits, &dlg.m_cbFlowControl}) {
            list->SetCurSel(-1);
        }
        dlg.ReadConfiguration();

        EXPECT_EQ(IsChecked(IDC_MASTER_MODE), c.master);
        EXPECT_EQ(IsChecked(IDC_SLAVE_MODE), !c.master);
        EXPECT_EQ(Text(dlg.m_edDeviceName), "Caf\xE9 2");
        EXPECT_EQ(Text(dlg.m_edPinCode), "98765");
        EXPECT_EQ(Text(dlg.m_edPeerNap) + ":" + Text(dlg.m_edPeerUap) + ":" + Text(dlg.m_edPeerLap),
                  c.shownPeer);
        // Master clears discoverable and sets reconnection; slave with selection 1 sets
        // discoverable and clears reconnection.
        EXPECT_EQ(dlg.m_cbDiscoverable.GetCurSel(), c.master ? 0 : 1);
        EXPECT_EQ(dlg.m_cbReconnect.GetCurSel(), c.master ? 1 : 0);
        EXPECT_EQ(dlg.m_cbAtResponse.GetCurSel(), 0);  // AT responses stay off
        EXPECT_EQ(dlg.m_cbHandshake.GetCurSel(), 1);
        EXPECT_EQ(dlg.m_cbDeepSleep.GetCurSel(), 1);
        // Baud row 9 must survive the trip through its code and back.
        EXPECT_EQ(dlg.m_cbBaudRate.GetCurSel(), 9);
        EXPECT_EQ(dlg.m_cbParity.GetCurSel(), 1);
        EXPECT_EQ(dlg.m_cbStopBits.GetCurSel(), 1);
        EXPECT_EQ(dlg.m_cbFlowControl.GetCurSel(), 1);
    }
}

}  // namespace
