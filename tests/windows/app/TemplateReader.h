#pragma once

// Reads a compiled dialog template (DLGTEMPLATEEX or DLGTEMPLATE) from the
// test executable's resources, which are the program's own.
#include <windows.h>

#include <string>
#include <vector>

struct TemplateItem {
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    int id = 0;
    WORD classAtom = 0;      // 0x80 button, 0x81 edit, 0x82 static, 0x85 combo box
    std::wstring className;  // when the class is given by name
    std::wstring text;
    WORD textOrdinal = 0;  // a resource id in place of a text (icons)
};

struct DialogTemplateInfo {
    bool extended = false;
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::wstring menu;
    std::wstring windowClass;
    std::wstring caption;
    WORD pointSize = 0;
    std::wstring typeface;
    std::vector<TemplateItem> items;
};

// Fails the current test when the template is missing or malformed.
bool ReadDialogTemplate(UINT id, DialogTemplateInfo* out);

// The raw bytes of a resource of this module, or empty.
std::vector<BYTE> ResourceBytes(LPCWSTR type, LPCWSTR name);
