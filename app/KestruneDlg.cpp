/*
 * Handles the window side of the configuration form. It binds controls to members, sets defaults
 * and input limits on opening, and adds an About item to the system menu. It draws the icon when
 * minimised, enables the peer fields by role, and closes any open test-engine session when the
 * window goes. Other buttons in the message map are routed to members defined elsewhere.
 * m_hTestEngine of 0 means no session.
 */
#include "app/KestruneDlg.h"

#include "app/IconPlacement.h"
#include "device/TestEngine.h"

BEGIN_MESSAGE_MAP(CKestruneDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_CONNECT, ConnectDevice)
ON_BN_CLICKED(IDC_DISCONNECT, DisconnectDevice)
ON_BN_CLICKED(IDC_READ, ConnectAndRead)
ON_BN_CLICKED(IDC_WRITE, WriteConfiguration)
ON_BN_CLICKED(IDC_DFU_MODE, SendPreOpenCommand)
ON_BN_CLICKED(IDC_DEFAULT, RestoreDefaults)
ON_BN_CLICKED(IDC_MASTER_MODE, OnBnClickedMasterMode)
ON_BN_CLICKED(IDC_SLAVE_MODE, OnBnClickedSlaveMode)
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_RESET, ResetDevice)
ON_EN_CHANGE(IDC_SPARE_EDIT, OnEnChangeSpareEdit)
END_MESSAGE_MAP()

CKestruneDlg::CKestruneDlg(CWnd* parent)
    : CDialog(IDD, parent), m_hTestEngine(0), m_bAtResponseOff(0) {
    // One icon serves the large and small window icons and the drag cursor.
    m_hIcon = TheApplication().LoadIcon(IDR_MAINFRAME);
}

CKestruneDlg::~CKestruneDlg() {}

void CKestruneDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    // Each call ties a control on the form to its member; the members are used only after this
    // exchange has run.
    DDX_Control(dx, IDC_PARITY, m_cbParity);
    DDX_Control(dx, IDC_STOP_BITS, m_cbStopBits);
    DDX_Control(dx, IDC_FLOW_CONTROL, m_cbFlowControl);
    DDX_Control(dx, IDC_HANDSHAKE, m_cbHandshake);
    DDX_Control(dx, IDC_BAUD_RATE, m_cbBaudRate);
    DDX_Control(dx, IDC_DISCOVERABLE, m_cbDiscoverable);
    DDX_Control(dx, IDC_RECONNECT, m_cbReconnect);
    DDX_Control(dx, IDC_DEEP_SLEEP, m_cbDeepSleep);
    DDX_Control(dx, IDC_AT_RESPONSE, m_cbAtResponse);
    DDX_Control(dx, IDC_PIN_CODE, m_edPinCode);
    DDX_Control(dx, IDC_PEER_LAP, m_edPeerLap);
    DDX_Control(dx, IDC_PEER_UAP, m_edPeerUap);
    DDX_Control(dx, IDC_PEER_NAP, m_edPeerNap);
    DDX_Control(dx, IDC_LOCAL_LAP, m_edLocalLap);
    DDX_Control(dx, IDC_LOCAL_UAP, m_edLocalUap);
    DDX_Control(dx, IDC_LOCAL_NAP, m_edLocalNap);
    DDX_Control(dx, IDC_DEVICE_NAME, m_edDeviceName);
    DDX_Control(dx, IDC_FIRMWARE_VERSION, m_edFirmwareVersion);
    DDX_Control(dx, IDC_SPARE_EDIT, m_edSpare);
    DDX_Control(dx, IDC_HOST_BAUD, m_cbHostBaud);
    DDX_Control(dx, IDC_COM_PORT, m_cbComPort);
}

BOOL CKestruneDlg::OnInitDialog() {
    // The base call runs the data exchange, so the controls below are live before they are set.
    CDialog::OnInitDialog();

    AddAboutToSystemMenu();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    m_hTestEngine = 0;
    m_cbComPort.SetCurSel(0);
    // Selects 115200 in the host baud list.
    m_cbHostBaud.SetCurSel(m_cbHostBaud.FindString(0, "115200"));
    // No session is open yet, so only Connect is enabled.
    GetDlgItem(IDC_DISCONNECT)->EnableWindow(FALSE);
    m_bAtResponseOff = 0;

    m_edDeviceName.SetLimitText(40);
    m_edPinCode.SetLimitText(16);
    // The address limits are the hex digit counts of the Bluetooth address parts: 4 for NAP, 2 for
    // UAP, 6 for LAP.
    m_edLocalNap.SetLimitText(4);
    m_edLocalUap.SetLimitText(2);
    m_edLocalLap.SetLimitText(6);
    m_edPeerNap.SetLimitText(4);
    m_edPeerUap.SetLimitText(2);
    m_edPeerLap.SetLimitText(6);

    // The focus goes to the first control with a tab stop.
    return TRUE;
}

void CKestruneDlg::AddAboutToSystemMenu() {
    HMENU systemMenu = GetSystemMenu(FALSE);
    if (!systemMenu) return;
    // Loaded and added as UTF-16 so the Chinese text shows whatever the ANSI code page.
    wchar_t strAboutMenu[128] = {};
    // A missing or empty string adds nothing, not even the separator.
    if (LoadStringW(AfxGetInstanceHandle(), IDS_ABOUTBOX, strAboutMenu, 128) <= 0) return;
    AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(systemMenu, MF_STRING, IDM_ABOUTBOX, strAboutMenu);
}

void CKestruneDlg::OnSysCommand(UINT id, LPARAM param) {
    // The system uses the low four bits of system command ids, so they are masked off before
    // comparing.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(id, param);
    }
}

void CKestruneDlg::OnPaint() {
    // The icon is drawn by hand only while minimised.
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    int cxIcon = GetSystemMetrics(SM_CXICON);
    int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(&rect);
    // With a client 37 pixels wide and a 32-pixel icon, (37 - 32 + 1) / 2 places it at 3.
    int x = CentredIconOffset(rect.right - rect.left, cxIcon);
    int y = CentredIconOffset(rect.bottom - rect.top, cyIcon);
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CKestruneDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

// The master role needs a peer address and is not discoverable; the slave role below is the
// reverse.
void CKestruneDlg::OnBnClickedMasterMode() {
    GetDlgItem(IDC_PREDEFINED_PEER)->EnableWindow(TRUE);
    GetDlgItem(IDC_PEER_NAP)->EnableWindow(TRUE);
    GetDlgItem(IDC_PEER_UAP)->EnableWindow(TRUE);
    GetDlgItem(IDC_PEER_LAP)->EnableWindow(TRUE);
    GetDlgItem(IDC_DISCOVERABLE)->EnableWindow(FALSE);
}

void CKestruneDlg::OnBnClickedSlaveMode() {
    GetDlgItem(IDC_PREDEFINED_PEER)->EnableWindow(FALSE);
    GetDlgItem(IDC_PEER_NAP)->EnableWindow(FALSE);
    GetDlgItem(IDC_PEER_UAP)->EnableWindow(FALSE);
    GetDlgItem(IDC_PEER_LAP)->EnableWindow(FALSE);
    GetDlgItem(IDC_DISCOVERABLE)->EnableWindow(TRUE);
}

void CKestruneDlg::OnDestroy() {
    // Any session still open is closed when the form goes.
    CDialog::OnDestroy();
    if (m_hTestEngine != 0) {
        closeTestEngine(m_hTestEngine);
        // The session is gone; nothing may use its handle again.
        m_hTestEngine = 0;
        GetDlgItem(IDC_CONNECT)->EnableWindow(TRUE);
        GetDlgItem(IDC_DISCONNECT)->EnableWindow(FALSE);
    }
}

// Edits to the spare field do nothing.
void CKestruneDlg::OnEnChangeSpareEdit() {}
