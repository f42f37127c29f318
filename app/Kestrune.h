/*
 * Declares the application object whose InitInstance runs the configuration form.
 */
#pragma once

#include "framework/Framework.h"

class CKestruneApp : public CWinApp {
public:
    CKestruneApp();
    ~CKestruneApp() override;
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CKestruneApp theApp;
