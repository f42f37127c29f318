/*
 * Wraps a window handle held in m_hWnd and passes most calls straight to the matching Win32 ANSI
 * function on that handle. GetDlgItem keeps one owned child wrapper per control id in children_
 * and rebinds it to the current child handle on each call, so repeated lookups of an id return the
 * same pointer until ForgetChildren destroys them all. Detach and a successful DestroyWindow clear
 * m_hWnd, so later calls act on a null handle. MessageBox and CenterWindow add their own logic: a
 * caption fallback, and placement kept inside the monitor's work area.
 */
#include "framework/Wnd.h"

#include "framework/WinApp.h"

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::~CWnd() = default;

// Unbinds the wrapper and returns the handle without destroying the window.
HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    m_hWnd = nullptr;
    return hWnd;
}

// Gives nullptr when the dialog has no child with that id. Otherwise the wrapper is re-attached on
// every call, so it always holds what ::GetDlgItem currently returns.
CWnd* CWnd::GetDlgItem(int id) {
    HWND child = ::GetDlgItem(m_hWnd, id);
    if (!child) return nullptr;
    // operator[] creates an empty entry the first time an id is used, and the next line fills it.
    std::unique_ptr<CWnd>& wrapper = children_[id];
    if (!wrapper) wrapper = std::make_unique<CWnd>();
    wrapper->Attach(child);
    return wrapper.get();
}

// Every pointer that GetDlgItem returned earlier dangles after this.
void CWnd::ForgetChildren() {
    children_.clear();
}

BOOL CWnd::EnableWindow(BOOL enable) {
    return ::EnableWindow(m_hWnd, enable);
}

BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}

BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}

void CWnd::SetWindowText(const char* text) {
    ::SetWindowTextA(m_hWnd, text);
}

int CWnd::GetWindowText(char* buffer, int maxCount) const {
    return ::GetWindowTextA(m_hWnd, buffer, maxCount);
}

int CWnd::GetWindowTextLength() const {
    return ::GetWindowTextLengthA(m_hWnd);
}

// Reads the length first, then reads into a buffer one larger to make room for the terminating
// null, and trims to the count actually copied. Example: length 5 gives a 6-char buffer; 5 chars
// copied leaves a 5-char string.
std::string CWnd::GetWindowTextString() const {
    int length = GetWindowTextLength();
    // A zero or failed length gives an empty string without reading the text.
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    int copied = ::GetWindowTextA(m_hWnd, &text[0], length + 1);
    // Drops the trailing null and any unused room; a failed copy leaves the string empty.
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return text;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

void CWnd::CheckDlgButton(int id, UINT check) {
    ::CheckDlgButton(m_hWnd, id, check);
}

UINT CWnd::IsDlgButtonChecked(int id) const {
    return ::IsDlgButtonChecked(m_hWnd, id);
}

HMENU CWnd::GetSystemMenu(BOOL revert) const {
    return ::GetSystemMenu(m_hWnd, revert);
}

BOOL CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd);
}

void CWnd::GetClientRect(RECT* rect) const {
    ::GetClientRect(m_hWnd, rect);
}

// The result of WM_SETICON is returned as the icon that was set for that size before.
HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

void CWnd::CenterWindow() {
    // Over a visible owner, otherwise over the work area of the window's monitor.
    RECT area;
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoA(::MonitorFromWindow(owner ? owner : m_hWnd, MONITOR_DEFAULTTONEAREST),
                      &monitor);
    // The monitor comes from the owner whenever there is one, but a hidden or minimized owner is
    // not used as the area to center over.
    if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) {
        ::GetWindowRect(owner, &area);
    } else {
        area = monitor.rcWork;
    }
    RECT window;
    ::GetWindowRect(m_hWnd, &window);
    int width = window.right - window.left;
    int height = window.bottom - window.top;
    // Example: an area 1920 wide starting at 0 and a window 800 wide give x = (1920 - 800) / 2 =
    // 560.
    int x = area.left + (area.right - area.left - width) / 2;
    int y = area.top + (area.bottom - area.top - height) / 2;
    // Keep the whole window on the work area where it fits.
    const RECT& work = monitor.rcWork;
    // The right and bottom clamps come before the left and top ones, so a window larger than the
    // work area ends up at its left or top edge. Example: work area 0..1024 and width 1200 give x
    // = -176, then 0.
    if (x + width > work.right) x = work.right - width;
    if (x < work.left) x = work.left;
    if (y + height > work.bottom) y = work.bottom - height;
    if (y < work.top) y = work.top;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::DestroyWindow() {
    // An unbound wrapper returns FALSE without calling Win32. On failure m_hWnd is kept.
    if (!m_hWnd) return FALSE;
    BOOL destroyed = ::DestroyWindow(m_hWnd);
    if (destroyed) m_hWnd = nullptr;
    return destroyed;
}

int CWnd::MessageBox(const char* text, const char* caption, UINT type) {
    std::string title;
    // title is declared outside this block so the buffer that caption points into outlives the
    // MessageBoxA call.
    if (!caption) {
        title = TheApplication().m_appTitle;
        if (title.empty()) title = AfxGetAppTitle();
        caption = title.c_str();
    }
    return ::MessageBoxA(m_hWnd, text, caption, type);
}

LRESULT CWnd::Default(UINT message, WPARAM wParam, LPARAM lParam) {
    // Default processing goes to DefWindowProcA on this window's own handle.
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}
