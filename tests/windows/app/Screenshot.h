#pragma once

// A window as shown on the screen, frame and caption included, saved as a
// 24-bit BMP.
#include <windows.h>

#include <string>

bool SaveWindowImage(HWND window, const std::string& path);
