#pragma once

#include <string>

#include "framework/Wnd.h"

// The framework's standard Help command.
#define ID_HELP 0xE146

// The application object. Exactly one exists, a static of the program; the
// framework's WinMain reaches it through TheApplication(), which the program
// defines, so the framework keeps no pointer of its own.
class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // Runs the message loop when InitInstance returned TRUE.
    virtual int Run();
    void OnHelp();
    HICON LoadIcon(UINT id) const;
    void EnableContainer();  // ActiveX containment; nothing to contain here

    static const MessageMap* GetThisMessageMap();
    const MessageMap* GetMessageMap() const override;

    // The executable's file name without extension unless a name was given.
    std::string m_appTitle;
    HINSTANCE m_hInstance = nullptr;
    CWnd* m_pMainWnd = nullptr;
};

// Defined by the program (and by each test executable).
CWinApp& TheApplication();
// The module of the running executable.
HINSTANCE AfxGetInstanceHandle();
// The executable's file name without extension, read afresh each call.
std::string AfxGetAppTitle();
