#pragma once

// A configuration form created modeless, with the scripted library reset and
// every modal box recorded and dismissed.
#include <gtest/gtest.h>

#include <memory>

#include "app/KestruneDlg.h"
#include "tests/windows/support/MessageBoxWatcher.h"
#include "tests/windows/support/ScriptedTestEngine.h"

class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        scripted::Engine::Instance().Reset();
        ASSERT_TRUE(dlg.Create(IDD_CONFIG_DIALOG));
        // After the form exists: its own activation is not a box to press.
        watcher = std::make_unique<MessageBoxWatcher>();
        watcher->Ignore(dlg.GetSafeHwnd());
    }
    void TearDown() override {
        watcher.reset();
        if (dlg.GetSafeHwnd()) dlg.DestroyWindow();
    }

    HWND Item(int id) const { return GetDlgItem(dlg.GetSafeHwnd(), id); }
    void Click(int id) { SendMessageA(Item(id), BM_CLICK, 0, 0); }
    bool Checked(int id) const { return IsDlgButtonChecked(dlg.GetSafeHwnd(), id) == BST_CHECKED; }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
    static void Pump() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    CKestruneDlg dlg;
    std::unique_ptr<MessageBoxWatcher> watcher;
};
