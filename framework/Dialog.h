#pragma once

#include <vector>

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
    // Attaches control to the item id unless it is bound already; the
    // binding is dropped when the dialog's window goes (DDX_Control).
    void BindControl(int id, CWnd& control);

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
    // Runs the matching map entry; false when none handled the message or
    // the handler asked for the default processing.
    bool Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    void AddListItems();
    void ForgetWindow();
    HWND ModalOwner() const;

    BOOL modal_ = FALSE;
    UINT dispatching_ = 0;           // the message whose handler runs now
    bool defaultRequested_ = false;  // its handler called Default
    std::vector<CWnd*> boundControls_;
};
