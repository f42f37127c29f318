#pragma once

#include <stdint.h>

#include "app/resource.h"
#include "framework/Framework.h"

// The configuration form. Every command is a member; the values live in the
// controls, the session handle and the AT-response flag here.
class CKestruneDlg : public CDialog {
public:
    enum { IDD = IDD_CONFIG_DIALOG };
    explicit CKestruneDlg(CWnd* parent = nullptr);
    ~CKestruneDlg() override;

    uint32_t m_hTestEngine;
    BYTE m_bAtResponseOff;
    CComboBox m_cbParity;
    CComboBox m_cbStopBits;
    CComboBox m_cbFlowControl;
    CComboBox m_cbHandshake;
    CComboBox m_cbDeepSleep;
    CComboBox m_cbBaudRate;
    CComboBox m_cbDiscoverable;
    CComboBox m_cbReconnect;
    CComboBox m_cbAtResponse;
    CEdit m_edPinCode;
    CEdit m_edPeerLap;
    CEdit m_edPeerUap;
    CEdit m_edPeerNap;
    CEdit m_edLocalLap;
    CEdit m_edLocalUap;
    CEdit m_edLocalNap;
    CEdit m_edDeviceName;
    CEdit m_edFirmwareVersion;
    CEdit m_edSpare;
    CComboBox m_cbHostBaud;
    CComboBox m_cbComPort;

protected:
    HICON m_hIcon;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    // Step 2 of OnInitDialog: the separator and the About item.
    void AddAboutToSystemMenu();

public:
    // app/: form, role radios, system menu, painting.
    void OnSysCommand(UINT id, LPARAM param);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBnClickedMasterMode();
    void OnBnClickedSlaveMode();
    void OnDestroy();
    void OnEnChangeSpareEdit();

    // device/: the pre-open command and the session.
    void SendPreOpenCommand();
    void ConnectAndRead();
    void ConnectDevice();
    void DisconnectDevice();
    void ResetDevice();

    // config/: moving the configuration.
    void ReadConfiguration();
    void WriteConfiguration();
    void RestoreDefaults();

    DECLARE_MESSAGE_MAP()
};

class CAboutDlg : public CDialog {
public:
    enum { IDD = IDD_ABOUTBOX };
    CAboutDlg();
    ~CAboutDlg() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;

    DECLARE_MESSAGE_MAP()
};
