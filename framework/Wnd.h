#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "framework/MessageMap.h"

// A thin wrapper over a window handle. Wrappers made by GetDlgItem belong to
// the parent wrapper and live as long as it does.
class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }
    // Binds this wrapper to an existing window (DDX_Control does this).
    void Attach(HWND hWnd) { m_hWnd = hWnd; }
    HWND Detach();

    CWnd* GetDlgItem(int id);
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsWindowVisible() const;
    void SetWindowText(const char* text);
    int GetWindowText(char* buffer, int maxCount) const;
    int GetWindowTextLength() const;
    std::string GetWindowTextString() const;
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    HMENU GetSystemMenu(BOOL revert) const;
    BOOL IsIconic() const;
    void GetClientRect(RECT* rect) const;
    HICON SetIcon(HICON icon, BOOL bigIcon);
    void CenterWindow();
    BOOL DestroyWindow();
    // A modal box owned by this window; the caption defaults to the
    // application title (the executable's file name without extension).
    int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);

    static const MessageMap* GetThisMessageMap();
    const MessageMap* GetMessageMap() const override;

    HWND m_hWnd = nullptr;

protected:
    // Default processing for messages that no map entry handles.
    virtual LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);
    // Drops the wrappers that GetDlgItem made (their windows are gone).
    void ForgetChildren();

private:
    std::map<int, std::unique_ptr<CWnd>> children_;
};
