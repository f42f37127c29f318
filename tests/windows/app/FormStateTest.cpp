// The form as OnInitDialog leaves it, its bindings and its message box.
#include <set>
#include <string>
#include <vector>

#include "tests/windows/app/FormFixture.h"
#include "tests/windows/app/FormLists.h"

namespace {

// Reads every item by index; a count of CB_ERR is negative, so the loop runs zero times and the
// result is empty.
std::vector<std::string> LiveItems(HWND combo) {
    std::vector<std::string> items;
    int count = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char text[64] = {};
        SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    return items;
}

// Thirty-two characters cover the class names the tests compare against, such as Button, Edit and
// Static.
std::string ClassOf(HWND window) {
    char name[32] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

TEST_F(FormTest, ListsHoldTheirItemsAndOnlyComPortAndHostBaudASelection) {
    for (const auto& list : FormLists()) {
        SCOPED_TRACE(list.first);
        EXPECT_EQ(LiveItems(Item(list.first)), list.second);
        // Only two lists start with a selection: COM port at index 0, which is COM1, and host baud
        // at index 7, counting 1200 as 0 up to 115200.
        int expected = list.first == IDC_COM_PORT ? 0 : list.first == IDC_HOST_BAUD ? 7 : CB_ERR;
        EXPECT_EQ(SendMessageA(Item(list.first), CB_GETCURSEL, 0, 0), expected);
    }
    EXPECT_EQ(dlg.m_cbComPort.GetItemText(dlg.m_cbComPort.GetCurSel()), "COM1");
    EXPECT_EQ(dlg.m_cbHostBaud.GetItemText(dlg.m_cbHostBaud.GetCurSel()), "115200");
}

TEST_F(FormTest, SetCurSelOutOfRangeClearsTheSelection) {
    const int indexes[] = {3, 99, -1, -7};
    for (int index : indexes) {
        // Index 2 is selected first each round, so a cleared selection afterwards comes from the
        // out-of-range call alone.
        ASSERT_EQ(dlg.m_cbParity.SetCurSel(2), 2);
        EXPECT_EQ(dlg.m_cbParity.SetCurSel(index), CB_ERR) << index;
        EXPECT_EQ(dlg.m_cbParity.GetCurSel(), CB_ERR) << index;
    }
    EXPECT_EQ(dlg.m_cbParity.SetCurSel(0), 0);
    EXPECT_EQ(dlg.m_cbParity.GetItemText(0), "None");
}

TEST_F(FormTest, ButtonsUncheckedEditsEmptyMembersZero) {
    for (int id : {IDC_MASTER_MODE, IDC_SLAVE_MODE, IDC_PREDEFINED_PEER, IDC_SPARE_CHECK}) {
        EXPECT_FALSE(Checked(id)) << id;
    }
    int edits = 0;
    // Only direct children are walked; exactly ten of them must be edits, all empty.
    for (HWND child = GetWindow(dlg.GetSafeHwnd(), GW_CHILD); child;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassOf(child) != "Edit") continue;
        ++edits;
        EXPECT_EQ(GetWindowTextLengthA(child), 0) << GetDlgCtrlID(child);
    }
    EXPECT_EQ(edits, 10);
    // A zero handle and an empty engine log show OnInitDialog opened no session and made no
    // library call.
    EXPECT_EQ(dlg.m_hTestEngine, 0u);
    EXPECT_EQ(dlg.m_bAtResponseOff, 0);
    EXPECT_TRUE(scripted::Engine::Instance().Log().empty());
}

TEST_F(FormTest, OnlyLocalAddressDisconnectAndResetDisabled) {
    const std::set<int> disabled = {IDC_LOCAL_NAP, IDC_LOCAL_UAP, IDC_LOCAL_LAP, IDC_DISCONNECT,
                                    IDC_RESET};
    int controls = 0;
    for (HWND child = GetWindow(dlg.GetSafeHwnd(), GW_CHILD); child;
         child = GetWindow(child, GW_HWNDNEXT)) {
        ++controls;
        int id = GetDlgCtrlID(child);
        EXPECT_EQ(IsWindowEnabled(child) != FALSE, disabled.count(id) == 0) << id;
    }
    // The count pins the child total, so an added or removed control fails here even if its
    // enabled state matches.
    EXPECT_EQ(controls, 52);
}

TEST_F(FormTest, HiddenControlsStayHidden) {
    const std::set<int> hidden = {IDC_HOST_BAUD,        IDC_CONNECT,    IDC_DISCONNECT,
                                  IDC_SPARE_CHECK,      IDC_HANDSHAKE,  IDC_DFU_MODE,
                                  IDC_RECONNECT,        IDC_RESET,      IDC_DEEP_SLEEP,
                                  IDC_FIRMWARE_VERSION, IDC_SPARE_EDIT, IDC_AT_RESPONSE};
    for (HWND child = GetWindow(dlg.GetSafeHwnd(), GW_CHILD); child;
         child = GetWindow(child, GW_HWNDNEXT)) {
        int id = GetDlgCtrlID(child);
        // Controls with id 0xFFFF are skipped whichever way the id reads back, as 65535 or as -1.
        if (id == 0xFFFF || id == -1) continue;
        EXPECT_EQ(IsWindowVisible(child) == FALSE, hidden.count(id) == 1) << id;
    }
}

TEST_F(FormTest, MembersAreBoundToTheirItems) {
    const std::pair<const CWnd*, int> bindings[] = {
        {&dlg.m_cbParity, IDC_PARITY},
        {&dlg.m_cbStopBits, IDC_STOP_BITS},
        {&dlg.m_cbFlowControl, IDC_FLOW_CONTROL},
        {&dlg.m_cbHandshake, IDC_HANDSHAKE},
        {&dlg.m_cbDeepSleep, IDC_DEEP_SLEEP},
        {&dlg.m_cbBaudRate, IDC_BAUD_RATE},
        {&dlg.m_cbDiscoverable, IDC_DISCOVERABLE},
        {&dlg.m_cbReconnect, IDC_RECONNECT},
        {&dlg.m_cbAtResponse, IDC_AT_RESPONSE},
        {&dlg.m_edPinCode, IDC_PIN_CODE},
        {&dlg.m_edPeerLap, IDC_PEER_LAP},
        {&dlg.m_edPeerUap, IDC_PEER_UAP},
        {&dlg.m_edPeerNap, IDC_PEER_NAP},
        {&dlg.m_edLocalLap, IDC_LOCAL_LAP},
        {&dlg.m_edLocalUap, IDC_LOCAL_UAP},
        {&dlg.m_edLocalNap, IDC_LOCAL_NAP},
        {&dlg.m_edDeviceName, IDC_DEVICE_NAME},
        {&dlg.m_edFirmwareVersion, IDC_FIRMWARE_VERSION},
        {&dlg.m_edSpare, IDC_SPARE_EDIT},
        {&dlg.m_cbHostBaud, IDC_HOST_BAUD},
        {&dlg.m_cbComPort, IDC_COM_PORT},
    };
    // The non-null check matters because a missing item and an unbound member both give null,
    // which would compare equal.
    for (const auto& b : bindings) {
        EXPECT_EQ(b.first->GetSafeHwnd(), Item(b.second)) << b.second;
        EXPECT_NE(b.first->GetSafeHwnd(), nullptr) << b.second;
    }
    // The exchange moves no value, in either direction.
    SetWindowTextA(Item(IDC_DEVICE_NAME), "kept");
    SendMessageA(Item(IDC_PARITY), CB_SETCURSEL, 2, 0);
    // If the exchange moved values, UpdateData(FALSE) would overwrite the typed text and selection
    // with the members' own.
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_TRUE(dlg.UpdateData(FALSE));
    EXPECT_EQ(dlg.m_edDeviceName.GetWindowTextString(), "kept");
    EXPECT_EQ(dlg.m_cbParity.GetCurSel(), 2);
}

TEST_F(FormTest, TextLimits) {
    const std::pair<int, int> limits[] = {
        {IDC_DEVICE_NAME, 40}, {IDC_PIN_CODE, 16}, {IDC_LOCAL_NAP, 4}, {IDC_LOCAL_UAP, 2},
        {IDC_LOCAL_LAP, 6},    {IDC_PEER_NAP, 4},  {IDC_PEER_UAP, 2},  {IDC_PEER_LAP, 6},
    };
    for (const auto& limit : limits) {
        SCOPED_TRACE(limit.first);
        HWND edit = Item(limit.first);
        EXPECT_EQ(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0), limit.second);
        // The local address edits start disabled, so only their limit is checked and no typing is
        // tried.
        if (!IsWindowEnabled(edit)) continue;
        // Typing stops at the limit.
        for (int i = 0; i < limit.second + 3; ++i) SendMessageA(edit, WM_CHAR, 'A' + i % 6, 1);
        EXPECT_EQ(GetWindowTextLengthA(edit), limit.second);
    }
}

TEST_F(FormTest, PinIsMaskedButItsTextIsUnchanged) {
    HWND pin = Item(IDC_PIN_CODE);
    // A non-zero password character masks the display while the window text stays the digits set.
    EXPECT_NE(SendMessageA(pin, EM_GETPASSWORDCHAR, 0, 0), 0);
    SetWindowTextA(pin, "0000");
    EXPECT_EQ(dlg.m_edPinCode.GetWindowTextString(), "0000");
}

TEST_F(FormTest, ComPortHasTheFocus) {
    EXPECT_EQ(GetFocus(), Item(IDC_COM_PORT));
}

TEST_F(FormTest, MessageBoxCaptionIsTheExecutableName) {
    std::vector<int> buttons;
    bool icon = false;
    // Collects the visible buttons and any icon static of each box passed to it.
    watcher->inspect = [&](HWND box) {
        for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            // Not shown yet when activated: look at the style.
            LONG style = GetWindowLongA(child, GWL_STYLE);
            if (!(style & WS_VISIBLE)) continue;
            if (ClassOf(child) == "Button") buttons.push_back(GetDlgCtrlID(child));
            if (ClassOf(child) == "Static" && (style & SS_TYPEMASK) == SS_ICON &&
                SendMessageA(child, STM_GETICON, 0, 0)) {
                icon = true;
            }
        }
    };
    // With only an OK button the expected return is IDOK; the log must then hold this one call,
    // captioned with the executable name that is also the application title.
    EXPECT_EQ(dlg.MessageBox("Read Error!!"), IDOK);
    const auto& log = scripted::Engine::Instance().Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "Read Error!!");
    EXPECT_EQ(log[0].caption, TEST_EXECUTABLE_NAME);
    EXPECT_EQ(buttons, std::vector<int>{IDOK});
    EXPECT_FALSE(icon);
    EXPECT_EQ(AfxGetAppTitle(), TEST_EXECUTABLE_NAME);
}

}  // namespace
