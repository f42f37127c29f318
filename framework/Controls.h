#pragma once

#include "framework/Wnd.h"

class CComboBox : public CWnd {
public:
    int GetCount() const;
    int GetCurSel() const;
    // An index outside 0..count-1 clears the selection and returns CB_ERR,
    // as Windows does (Wine would keep the old selection).
    int SetCurSel(int index);
    int AddString(const char* text);
    int FindString(int startAfter, const char* prefix) const;
    int GetLBTextLen(int index) const;
    int GetLBText(int index, char* buffer) const;
    std::string GetItemText(int index) const;
};

class CEdit : public CWnd {
public:
    void SetLimitText(UINT maxChars);
    UINT GetLimitText() const;
};
