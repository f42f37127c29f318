/*
 * A scoped paint context that makes one BeginPaint/EndPaint pair per object; copying is deleted so
 * EndPaint never runs twice.
 */
#pragma once

#include "framework/Wnd.h"

// BeginPaint on construction, EndPaint on destruction.
class CPaintDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON icon);

    HDC m_hDC;
    PAINTSTRUCT m_ps;

private:
    HWND hWnd_;
};
