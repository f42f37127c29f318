#pragma once

// Records every change of the enabled state of the session buttons and
// the command buttons of the form (the WM_ENABLE each one receives) as
// "enable IDC_... 0|1" lines of a trace.
#include <windows.h>

#include <map>
#include <string>

#include "tests/windows/device/DeviceTrace.h"

class ButtonEnableSpy {
public:
    ButtonEnableSpy(HWND dialog, DeviceTrace& trace);
    ~ButtonEnableSpy();
    ButtonEnableSpy(const ButtonEnableSpy&) = delete;
    ButtonEnableSpy& operator=(const ButtonEnableSpy&) = delete;

private:
    static LRESULT CALLBACK Proc(HWND button, UINT message, WPARAM wParam, LPARAM lParam);
    struct Watched {
        std::string name;
        WNDPROC original;
    };
    DeviceTrace& trace_;
    std::map<HWND, Watched> buttons_;
};
