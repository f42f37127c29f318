#include "app/Kestrune.h"

#include "app/KestruneDlg.h"

BEGIN_MESSAGE_MAP(CKestruneApp, CWinApp)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

// No name given: the title is the executable's file name.
CKestruneApp::CKestruneApp() {}

CKestruneApp::~CKestruneApp() {}

CKestruneApp theApp;

CWinApp& TheApplication() {
    return theApp;
}

BOOL CKestruneApp::InitInstance() {
    EnableContainer();

    CKestruneDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // dlg is gone once we return.
    m_pMainWnd = nullptr;

    // The form has ended: no message loop of our own.
    return FALSE;
}
