/*
 * Builds the form with every tracer attached and gives tests ways to drive and inspect it. SetUp
 * checks the port fixture and the platform hooks, resets the scripted engine and creates the
 * dialog. Only then does it attach the message-box watcher, the engine-event feed and the button
 * spy, all writing into trace_. Press is the only place platform recording is switched on, and
 * TearDown detaches the tracers before destroying the dialog.
 */
#include "tests/windows/device/DeviceFormTest.h"

void DeviceFormTest::SetUp() {
    ASSERT_FALSE(test_ports::Folder().empty())
        << "KESTRUNE_TEST_PORTS is not set: run through ctest (fixture device_ports)";
    ASSERT_FALSE(test_ports::Missing().empty()) << "the fixture found no free COM port";
    ASSERT_TRUE(platform_.Installed()) << "the platform calls of this executable cannot be traced";
    Library().Reset();
    ASSERT_TRUE(dlg_.Create(IDD_CONFIG_DIALOG));
    // Watching starts after the form's own activation, which would
    // otherwise count as a box and be sent OK.
    watcher_ = std::make_unique<MessageBoxWatcher>();
    watcher_->Ignore(dlg_.GetSafeHwnd());
    // Engine events land in the same trace as platform calls and button changes, so one vector
    // keeps their relative order.
    Library().onEvent = [this](const scripted::Event& e) { trace_.AddEngineEvent(e); };
    // Needs the dialog's button handles, so it must follow Create; the buttons' initial states are
    // never logged, only later changes.
    buttons_ = std::make_unique<ButtonEnableSpy>(dlg_.GetSafeHwnd(), trace_);
}

void DeviceFormTest::TearDown() {
    // The spy goes before DestroyWindow so that its buttons still exist and get their own
    // procedures back.
    buttons_.reset();
    watcher_.reset();
    // The lambda captures this, so it must not stay installed past the fixture.
    Library().onEvent = nullptr;
    if (dlg_.GetSafeHwnd()) dlg_.DestroyWindow();
}

void DeviceFormTest::SelectPort(const std::string& name) {
    int index = static_cast<int>(SendDlgItemMessageA(dlg_.GetSafeHwnd(), IDC_COM_PORT,
                                                     CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                     reinterpret_cast<LPARAM>(name.c_str())));
    // CB_FINDSTRINGEXACT searches from the first item because of the -1 start index and returns
    // CB_ERR (-1) when no item matches.
    ASSERT_GE(index, 0) << name << " is not in the list";
    SendDlgItemMessageA(dlg_.GetSafeHwnd(), IDC_COM_PORT, CB_SETCURSEL, index, 0);
}

void DeviceFormTest::Press(int id) {
    HWND button = GetDlgItem(dlg_.GetSafeHwnd(), id);
    // SendMessage runs the handler to completion, including any message box, before recording
    // stops, so the trace holds exactly that click.
    platform_.Record(true);
    SendMessageA(dlg_.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
    platform_.Record(false);
}

bool DeviceFormTest::Enabled(int id) const {
    return IsWindowEnabled(GetDlgItem(dlg_.GetSafeHwnd(), id)) != FALSE;
}

std::string DeviceFormTest::FormState() const {
    std::string state;
    for (HWND child = GetWindow(dlg_.GetSafeHwnd(), GW_CHILD); child;
         child = GetWindow(child, GW_HWNDNEXT)) {
        char text[256] = {};
        GetWindowTextA(child, text, sizeof text);
        char kind[32] = {};
        GetClassNameA(child, kind, sizeof kind);
        state += std::to_string(GetDlgCtrlID(child)) + (IsWindowEnabled(child) ? " on" : " off") +
                 (IsWindowVisible(child) ? " shown" : " hidden") + " \"" + text + "\"";
        // The class-name buffer holds 31 characters, enough for the two names compared; a combo
        // box adds its selection, e.g. " sel=-1" when nothing is selected.
        if (lstrcmpiA(kind, "ComboBox") == 0) {
            state += " sel=" + std::to_string(SendMessageA(child, CB_GETCURSEL, 0, 0));
        } else if (lstrcmpiA(kind, "Button") == 0) {
            state += " check=" + std::to_string(SendMessageA(child, BM_GETCHECK, 0, 0));
        }
        state += "\n";
    }
    return state;
}
