#pragma once

#include <windows.h>

class CWnd;
class CDialog;

class CDataExchange {
public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialog* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

// Binds control to the dialog item id on the first exchange; later
// exchanges leave the binding as it is. Moves no value.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
