/*
 * Saves a window, frame included, as a 24-bit BMP: it forces a full repaint, copies the window's
 * device context into a bottom-up DIB section, then writes the file header, the info header and
 * the pixel rows. It returns false when the bitmap cannot be made, the copy fails or the file
 * cannot be written.
 */
#include "tests/windows/app/Screenshot.h"

#include <fstream>
#include <vector>

bool SaveWindowImage(HWND window, const std::string& path) {
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    const int width = r.right - r.left, height = r.bottom - r.top;
    // A width of 101 gives 303 bytes, padded up to 304.
    const int stride = (width * 3 + 3) & ~3;  // rows padded to four bytes

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom row first, as the file keeps it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(stride) * height;

    HDC screen = GetDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(screen);
    bool drawn = false;
    std::vector<char> image;
    // Without a bitmap and a memory DC nothing is copied, drawn stays false and no file is
    // written.
    if (bitmap && memory) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        // Copied from the window's own surface once every part has painted:
        // the window system's print of a window leaves out its children.
        RedrawWindow(window, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        HDC source = GetWindowDC(window);
        drawn = BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY) != FALSE;
        ReleaseDC(window, source);
        GdiFlush();
        image.assign(static_cast<const char*>(bits),
                     static_cast<const char*>(bits) + info.bmiHeader.biSizeImage);
        SelectObject(memory, old);
    }
    if (memory) DeleteDC(memory);
    if (bitmap) DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
    if (!drawn) return false;

    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    // Pixels start after the 14-byte file header and the 40-byte info header, at byte 54; no
    // colour table follows for 24 bits.
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + info.bmiHeader.biSizeImage;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    return out.good();
}
