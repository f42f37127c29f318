// The configuration form as another process sees it: found by its controls,
// read and changed through window messages.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace driver {

struct ControlState {
    int id = 0;
    std::wstring className;
    std::wstring text;
    int selection = -1;  // lists only
    int count = 0;       // lists: number of items
    int check = 0;       // buttons only
    bool enabled = false;
    bool visible = false;
};

class Form {
public:
    // The first top-level dialog that carries the form's Read and COM-port
    // controls, or none.
    static HWND Find();

    explicit Form(HWND window) : window_(window) {}

    HWND Window() const { return window_; }
    bool Exists() const { return IsWindow(window_) != FALSE; }
    DWORD ThreadId() const { return GetWindowThreadProcessId(window_, nullptr); }
    HWND Control(int id) const { return GetDlgItem(window_, id); }

    std::wstring Caption() const;
    std::vector<ControlState> Controls() const;

    // Each returns false with a reason in *error when the control is missing
    // or does not take the change.
    bool SetText(int id, const std::wstring& text, std::string* error) const;
    bool Select(int id, int index, std::string* error) const;

private:
    HWND window_;
};

// WM_GETTEXT sent with a time-out, so that a form busy in a command cannot
// hold the driver for ever.
std::wstring TextOf(HWND window);
// A top-level window's caption as the window holds it, in UTF-16.
std::wstring CaptionOf(HWND window);

}  // namespace driver
