/*
 * Finds the letters of a text that a font cannot draw by rendering each into a 64 by 64 32-bit
 * bitmap and comparing its pixels with those drawn for U+FFFF; any letter drawn identically is
 * reported. Spaces are skipped, since they draw nothing either.
 */
#include "tests/windows/app/MissingLetters.h"

#include <vector>

namespace {

constexpr int kCell = 64;  // pixels a side, room for any letter at dialog sizes

// GdiFlush makes sure the drawing has reached the section's memory before its pixels are copied.
std::vector<DWORD> Draw(HDC dc, const DWORD* bits, wchar_t letter) {
    RECT all = {0, 0, kCell, kCell};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    TextOutW(dc, 4, 4, &letter, 1);
    GdiFlush();
    return std::vector<DWORD>(bits, bits + kCell * kCell);
}

}  // namespace

std::wstring MissingLetters(HFONT font, const std::wstring& text) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kCell;
    info.bmiHeader.biHeight = -kCell;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dc || !bitmap) {
        if (dc) DeleteDC(dc);
        // Returning the whole text reports every letter as missing.
        return text;  // nothing could be drawn
    }
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    const DWORD* pixels = static_cast<const DWORD*>(bits);
    const std::vector<DWORD> none = Draw(dc, pixels, L'\uFFFF');  // a non-character
    std::wstring missing;
    for (wchar_t letter : text) {
        if (letter == L' ') continue;
        if (Draw(dc, pixels, letter) == none) missing += letter;
    }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return missing;
}
