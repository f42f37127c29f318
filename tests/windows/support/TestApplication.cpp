#include "framework/WinApp.h"

// The test executables' application object: the framework asks for one, and
// its title (the executable's name) is every message box's caption.
CWinApp& TheApplication() {
    static CWinApp app;
    return app;
}
