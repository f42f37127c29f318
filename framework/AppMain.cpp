// The program's entry: the application object is already constructed (it is
// a static of the program); it runs the form from InitInstance.
#include "framework/WinApp.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    CWinApp& app = TheApplication();
    app.m_hInstance = instance;
    if (!app.InitInstance()) return app.ExitInstance();
    return app.Run();
}
