#include "tests/windows/app/TextFit.h"

#include <sstream>

namespace {

enum class Kind { None, Static, CheckBox, Radio, Button, GroupBox };

Kind KindOf(HWND control) {
    wchar_t name[32] = {};
    GetClassNameW(control, name, 32);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    if (lstrcmpiW(name, L"Static") == 0) {
        switch (style & SS_TYPEMASK) {
            case SS_LEFT:
            case SS_CENTER:
            case SS_RIGHT:
            case SS_SIMPLE:
            case SS_LEFTNOWORDWRAP:
                return Kind::Static;
            default:
                return Kind::None;  // icons, frames, bitmaps
        }
    }
    if (lstrcmpiW(name, L"Button") != 0) return Kind::None;
    switch (style & BS_TYPEMASK) {
        case BS_PUSHBUTTON:
        case BS_DEFPUSHBUTTON:
            return Kind::Button;
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
            return Kind::CheckBox;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return Kind::Radio;
        case BS_GROUPBOX:
            return Kind::GroupBox;
        default:
            return Kind::None;
    }
}

const wchar_t* NameOf(Kind kind) {
    switch (kind) {
        case Kind::Static:
            return L"static";
        case Kind::CheckBox:
            return L"check box";
        case Kind::Radio:
            return L"radio";
        case Kind::Button:
            return L"button";
        case Kind::GroupBox:
            return L"group box";
        default:
            return L"";
    }
}

std::wstring TextOf(HWND control) {
    wchar_t text[512] = {};
    GetWindowTextW(control, text, 512);
    return text;
}

// What the control draws: "&&" is one ampersand, a single "&" only underlines,
// and trailing blanks draw nothing (nor push a word to a second line).
std::wstring DrawnText(const std::wstring& text, bool prefixes) {
    std::wstring drawn;
    for (size_t i = 0; i < text.size(); ++i) {
        if (prefixes && text[i] == L'&' && i + 1 < text.size()) ++i;
        drawn += text[i];
    }
    while (!drawn.empty() && drawn.back() == L' ') drawn.pop_back();
    return drawn;
}

int ExtentOf(HWND control, const std::wstring& text) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    if (!font) font = reinterpret_cast<HFONT>(SendMessageW(GetParent(control), WM_GETFONT, 0, 0));
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    SIZE size = {};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size.cx;
}

// The control's client area as it paints it, one 32-bit pixel each.
std::vector<DWORD> Render(HWND control, int width, int height) {
    std::vector<DWORD> pixels;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(control);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(screen);
    if (bitmap && memory) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory),
                     PRF_CLIENT | PRF_ERASEBKGND);
        GdiFlush();
        const DWORD* first = static_cast<const DWORD*>(bits);
        pixels.assign(first, first + static_cast<size_t>(width) * height);
        SelectObject(memory, old);
    }
    if (memory) DeleteDC(memory);
    if (bitmap) DeleteObject(bitmap);
    ReleaseDC(control, screen);
    return pixels;
}

// Where the control starts drawing its text: the first column that changes
// when the text becomes a blank. This is how far the glyph of a check box or
// radio, or the frame's lead of a group box, pushes the text in. A blank, not
// an empty text: without a line of text the glyph may sit elsewhere. -1: the
// text drew nothing.
int TextStart(HWND control, const std::wstring& text, int width, int height) {
    std::vector<DWORD> with = Render(control, width, height);
    SetWindowTextW(control, L" ");
    std::vector<DWORD> without = Render(control, width, height);
    SetWindowTextW(control, text.c_str());
    if (with.empty() || with.size() != without.size()) return -1;
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            const size_t i = static_cast<size_t>(y) * width + x;
            if (with[i] != without[i]) return x;
        }
    }
    return -1;
}

// A push button draws its text inside the raised edge and the focus
// rectangle, which sits one pixel within the edge.
int ButtonMargin() {
    return GetSystemMetrics(SM_CXEDGE) + 1;
}

}  // namespace

std::vector<TextFit> MeasureTexts(HWND dialog) {
    std::vector<TextFit> fits;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        const Kind kind = KindOf(c);
        const std::wstring text = TextOf(c);
        if (kind == Kind::None || text.empty()) continue;
        const LONG style = GetWindowLongW(c, GWL_STYLE);
        const bool prefixes = kind != Kind::Static || !(style & SS_NOPREFIX);
        RECT client;
        GetClientRect(c, &client);
        TextFit fit;
        fit.kind = NameOf(kind);
        fit.id = GetDlgCtrlID(c);
        fit.visible = (style & WS_VISIBLE) != 0;
        fit.text = text;
        fit.controlWidth = client.right;
        fit.textWidth = ExtentOf(c, DrawnText(text, prefixes));
        switch (kind) {
            case Kind::Static:
                fit.room = client.right;
                break;
            case Kind::Button:
                fit.room = client.right - 2 * ButtonMargin();
                break;
            case Kind::CheckBox:
            case Kind::Radio: {
                const int start = TextStart(c, text, client.right, client.bottom);
                fit.room = start < 0 ? -1 : client.right - start;
                break;
            }
            default: {  // a group box: its frame leads in and out alike
                const int start = TextStart(c, text, client.right, client.bottom);
                fit.room = start < 0 ? -1 : client.right - 2 * start;
                break;
            }
        }
        fits.push_back(fit);
    }
    return fits;
}

std::string Utf8(const std::wstring& text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size,
                        nullptr, nullptr);
    return out;
}

std::string Describe(const TextFit& fit) {
    std::ostringstream out;
    out << Utf8(fit.kind) << " " << fit.id << " \"" << Utf8(fit.text) << "\": text "
        << fit.textWidth << " px, room " << fit.room << " px of " << fit.controlWidth << " px"
        << (fit.visible ? "" : " (hidden)");
    return out.str();
}

std::string TableLine(const std::string& dialog, const TextFit& fit) {
    std::ostringstream out;
    out << dialog << '\t' << Utf8(fit.kind) << '\t' << fit.id << '\t'
        << (fit.visible ? "shown" : "hidden") << '\t' << Utf8(fit.text) << '\t' << fit.controlWidth
        << '\t' << fit.room << '\t' << fit.textWidth;
    return out.str();
}
