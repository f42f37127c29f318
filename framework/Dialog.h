#pragma once

#include "framework/DataExchange.h"
#include "framework/Wnd.h"

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Modal run; returns the id passed to EndDialog, or -1 when the dialog
    // could not be created.
    virtual INT_PTR DoModal();
    // Modeless creation for tests; the window is shown, not run.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    void EndDialog(int result);

    // Runs the dialog's initialisation data (list items), then binds the
    // controls through DoDataExchange. Returns TRUE.
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    static const MessageMap* GetThisMessageMap();
    const MessageMap* GetMessageMap() const override;

protected:
    virtual void DoDataExchange(CDataExchange* dx);
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Base handlers that derived maps fall back to.
    void OnSysCommand(UINT id, LPARAM param);
    void OnPaint();
    void OnDestroy();

    UINT m_templateId;
    CWnd* m_pParentWnd;

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    BOOL modal_ = FALSE;
};
