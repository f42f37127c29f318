/*
 * Runs CKestruneDlg::ReadConfiguration against the scripted engine and checks both the log of
 * library calls and what each control shows afterwards. All but the first test open a session and
 * load Engine().keys with the words each key should deliver. Some also make chosen operations
 * fail, then set the form to values the read must replace or keep. The tables walk the decodings
 * one case at a time: role words to radio buttons and peer controls, packed words to list
 * selections, and words to texts and addresses. SCOPED_TRACE names the failing row, since the rows
 * share one form.
 */
#include "tests/windows/config/ConfigFormFixture.h"

namespace {

using scripted::Op;

TEST_F(ConfigFormTest, ReadWithoutSessionOnlySaysReadError) {
    // Write is disabled first, so the expected "-RD" shows that a read without a session does not
    // re-enable it, unlike the "WRD" every read with a session ends with.
    dlg.GetDlgItem(IDC_WRITE)->EnableWindow(FALSE);
    SetText(dlg.m_edDeviceName, "kept");
    // Without OpenSession the read stops at once: one message box, no key is read, and the edit
    // keeps the text set just before.
    dlg.ReadConfiguration();

    EXPECT_EQ(Calls(), Lines{MessageOf("Read Error!!")});
    // The message box is the only event, so its caption is taken from the raw first event.
    EXPECT_EQ(Engine().Log()[0].caption, "config_dialog_test");
    EXPECT_EQ(CommandButtons(), "-RD");
    EXPECT_EQ(Text(dlg.m_edDeviceName), "kept");
}

TEST_F(ConfigFormTest, ReadFillsEveryControlInOrder) {
    OpenSession();
    // Worked decodings: 690's {0x2E31, 0x3530} gives "1.05" at two characters per word, low byte
    // first (0x31, 0x2E, 0x30, 0x35). 663's {0x00AB, 0xCDEF, 0x0012, 0x1A2B} gives NAP 1A2B from
    // word 3, UAP 12 from word 2's low byte, and LAP ABCDEF from word 0's low byte followed by
    // word 1.
    Engine().keys = {
        {690, {0x2E31, 0x3530}},
        {657, {4}},
        {659, WordsOf("Caf\xE9 link")},
        {663, {0x00AB, 0xCDEF, 0x0012, 0x1A2B}},
        {660, WordsOf("0420")},
        {665, {0x0101}},
        {656, {1}},
        {553, {0}},
        {661, {472, 1, 1}},
        {450, {0x08A8}},
    };
    // Every Size call fails, yet every control is filled, so texts and lists take their lengths
    // from the reads alone.
    Engine().Fail(Op::Size);  // only the reads decide
    // Starting at 1 lets the expected 0 prove that 665's value 0x0101 cleared it.
    dlg.m_bAtResponseOff = 1;
    // The read must end by enabling all three buttons again.
    SetCommandButtons(false);

    dlg.ReadConfiguration();

    EXPECT_EQ(Calls(), ReadSequence());
    EXPECT_EQ(Text(dlg.m_edFirmwareVersion), "1.05");
    EXPECT_TRUE(IsChecked(IDC_MASTER_MODE));
    EXPECT_FALSE(IsChecked(IDC_SLAVE_MODE));
    EXPECT_TRUE(IsChecked(IDC_PREDEFINED_PEER));
    EXPECT_EQ(Text(dlg.m_edDeviceName), "Caf\xE9 link");
    // No entry in keys gives the local address; the next test clears bdAddrOk and these edits then
    // stay unchanged.
    EXPECT_EQ(Text(dlg.m_edLocalNap) + ":" + Text(dlg.m_edLocalUap) + ":" + Text(dlg.m_edLocalLap),
              "0002:5B:12A1B2");
    EXPECT_EQ(Text(dlg.m_edPeerNap) + ":" + Text(dlg.m_edPeerUap) + ":" + Text(dlg.m_edPeerLap),
              "1A2B:12:ABCDEF");
    EXPECT_EQ(Text(dlg.m_edPinCode), "0420");
    // 0x0101 leaves the discoverable bit 0x0002 clear, so row 0, while setting reconnection and AT
    // response to row 1.
    EXPECT_EQ(dlg.m_cbDiscoverable.GetCurSel(), 0);
    EXPECT_EQ(dlg.m_cbReconnect.GetCurSel(), 1);
    EXPECT_EQ(dlg.m_cbAtResponse.GetCurSel(), 1);
    EXPECT_EQ(dlg.m_bAtResponseOff, 0);
    EXPECT_EQ(dlg.m_cbHandshake.GetCurSel(), 1);
    EXPECT_EQ(dlg.m_cbDeepSleep.GetCurSel(), 0);
    // 661's first word 472 selects baud row 7; its parity 1 and stop bits 1 are shown as indices
    // directly, and flow word 0x08A8 has bit 0x0008 set, so row 1.
    EXPECT_EQ(dlg.m_cbBaudRate.GetCurSel(), 7);
    EXPECT_EQ(dlg.m_cbParity.GetCurSel(), 1);
    EXPECT_EQ(dlg.m_cbStopBits.GetCurSel(), 1);
    EXPECT_EQ(dlg.m_cbFlowControl.GetCurSel(), 1);
    // Role word 4 is master: the peer controls end enabled and the discoverable list disabled.
    for (int id : {IDC_PREDEFINED_PEER, IDC_PEER_NAP, IDC_PEER_UAP, IDC_PEER_LAP}) {
        EXPECT_TRUE(IsEnabled(id)) << id;
    }
    EXPECT_FALSE(IsEnabled(IDC_DISCOVERABLE));
    EXPECT_EQ(CommandButtons(), "WRD");
}

TEST_F(ConfigFormTest, ReadSetsTheRoleControlsRowByRow) {
    // The five states a role read can change, taken before and after each row.
    struct Form {
        bool master, slave, predefined, peerEnabled, discoverableEnabled;
    };
    struct Case {
        const char* name;
        Words role;  // empty: the key cannot be read
        Form before, after;
    };
    // Role 4 checks master and the predefined box, enables the peer controls and disables the
    // discoverable list. Role 5 checks slave, disables the peer controls and enables the list,
    // leaving the predefined box alone. Other values leave both radios and the list as they were
    // and enable the peer controls only if master is checked. An unreadable key unchecks both
    // radios and disables the peer controls.
    const Case cases[] = {
        {"master", {4}, {false, true, false, false, true}, {true, false, true, true, false}},
        {"slave after master",
         {5},
         {true, false, true, true, false},
         {false, true, true, false, true}},
        {"other, master checked",
         {7},
         {true, false, false, false, false},
         {true, false, false, true, false}},
        {"other, slave checked",
         {7},
         {false, true, true, true, false},
         {false, true, true, false, false}},
        {"zero, neither checked",
         {0},
         {false, false, false, true, true},
         {false, false, false, false, true}},
        {"unreadable, master checked",
         {},
         {true, false, true, true, false},
         {false, false, true, false, false}},
        {"unreadable, slave checked",
         {},
         {false, true, false, true, true},
         {false, false, false, false, true}},
    };
    // One session serves every row; each row clears the keys so that only 657 can answer.
    OpenSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine().keys.clear();
        if (!c.role.empty()) Engine().keys[657] = c.role;
        Check(IDC_MASTER_MODE, c.before.master);
        Check(IDC_SLAVE_MODE, c.before.slave);
        Check(IDC_PREDEFINED_PEER, c.before.predefined);
        for (int id : {IDC_PREDEFINED_PEER, IDC_PEER_NAP, IDC_PEER_UAP, IDC_PEER_LAP}) {
            dlg.GetDlgItem(id)->EnableWindow(c.before.peerEnabled);
        }
        dlg.m_cbDiscoverable.EnableWindow(c.before.discoverableEnabled);

        dlg.ReadConfiguration();

        EXPECT_EQ(IsChecked(IDC_MASTER_MODE), c.after.master);
        EXPECT_EQ(IsChecked(IDC_SLAVE_MODE), c.after.slave);
        EXPECT_EQ(IsChecked(IDC_PREDEFINED_PEER), c.after.predefined);
        for (int id : {IDC_PREDEFINED_PEER, IDC_PEER_NAP, IDC_PEER_UAP, IDC_PEER_LAP}) {
            EXPECT_EQ(IsEnabled(id), c.after.peerEnabled) << id;
        }
        EXPECT_EQ(IsEnabled(IDC_DISCOVERABLE), c.after.discoverableEnabled);
    }
}

TEST_F(ConfigFormTest, UnreadableKeysKeepTheirControlsExceptTheFallbacks) {
    // The fallbacks in the test name are the peer address, which turns all ones, and the handshake
    // and deep sleep lists, which turn to row 0; every other control keeps the value set below.
    OpenSession();
    // With bdAddrOk false the local address fails too, so its three edits keep AAAA:BB:CCCCCC.
    Engine().bdAddrOk = false;
    SetText(dlg.m_edFirmwareVersion, "9.9");
    SetText(dlg.m_edDeviceName, "old name");
    SetText(dlg.m_edLocalNap, "AAAA");
    SetText(dlg.m_edLocalUap, "BB");
    SetText(dlg.m_edLocalLap, "CCCCCC");
    SetText(dlg.m_edPeerNap, "1111");
    SetText(dlg.m_edPeerUap, "22");
    SetText(dlg.m_edPeerLap, "333333");
    SetText(dlg.m_edPinCode, "5555");
    dlg.m_cbDiscoverable.SetCurSel(1);
    dlg.m_cbReconnect.SetCurSel(1);
    dlg.m_cbAtResponse.SetCurSel(0);
    dlg.m_bAtResponseOff = 1;
    dlg.m_cbHandshake.SetCurSel(1);
    dlg.m_cbDeepSleep.SetCurSel(1);
    dlg.m_cbBaudRate.SetCurSel(5);
    dlg.m_cbParity.SetCurSel(2);
    dlg.m_cbStopBits.SetCurSel(1);
    dlg.m_cbFlowControl.SetCurSel(1);
    SetCommandButtons(false);

    dlg.ReadConfiguration();

    EXPECT_EQ(Calls(), ReadSequence());  // every step runs, none reports
    EXPECT_EQ(Text(dlg.m_edFirmwareVersion), "9.9");
    EXPECT_EQ(Text(dlg.m_edDeviceName), "old name");
    EXPECT_EQ(Text(dlg.m_edLocalNap) + ":" + Text(dlg.m_edLocalUap) + ":" + Text(dlg.m_edLocalLap),
              "AAAA:BB:CCCCCC");
    EXPECT_EQ(Text(dlg.m_edPeerNap) + ":" + Text(dlg.m_edPeerUap) + ":" + Text(dlg.m_edPeerLap),
              "FFFF:FF:FFFFFF");
    EXPECT_EQ(Text(dlg.m_edPinCode), "5555");
    EXPECT_EQ(dlg.m_cbDiscoverable.GetCurSel(), 1);
    EXPECT_EQ(dlg.m_cbReconnect.GetCurSel(), 1);
    EXPECT_EQ(dlg.m_cbAtResponse.GetCurSel(), 0);
    EXPECT_EQ(dlg.m_bAtResponseOff, 1);
    EXPECT_EQ(dlg.m_cbHandshake.GetCurSel(), 0);
    EXPECT_EQ(dlg.m_cbDeepSleep.GetCurSel(), 0);
    EXPECT_EQ(dlg.m_cbBaudRate.GetCurSel(), 5);
    EXPECT_EQ(dlg.m_cbParity.GetCurSel(), 2);
    EXPECT_EQ(dlg.m_cbStopBits.GetCurSel(), 1);
    EXPECT_EQ(dlg.m_cbFlowControl.GetCurSel(), 1);
    // A read in which every key fails still re-enables the three buttons.
    EXPECT_EQ(CommandButtons(), "WRD");
}

TEST_F(ConfigFormTest, ReadShowsOnlyValuesInsideTheirEncodings) {
    using List = CComboBox CKestruneDlg::*;
    struct Selection {
        List list;
        int before, after;
    };
    struct Case {
        const char* name;
        uint16_t key;
        Words words;
        std::vector<Selection> selections;
        int atResponseOff;  // expected m_bAtResponseOff after, which starts at 1 - this
    };
    const List baud = &CKestruneDlg::m_cbBaudRate, parity = &CKestruneDlg::m_cbParity,
               stop = &CKestruneDlg::m_cbStopBits, handshake = &CKestruneDlg::m_cbHandshake,
               sleep = &CKestruneDlg::m_cbDeepSleep, flow = &CKestruneDlg::m_cbFlowControl,
               disc = &CKestruneDlg::m_cbDiscoverable, recon = &CKestruneDlg::m_cbReconnect,
               at = &CKestruneDlg::m_cbAtResponse;
    // 661 holds baud code, parity and stop bits. Each part replaces its selection only when in
    // range, so parity 3 and stop bits 2 keep 1 and 0, and a single word leaves both alone. 5662
    // leaves baud with no selection, while 40 keeps row 3. Handshake shows row 1 for 1 and row 0
    // for 2, and deep sleep shows row 1 for 1 and row 0 for 0x0101. Flow follows bit 0x0008 alone.
    const Case cases[] = {
        {"code of row 11", 661, {5662, 0, 1}, {{baud, 3, -1}, {parity, 2, 0}, {stop, 0, 1}}, -1},
        {"code in no row", 661, {40, 2, 0}, {{baud, 3, 3}, {parity, 0, 2}, {stop, 1, 0}}, -1},
        {"parity and stop bits too big",
         661,
         {39, 3, 2},
         {{baud, -1, 3}, {parity, 1, 1}, {stop, 0, 0}},
         -1},
        {"one word only", 661, {472}, {{baud, 0, 7}, {parity, 2, 2}, {stop, 1, 1}}, -1},
        {"handshake 2", 656, {2}, {{handshake, 1, 0}}, -1},
        {"handshake 1", 656, {1}, {{handshake, 0, 1}}, -1},
        {"deep sleep 1", 553, {1}, {{sleep, 0, 1}}, -1},
        {"deep sleep 0x0101", 553, {0x0101}, {{sleep, 1, 0}}, -1},
        {"RTS/CTS bit alone", 450, {0x0008}, {{flow, 0, 1}}, -1},
        {"flow off", 450, {0x0880}, {{flow, 1, 0}}, -1},
        {"flow on", 450, {0x08A8}, {{flow, 0, 1}}, -1},
        {"factory flags", 665, {0x483E}, {{disc, 0, 1}, {recon, 1, 0}, {at, 1, 0}}, 1},
        {"AT response off alone", 665, {0x4000}, {{disc, 1, 0}, {recon, 1, 0}, {at, 1, 0}}, 1},
        {"reconnection", 665, {0x0101}, {{disc, 1, 0}, {recon, 0, 1}, {at, 0, 1}}, 0},
    };
    // On 665, bit 0x0002 gives discoverable; 0x483E and 0x4000 both carry 0x4000 and give AT
    // response row 0 with m_bAtResponseOff 1; 0x0101 gives reconnection and AT response row 1 and
    // clears m_bAtResponseOff.
    OpenSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the case's key is loaded, so only the selections named in the row are checked.
        Engine().keys = {{c.key, c.words}};
        for (const Selection& s : c.selections) (dlg.*s.list).SetCurSel(s.before);
        // Starts at the opposite of the expected value, so a pass shows the read wrote it; rows
        // with -1 leave the flag out.
        if (c.atResponseOff >= 0) dlg.m_bAtResponseOff = static_cast<BYTE>(1 - c.atResponseOff);

        dlg.ReadConfiguration();

        for (const Selection& s : c.selections) {
            EXPECT_EQ((dlg.*s.list).GetCurSel(), s.after) << "from " << s.before;
        }
        if (c.atResponseOff >= 0) {
            EXPECT_EQ(dlg.m_bAtResponseOff, c.atResponseOff);
        }
    }
}

TEST_F(ConfigFormTest, EachFlagsReadStandsAlone) {
    OpenSession();
    Engine().keys = {{665, {0x0103}}};
    // The third argument picks the first of the three 665 reads; the other two still decode
    // 0x0103, so reconnection and AT response turn to 1 while discoverable keeps 0 though bit
    // 0x0002 is set.
    Engine().Fail(Op::Read, 665, 1);  // the discoverability read only
    dlg.m_cbDiscoverable.SetCurSel(0);
    dlg.m_cbAtResponse.SetCurSel(0);
    dlg.m_bAtResponseOff = 1;

    dlg.ReadConfiguration();

    EXPECT_EQ(dlg.m_cbDiscoverable.GetCurSel(), 0);
    EXPECT_EQ(dlg.m_cbReconnect.GetCurSel(), 1);
    EXPECT_EQ(dlg.m_cbAtResponse.GetCurSel(), 1);
    EXPECT_EQ(dlg.m_bAtResponseOff, 0);
}

TEST_F(ConfigFormTest, ReadTextsUseOnlyTheWordsDelivered) {
    struct Case {
        const char* name;
        uint16_t key;
        Words words;
        int reportedLength;  // what a misbehaving library claims; -1: the truth
        CEdit CKestruneDlg::*edit;
        std::string shown;
    };
    // The name uses each word's low byte and stops at the first zero low byte, so {0x0041, 0x4100,
    // 0x0042} gives "A". Firmware takes two characters per word, low byte first, so 0x3938 gives
    // "89". A claimed length beyond the words delivered never adds characters.
    const Case cases[] = {
        {"name of 40", 659, Words(40, 'N'), -1, &CKestruneDlg::m_edDeviceName,
         std::string(40, 'N')},
        {"name claiming 200", 659, Words(40, 'N'), 200, &CKestruneDlg::m_edDeviceName,
         std::string(40, 'N')},
        {"name ends at a zero low byte",
         659,
         {0x0041, 0x4100, 0x0042},
         -1,
         &CKestruneDlg::m_edDeviceName,
         "A"},
        {"name with high bytes",
         659,
         {0xFFE9, 0x3341},
         -1,
         &CKestruneDlg::m_edDeviceName,
         "\xE9"
         "A"},
        {"empty name", 659, {}, -1, &CKestruneDlg::m_edDeviceName, ""},
        {"firmware", 690, {0x2E31, 0x3530}, -1, &CKestruneDlg::m_edFirmwareVersion, "1.05"},
        {"firmware claiming 100", 690, Words(20, 0x3938), 100, &CKestruneDlg::m_edFirmwareVersion,
         Repeat("89", 20)},
        {"PIN claiming 60", 660, Words(16, '7'), 60, &CKestruneDlg::m_edPinCode,
         std::string(16, '7')},
        {"PIN", 660, {'1', '2'}, -1, &CKestruneDlg::m_edPinCode, "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine().Reset();  // drops the claimed lengths of the case before
        OpenSession();
        Engine().keys = {{c.key, c.words}};
        if (c.reportedLength >= 0) {
            Engine().ReportLength(c.key, static_cast<uint16_t>(c.reportedLength));
        }
        // The empty-name row shows that a key holding no words replaces this text with "" rather
        // than keeping it.
        SetText(dlg.*c.edit, "before");

        dlg.ReadConfiguration();

        EXPECT_EQ(Text(dlg.*c.edit), c.shown);
    }
}

TEST_F(ConfigFormTest, ReadShowsThePeerAddressOrAllOnes) {
    struct Case {
        Words words;  // empty: the key cannot be read
        std::string shown;
    };
    // 0xAB5B shows only its low byte 5B as UAP, a fifth word is ignored, and fewer than four words
    // count as no address and show all ones.
    const Case cases[] = {
        {{0x0000, 0x12AB, 0x000F, 0x1A2B}, "1A2B:0F:0012AB"},
        {{0x0000, 0x0000, 0xAB5B, 0x0002}, "0002:5B:000000"},
        {{0x0000, 0x0000, 0x0000, 0x0000, 0x7777}, "0000:00:000000"},
        {{0x0012, 0xA1B2}, "FFFF:FF:FFFFFF"},  // short: not an address
        {{}, "FFFF:FF:FFFFFF"},
    };
    OpenSession();
    Check(IDC_SLAVE_MODE, true);
    for (const Case& c : cases) {
        // Role 5 disables the peer edits, yet their text still follows key 663 on every row.
        Engine().keys = {{657, {5}}};
        if (!c.words.empty()) Engine().keys[663] = c.words;
        dlg.ReadConfiguration();
        EXPECT_EQ(Text(dlg.m_edPeerNap) + ":" + Text(dlg.m_edPeerUap) + ":" + Text(dlg.m_edPeerLap),
                  c.shown);
    }
}

}  // namespace
