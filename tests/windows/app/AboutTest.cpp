// The About entry of the system menu, the about box, the minimised icon.
#include <string>
#include <vector>

#include "app/IconPlacement.h"
#include "tests/windows/app/FormFixture.h"

namespace {

using scripted::Engine;
using scripted::Op;

// Copies at most 255 characters; the zeroed buffer makes a window whose text cannot be read give
// an empty string.
std::wstring TextW(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

// Items are read by position from the end, so the ASSERT on at least two items keeps count - 2
// valid; the About text is compared whole, accelerator marker included.
TEST_F(FormTest, SystemMenuEndsWithSeparatorAndAbout) {
    HMENU menu = GetSystemMenu(dlg.GetSafeHwnd(), FALSE);
    ASSERT_NE(menu, nullptr);
    int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 2);
    MENUITEMINFOW separator = {};
    separator.cbSize = sizeof separator;
    separator.fMask = MIIM_FTYPE;
    ASSERT_TRUE(GetMenuItemInfoW(menu, count - 2, TRUE, &separator));
    EXPECT_TRUE(separator.fType & MFT_SEPARATOR);
    EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(IDM_ABOUTBOX));
    wchar_t text[64] = {};
    GetMenuStringW(menu, count - 1, text, 64, MF_BYPOSITION);
    EXPECT_TRUE(std::wstring(text) == L"\u95dc\u65bc Kestrune(&A)...");
}

// SendMessage is synchronous, so seen must grow by exactly one during a send that opens the box
// and not at all otherwise. Boxes are expected for 0x0010, 0x0011 and 0x001F, and none for 0x0000,
// 0x0020 or 0x0110.
TEST_F(FormTest, AboutOpensForEveryIdInItsGroupOfSixteen) {
    struct Seen {
        std::wstring caption, label;
        HWND owner;
        bool formEnabled;
        HANDLE icon;
        POINT centre;
    };
    std::vector<Seen> seen;
    watcher->inspect = [&](HWND box) {
        RECT r;
        GetWindowRect(box, &r);
        HWND label = nullptr;
        // The label is the last child with text that is not the OK button; the first child is
        // taken as the icon.
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (!TextW(c).empty() && GetDlgCtrlID(c) != IDOK) label = c;
        }
        HWND iconStatic = GetWindow(box, GW_CHILD);
        // Whether the form is enabled is read while the box is still up, which is what shows the
        // box is modal to it.
        seen.push_back({TextW(box),
                        TextW(label),
                        GetWindow(box, GW_OWNER),
                        IsWindowEnabled(dlg.GetSafeHwnd()) != FALSE,
                        reinterpret_cast<HANDLE>(SendMessageW(iconStatic, STM_GETICON, 0, 0)),
                        {(r.left + r.right) / 2, (r.top + r.bottom) / 2}});
    };
    const struct {
        UINT id;
        bool opens;
    } commands[] = {{0x0010, true},  {0x0011, true},  {0x001F, true},
                    {0x0000, false}, {0x0020, false}, {0x0110, false}};
    RECT form;
    GetWindowRect(dlg.GetSafeHwnd(), &form);
    for (const auto& command : commands) {
        SCOPED_TRACE(command.id);
        size_t before = seen.size();
        SendMessageA(dlg.GetSafeHwnd(), WM_SYSCOMMAND, command.id, 0);
        ASSERT_EQ(seen.size(), before + (command.opens ? 1 : 0));
        if (!command.opens) continue;
        const Seen& box = seen.back();
        EXPECT_TRUE(box.caption == L"\u95dc\u65bc Kestrune");
        EXPECT_TRUE(box.label == L"Kestrune Version 1.0");
        EXPECT_EQ(box.owner, dlg.GetSafeHwnd());
        EXPECT_FALSE(box.formEnabled);  // owned and modal
        EXPECT_NE(box.icon, nullptr);
        // Within two pixels of the form's centre: a form from x = 100 to 301 has its centre at 401
        // / 2 = 200.
        EXPECT_NEAR(box.centre.x, (form.left + form.right) / 2, 2);
        EXPECT_NEAR(box.centre.y, (form.top + form.bottom) / 2, 2);
        EXPECT_TRUE(IsWindowEnabled(dlg.GetSafeHwnd()));
    }
    EXPECT_TRUE(IsWindow(dlg.GetSafeHwnd()));
    // Each box seen must also appear once in the engine's message box log.
    EXPECT_EQ(Engine::Instance().LogOf(Op::MessageBox).size(), seen.size());
}

// Each case equals (client - icon + 1) / 2 with C++ truncating division: 35 gives 4 / 2 = 2, 20
// gives -11 / 2 = -5.
TEST(IconPlacement, CentredWithAnOddDifferenceRoundedUp) {
    const struct {
        int client, icon, offset;
    } cases[] = {{33, 32, 1}, {32, 32, 0},  {34, 32, 1}, {35, 32, 2},
                 {31, 32, 0}, {20, 32, -5}, {0, 32, -15}};
    for (const auto& c : cases) {
        EXPECT_EQ(CentredIconOffset(c.client, c.icon), c.offset) << c.client << " " << c.icon;
    }
}

// Records WM_ICONERASEBKGND on its way to the form.
WNDPROC g_formProc = nullptr;
std::vector<std::pair<WPARAM, LPARAM>> g_iconErases;
// Records only the icon-erase message and forwards every message, that one included, to the saved
// procedure so the form behaves as before.
LRESULT CALLBACK RecordIconErase(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ICONERASEBKGND) g_iconErases.push_back({wParam, lParam});
    return CallWindowProcA(g_formProc, hWnd, message, wParam, lParam);
}

TEST_F(FormTest, PaintDrawsTheIconOnlyWhenMinimised) {
    HWND form = dlg.GetSafeHwnd();
    g_iconErases.clear();
    // The previous procedure is kept both for forwarding and for restoring it afterwards.
    g_formProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(form, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordIconErase)));
    SendMessageA(form, WM_PAINT, 0, 0);
    EXPECT_TRUE(g_iconErases.empty());

    ShowWindow(form, SW_MINIMIZE);
    Pump();
    // The procedure is put back before skipping, since GTEST_SKIP returns from the test at once.
    if (!IsIconic(form)) {
        SetWindowLongPtrA(form, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_formProc));
        GTEST_SKIP() << "the window system did not minimise the form";
    }
    // Minimising may itself have painted, so only the next paint counts.
    g_iconErases.clear();
    SendMessageA(form, WM_PAINT, 0, 0);
    // Restored before the assertions so a failing ASSERT cannot leave the form subclassed.
    SetWindowLongPtrA(form, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_formProc));
    ASSERT_EQ(g_iconErases.size(), 1u);
    EXPECT_NE(g_iconErases[0].first, 0u);  // the paint context
    EXPECT_EQ(g_iconErases[0].second, 0);
}

// LoadIcon hands back the same shared handle for the same resource, so plain handle equality tells
// that one icon serves all three queries.
TEST_F(FormTest, IconIsTheMainFrameIconForWindowAndDrag) {
    HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME));
    ASSERT_NE(icon, nullptr);
    HWND form = dlg.GetSafeHwnd();
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(form, WM_GETICON, ICON_BIG, 0)), icon);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(form, WM_GETICON, ICON_SMALL, 0)), icon);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(form, WM_QUERYDRAGICON, 0, 0)), icon);
}

}  // namespace
