/*
 * Subclasses the six session and command buttons of a dialog so that each WM_ENABLE they receive
 * becomes an "enable NAME 0|1" trace line. The constructor swaps each found button's window
 * procedure for Proc and keeps its name and previous procedure by handle; Proc finds its button
 * through the single global spy pointer, logs, and forwards every message. The destructor restores
 * the procedures of buttons that still exist.
 */
#include "tests/windows/device/ButtonEnableSpy.h"

#include "app/resource.h"

namespace {

ButtonEnableSpy* g_spy = nullptr;

struct Button {
    int id;
    const char* name;
};
const Button kButtons[] = {
    {IDC_CONNECT, "IDC_CONNECT"}, {IDC_DISCONNECT, "IDC_DISCONNECT"},
    {IDC_RESET, "IDC_RESET"},     {IDC_WRITE, "IDC_WRITE"},
    {IDC_READ, "IDC_READ"},       {IDC_DEFAULT, "IDC_DEFAULT"},
};

}  // namespace

ButtonEnableSpy::ButtonEnableSpy(HWND dialog, DeviceTrace& trace) : trace_(trace) {
    g_spy = this;
    for (const Button& b : kButtons) {
        HWND button = GetDlgItem(dialog, b.id);
        // A button missing from this dialog is skipped, so it never enters buttons_.
        if (!button) continue;
        auto original = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
        buttons_[button] = {b.name, original};
    }
}

ButtonEnableSpy::~ButtonEnableSpy() {
    for (auto& [button, watched] : buttons_) {
        if (IsWindow(button)) {
            SetWindowLongPtrA(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watched.original));
        }
    }
    if (g_spy == this) g_spy = nullptr;
}

LRESULT CALLBACK ButtonEnableSpy::Proc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
    auto it = g_spy->buttons_.find(button);
    if (message == WM_ENABLE) {
        g_spy->trace_.Add("enable " + it->second.name + (wParam ? " 1" : " 0"));
    }
    return CallWindowProcA(it->second.original, button, message, wParam, lParam);
}
