#pragma once

// How wide each text of a dialog is in the font its control draws with,
// against the room the control leaves it: the whole client area for a label,
// less the glyph for a check box or radio, less the edges for a button.
#include <windows.h>

#include <string>
#include <vector>

struct TextFit {
    std::wstring kind;  // "static", "check box", "radio", "button", "group box"
    int id;
    bool visible;
    std::wstring text;
    int controlWidth;  // client width in pixels
    int room;          // what is left for the text
    int textWidth;
    bool Fits() const { return textWidth <= room; }
};

// Every label, check box, radio, push button and group box with a text.
std::vector<TextFit> MeasureTexts(HWND dialog);

// "check box 1042 "Pre-defined Remote BD Address": text 160 px, room 151 px of 164 px".
std::string Describe(const TextFit& fit);

// One line of the survey table, tab-separated, for scripts to collect.
std::string TableLine(const std::string& dialog, const TextFit& fit);

std::string Utf8(const std::wstring& text);
