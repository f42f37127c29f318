/*
 * The handle is captured once, so EndPaint always pairs with the BeginPaint window.
 */
#include "framework/PaintDC.h"

CPaintDC::CPaintDC(CWnd* wnd) : m_ps(), hWnd_(wnd->GetSafeHwnd()) {
    m_hDC = ::BeginPaint(hWnd_, &m_ps);
}

CPaintDC::~CPaintDC() {
    ::EndPaint(hWnd_, &m_ps);
}

BOOL CPaintDC::DrawIcon(int x, int y, HICON icon) {
    return ::DrawIcon(m_hDC, x, y, icon);
}
