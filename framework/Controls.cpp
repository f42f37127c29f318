/*
 * Thin wrappers that send combo box and edit control messages to the attached window and cast each
 * result to int or UINT. GetItemText combines the length query and the text query into one
 * std::string, so callers such as the session code need no buffer of their own.
 */
#include "framework/Controls.h"

int CComboBox::GetCount() const {
    return static_cast<int>(::SendMessageA(m_hWnd, CB_GETCOUNT, 0, 0));
}

int CComboBox::GetCurSel() const {
    return static_cast<int>(::SendMessageA(m_hWnd, CB_GETCURSEL, 0, 0));
}

int CComboBox::SetCurSel(int index) {
    // An index of -1 or one at or past the count lands here. For example, with 3 items,
    // SetCurSel(3) sends -1 and returns CB_ERR instead of passing 3 on.
    if (index < 0 || index >= GetCount()) {
        // Wine keeps the old selection for an index past the end; -1 clears it everywhere.
        ::SendMessageA(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        return CB_ERR;
    }
    return static_cast<int>(::SendMessageA(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0));
}

int CComboBox::AddString(const char* text) {
    return static_cast<int>(
        ::SendMessageA(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int CComboBox::FindString(int startAfter, const char* prefix) const {
    return static_cast<int>(::SendMessageA(m_hWnd, CB_FINDSTRING, static_cast<WPARAM>(startAfter),
                                           reinterpret_cast<LPARAM>(prefix)));
}

int CComboBox::GetLBTextLen(int index) const {
    return static_cast<int>(::SendMessageA(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0));
}

int CComboBox::GetLBText(int index, char* buffer) const {
    return static_cast<int>(::SendMessageA(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                           reinterpret_cast<LPARAM>(buffer)));
}

std::string CComboBox::GetItemText(int index) const {
    int length = GetLBTextLen(index);
    // An index with no item yields CB_ERR and an empty string. This covers GetCurSel's CB_ERR when
    // nothing is selected, passed straight through by GetItemText(GetCurSel()).
    if (length == CB_ERR || length < 0) return std::string();
    // One extra byte for the terminator that CB_GETLBTEXT writes; the resize below drops it again.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    int copied = GetLBText(index, &text[0]);
    // A failed copy (CB_ERR or zero) leaves an empty string rather than length + 1 zero bytes.
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return text;
}

void CEdit::SetLimitText(UINT maxChars) {
    ::SendMessageA(m_hWnd, EM_LIMITTEXT, maxChars, 0);
}

UINT CEdit::GetLimitText() const {
    return static_cast<UINT>(::SendMessageA(m_hWnd, EM_GETLIMITTEXT, 0, 0));
}
