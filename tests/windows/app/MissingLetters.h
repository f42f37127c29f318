#pragma once

// Which letters of a text a font (with the fonts linked to it) cannot draw:
// those it draws exactly as it draws a character that no font has.
#include <windows.h>

#include <string>

std::wstring MissingLetters(HFONT font, const std::wstring& text);
