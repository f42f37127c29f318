/*
 * Gives the application object its base behaviour: an empty message map, defaults for InitInstance
 * and ExitInstance, the message loop, and helpers that read the running executable's module.
 */
#include "framework/WinApp.h"

#include <vector>

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* appName)
    : m_appTitle(appName ? appName : AfxGetAppTitle()), m_hInstance(AfxGetInstanceHandle()) {}

CWinApp::~CWinApp() = default;

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    return 0;
}

int CWinApp::Run() {
    MSG message;
    // GetMessageA returns 0 on WM_QUIT and -1 on error; the > 0 test ends the loop on both.
    while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
    return ExitInstance();
}

// The program ships no help file.
void CWinApp::OnHelp() {}

HICON CWinApp::LoadIcon(UINT id) const {
    return ::LoadIconA(m_hInstance, MAKEINTRESOURCEA(id));
}

void CWinApp::EnableContainer() {}

HINSTANCE AfxGetInstanceHandle() {
    return ::GetModuleHandleA(nullptr);
}

std::string AfxGetAppTitle() {
    std::vector<char> path(MAX_PATH);
    for (;;) {
        DWORD length = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::string();
        // A length equal to the buffer size means the path was cut off, so the buffer doubles and
        // the call is retried.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        // Gives up past 32768 chars: 260 doubles to 16640, then 33280; a path still cut off at
        // 33280 returns empty.
        if (path.size() >= 32768) return std::string();
        path.resize(path.size() * 2);
    }
    std::string name(path.begin(), path.end());
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    size_t dot = name.find_last_of('.');
    // For example, "app.exe" becomes "app". The dot > 0 test keeps a name that starts with its
    // only dot.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}
