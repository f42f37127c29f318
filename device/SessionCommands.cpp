#include <windows.h>

#include <string>

#include "app/KestruneDlg.h"
#include "device/TestEngine.h"

namespace {

constexpr int32_t kTransportSerialLink = 1;
constexpr int32_t kLinkDataRate = 9600;
constexpr int32_t kLinkTimeoutMs = 5000;
constexpr int32_t kSecondTimeout = 0;
constexpr DWORD kResetPauseMs = 1000;

// The pre-open command, then the session on the port selected now. The
// handle stays 0 when the library cannot open one.
void OpenSession(CKestruneDlg& dlg) {
    dlg.SendPreOpenCommand();
    std::string port = dlg.m_cbComPort.GetItemText(dlg.m_cbComPort.GetCurSel());
    dlg.m_hTestEngine = openTestEngine(kTransportSerialLink, port.c_str(), kLinkDataRate,
                                       kLinkTimeoutMs, kSecondTimeout);
}

void EnableItem(CKestruneDlg& dlg, int id, BOOL enable) {
    if (CWnd* item = dlg.GetDlgItem(id)) item->EnableWindow(enable);
}

// Connect is usable exactly while no session is open.
void ShowSessionOpen(CKestruneDlg& dlg) {
    EnableItem(dlg, IDC_CONNECT, FALSE);
    EnableItem(dlg, IDC_DISCONNECT, TRUE);
    EnableItem(dlg, IDC_RESET, TRUE);
}

}  // namespace

void CKestruneDlg::ConnectAndRead() {
    if (m_hTestEngine == 0) OpenSession(*this);
    if (m_hTestEngine == 0) {
        MessageBox("Can NOT open COM port!!");
        return;
    }
    ShowSessionOpen(*this);
    // ReadConfiguration enables these again at its end.
    EnableItem(*this, IDC_WRITE, FALSE);
    EnableItem(*this, IDC_READ, FALSE);
    EnableItem(*this, IDC_DEFAULT, FALSE);
    ReadConfiguration();
}

void CKestruneDlg::ConnectDevice() {
    OpenSession(*this);
    if (m_hTestEngine == 0) {
        MessageBox("Open COM port failed!!");
        return;
    }
    ShowSessionOpen(*this);
    ReadConfiguration();
}

void CKestruneDlg::DisconnectDevice() {
    if (m_hTestEngine == 0) return;
    closeTestEngine(m_hTestEngine);
    m_hTestEngine = 0;
    EnableItem(*this, IDC_CONNECT, TRUE);
    EnableItem(*this, IDC_DISCONNECT, FALSE);
}

void CKestruneDlg::ResetDevice() {
    EnableItem(*this, IDC_RESET, FALSE);
    if (m_hTestEngine != 0 && bccmdSetColdReset(m_hTestEngine, 0) != TE_STATUS_OK) {
        MessageBox("bccmdSetColdReset error!!");
    }
    // The chip needs the pause to come back, session or not.
    Sleep(kResetPauseMs);
    EnableItem(*this, IDC_RESET, TRUE);
}
