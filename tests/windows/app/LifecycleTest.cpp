// How the modal form ends: Enter and Esc through the real dialog manager,
// the close commands, and the session closed on the way out.
#include <functional>
#include <string>
#include <vector>

#include "tests/windows/support/MessageBoxWatcher.h"
#include "tests/windows/support/ScriptedTestEngine.h"
#include "app/KestruneDlg.h"
#include <gtest/gtest.h>

namespace {

using scripted::Engine;
using scripted::Op;

// The product form, with a look at the buttons once OnDestroy has run and
// a hook to act once the form is up.
class WatchedForm : public CKestruneDlg {
public:
    // Called at the end of OnInitDialog, after the base has set the form up and before the modal
    // loop runs, so whatever it posts is handled by that loop.
    std::function<void(WatchedForm&)> onShown;
    // Both start opposite to what an open-session ending expects, so the test fails if OnDestroy
    // never runs.
    bool connectEnabledAtEnd = false;
    bool disconnectEnabledAtEnd = true;

    // Reached through the message map below; the base runs first and the child buttons still exist
    // during WM_DESTROY, so their states are what the base left.
    void OnDestroy() {
        CKestruneDlg::OnDestroy();
        connectEnabledAtEnd = GetDlgItem(IDC_CONNECT)->IsWindowEnabled();
        disconnectEnabledAtEnd = GetDlgItem(IDC_DISCONNECT)->IsWindowEnabled();
    }

protected:
    BOOL OnInitDialog() override {
        BOOL result = CKestruneDlg::OnInitDialog();
        if (onShown) onShown(*this);
        return result;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(WatchedForm, CKestruneDlg)
ON_WM_DESTROY()
END_MESSAGE_MAP()

// A key pressed in a control: focus moves there, then the key goes down.
void PostKey(WatchedForm& form, int id, WPARAM key) {
    // Both messages are posted, so the modal loop delivers them in order: TRUE in the lParam makes
    // the wParam a window handle, and the dialog manager turns Enter and Esc into IDOK and
    // IDCANCEL.
    HWND control = GetDlgItem(form.GetSafeHwnd(), id);
    PostMessageA(form.GetSafeHwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    PostMessageA(control, WM_KEYDOWN, key, 1);
}

struct Ending {
    const char* name;
    bool sessionOpen;
    std::function<void(WatchedForm&)> act;
    INT_PTR result;
};

TEST(FormEnding, EachWayEndsTheRunAndClosesAnOpenSessionOnce) {
    const Ending endings[] = {
        {"Enter in the device name", true,
         [](WatchedForm& f) { PostKey(f, IDC_DEVICE_NAME, VK_RETURN); }, IDOK},
        {"Enter in the device name, no session", false,
         [](WatchedForm& f) { PostKey(f, IDC_DEVICE_NAME, VK_RETURN); }, IDOK},
        {"Enter in the COM port list", true,
         [](WatchedForm& f) { PostKey(f, IDC_COM_PORT, VK_RETURN); }, IDOK},
        {"Esc in the device name", true,
         [](WatchedForm& f) { PostKey(f, IDC_DEVICE_NAME, VK_ESCAPE); }, IDCANCEL},
        {"Close in the system menu", true,
         [](WatchedForm& f) { f.PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL},
        {"the close box", false, [](WatchedForm& f) { f.PostMessage(WM_CLOSE); }, IDCANCEL},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        Engine& engine = Engine::Instance();
        // Engine, watcher and form are all made fresh for each ending so logs and session counts
        // do not carry over.
        engine.Reset();
        MessageBoxWatcher watcher;
        WatchedForm form;
        uint32_t handle = 0;
        form.onShown = [&](WatchedForm& f) {
            watcher.Ignore(f.GetSafeHwnd());  // shown after this
            if (ending.sessionOpen) {
                // Sets the form up as if connected: a session handle stored and the Connect and
                // Disconnect buttons swapped.
                handle = openTestEngine(1, "COM1", 9600, 5000, 0);
                f.m_hTestEngine = handle;
                f.GetDlgItem(IDC_CONNECT)->EnableWindow(FALSE);
                f.GetDlgItem(IDC_DISCONNECT)->EnableWindow(TRUE);
            }
            ending.act(f);
        };
        EXPECT_EQ(form.DoModal(), ending.result);
        EXPECT_EQ(form.GetSafeHwnd(), nullptr);
        EXPECT_TRUE(engine.LogOf(Op::MessageBox).empty());
        if (ending.sessionOpen) {
            std::vector<scripted::Event> closes = engine.LogOf(Op::Close);
            ASSERT_EQ(closes.size(), 1u);
            EXPECT_EQ(closes[0].handle, handle);
            EXPECT_EQ(engine.OpenSessions(), 0u);
            EXPECT_EQ(engine.Log().size(), 2u);  // the open and the close
            // Alongside the single close, Connect enabled and Disconnect disabled after OnDestroy
            // show the buttons were put back.
            EXPECT_TRUE(form.connectEnabledAtEnd);
            EXPECT_FALSE(form.disconnectEnabledAtEnd);
        } else {
            EXPECT_TRUE(engine.Log().empty());
        }
    }
}

// A dialog cannot be created from template 4242, so DoModal fails with -1 and neither a box nor a
// library call is logged.
TEST(FormEnding, ADialogThatCannotBeCreatedFailsWithoutAMessage) {
    Engine::Instance().Reset();
    MessageBoxWatcher watcher;
    CDialog missing(4242);
    EXPECT_EQ(missing.DoModal(), -1);
    EXPECT_TRUE(Engine::Instance().Log().empty());
}

}  // namespace
