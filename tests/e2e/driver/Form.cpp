/*
 * Finds the configuration form among top-level windows by its dialog class and two control ids. It
 * reads and changes the form's controls through window messages. Queries that return values use
 * SendMessageTimeoutW with a five-second limit, so a form busy in a handler makes the read fail
 * instead of hanging; Send reports that failure as -1. Controls walks the form's direct children
 * in z-order, skips unaddressed ones and reads the extra state that fits each control's class.
 */
#include "tests/e2e/driver/Form.h"

namespace driver {

namespace {
constexpr int kReadButtonId = 1008;
constexpr int kComPortListId = 1001;
constexpr UINT kMessageTimeoutMs = 5000;

BOOL CALLBACK CollectFormCandidate(HWND window, LPARAM param) {
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    if (std::wstring(className) != L"#32770") return TRUE;
    // The Read button and the COM-port list must both be children of the dialog; returning FALSE
    // stops the enumeration at the first match.
    if (!GetDlgItem(window, kReadButtonId) || !GetDlgItem(window, kComPortListId)) return TRUE;
    *reinterpret_cast<HWND*>(param) = window;
    return FALSE;
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kMessageTimeoutMs,
                             &result)) {
        // -1 is also CB_ERR, so a timed-out list query reads as no selection or as an error.
        return -1;
    }
    return static_cast<LRESULT>(result);
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}
}  // namespace

std::wstring TextOf(HWND window) {
    wchar_t text[1024] = {};
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                             kMessageTimeoutMs, &copied)) {
        return L"";
    }
    // copied counts characters without the terminator; a value of 1024 or more is clipped to 1023,
    // the most the buffer can hold before its terminator.
    return std::wstring(text, copied < 1024 ? copied : 1023);
}

HWND Form::Find() {
    HWND found = nullptr;
    EnumWindows(&CollectFormCandidate, reinterpret_cast<LPARAM>(&found));
    return found;
}

std::wstring CaptionOf(HWND window) {
    // The window's own text: WM_GETTEXT to an ANSI dialog would pass the
    // caption through the ANSI code page.
    wchar_t text[512] = {};
    int length = InternalGetWindowText(window, text, 512);
    // A zero or negative length gives an empty string.
    return std::wstring(text, length > 0 ? length : 0);
}

std::wstring Form::Caption() const {
    return CaptionOf(window_);
}

std::vector<ControlState> Form::Controls() const {
    std::vector<ControlState> controls;
    for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        ControlState state;
        state.id = GetDlgCtrlID(child);
        // Static texts and group boxes carry id -1 and are not addressed.
        if (state.id == 0xFFFF || state.id == -1) continue;
        state.className = ClassOf(child);
        state.text = TextOf(child);
        state.enabled = IsWindowEnabled(child) != FALSE;
        state.visible = (GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) != 0;
        if (_wcsicmp(state.className.c_str(), L"ComboBox") == 0) {
            state.selection = static_cast<int>(Send(child, CB_GETCURSEL, 0, 0));
            state.count = static_cast<int>(Send(child, CB_GETCOUNT, 0, 0));
        } else if (_wcsicmp(state.className.c_str(), L"Button") == 0) {
            state.check = static_cast<int>(Send(child, BM_GETCHECK, 0, 0));
        }
        controls.push_back(state);
    }
    return controls;
}

bool Form::SetText(int id, const std::wstring& text, std::string* error) const {
    HWND control = Control(id);
    if (!control) {
        *error = "no such control";
        return false;
    }
    // WM_SETTEXT returns TRUE on success; a time-out gives -1 and fails as well.
    if (Send(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) != TRUE) {
        *error = "the control refused the text";
        return false;
    }
    return true;
}

bool Form::Select(int id, int index, std::string* error) const {
    HWND control = Control(id);
    if (!control || _wcsicmp(ClassOf(control).c_str(), L"ComboBox") != 0) {
        *error = "no such list";
        return false;
    }
    LRESULT result = Send(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // CB_SETCURSEL returns the new index or CB_ERR, and index -1 clears the selection while
    // returning CB_ERR, so only non-negative indexes are checked. Example: index 3 in a two-item
    // list returns -1 and fails.
    if (index >= 0 && result != index) {
        *error = "the list has no such item";
        return false;
    }
    return true;
}

}  // namespace driver
