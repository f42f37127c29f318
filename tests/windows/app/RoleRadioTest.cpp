// The SPP role radios switch which peer controls are usable, and nothing else.
#include <string>
#include <vector>

#include "tests/windows/app/FormFixture.h"

namespace {

void ExpectNoLibraryCallOrMessage() {
    for (const scripted::Event& e : scripted::Engine::Instance().Log()) {
        ADD_FAILURE() << "unexpected " << scripted::Describe(e);
    }
}

struct Step {
    int click;
    bool master, slave, predefinedChecked;
    bool peerUsable;  // IDC_PREDEFINED_PEER and the three peer edits; IDC_DISCOVERABLE the opposite
};

TEST_F(FormTest, RoleRadiosSwitchThePeerControlsAndKeepTheirContents) {
    SetWindowTextA(Item(IDC_PEER_NAP), "0002");
    SetWindowTextA(Item(IDC_PEER_UAP), "5B");
    SetWindowTextA(Item(IDC_PEER_LAP), "12A1B2");
    SendMessageA(Item(IDC_DISCOVERABLE), CB_SETCURSEL, 1, 0);

    const Step steps[] = {
        {IDC_MASTER_MODE, true, false, false, true},
        {IDC_MASTER_MODE, true, false, false, true},     // again: the same
        {IDC_PREDEFINED_PEER, true, false, true, true},  // enables nothing
        {IDC_SLAVE_MODE, false, true, true, false},      // disables, keeps the check
        {IDC_SLAVE_MODE, false, true, true, false},
        {IDC_MASTER_MODE, true, false, true, true},       // back, with the old contents
        {IDC_PREDEFINED_PEER, true, false, false, true},  // disables nothing
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i << " clicks " << s.click);
        Click(s.click);
        EXPECT_EQ(Checked(IDC_MASTER_MODE), s.master);
        EXPECT_EQ(Checked(IDC_SLAVE_MODE), s.slave);
        EXPECT_EQ(Checked(IDC_PREDEFINED_PEER), s.predefinedChecked);
        for (int id : {IDC_PREDEFINED_PEER, IDC_PEER_NAP, IDC_PEER_UAP, IDC_PEER_LAP}) {
            EXPECT_EQ(Enabled(id), s.peerUsable) << id;
        }
        EXPECT_EQ(Enabled(IDC_DISCOVERABLE), !s.peerUsable);
        EXPECT_EQ(dlg.m_edPeerNap.GetWindowTextString(), "0002");
        EXPECT_EQ(dlg.m_edPeerUap.GetWindowTextString(), "5B");
        EXPECT_EQ(dlg.m_edPeerLap.GetWindowTextString(), "12A1B2");
        EXPECT_EQ(dlg.m_cbDiscoverable.GetCurSel(), 1);
    }
    // Nothing else on the form changed, and the device was never touched.
    EXPECT_TRUE(Enabled(IDC_DEVICE_NAME));
    EXPECT_TRUE(Enabled(IDC_PIN_CODE));
    EXPECT_FALSE(Enabled(IDC_LOCAL_NAP));
    ExpectNoLibraryCallOrMessage();
}

TEST_F(FormTest, ListsAndSpareEditHaveNoEffect) {
    SendMessageA(Item(IDC_DISCOVERABLE), CB_SETCURSEL, 0, 0);
    SendMessageA(dlg.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDC_DISCOVERABLE, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(Item(IDC_DISCOVERABLE)));
    SetWindowTextA(Item(IDC_SPARE_EDIT), "x");  // EN_CHANGE reaches the empty handler
    for (int id : {IDC_PREDEFINED_PEER, IDC_PEER_NAP, IDC_DISCOVERABLE}) EXPECT_TRUE(Enabled(id));
    EXPECT_TRUE(IsWindow(dlg.GetSafeHwnd()));
    ExpectNoLibraryCallOrMessage();
}

}  // namespace
