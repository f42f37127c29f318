/*
 * Ties Win32 dialog windows to CDialog objects. DialogProc stores the object pointer in DWLP_USER
 * at WM_INITDIALOG, then routes each later message through Dispatch, which searches the dialog's
 * message map and, for commands only, the application's. A handler that calls Default marks its
 * message unhandled, so the dialog manager does the default work afterwards. ForgetWindow detaches
 * the bound controls and clears the handle, at WM_NCDESTROY or in the destructor, so neither side
 * keeps a pointer to the other once one is gone.
 */
#include "framework/Dialog.h"

#include <algorithm>

#include "framework/DialogInit.h"
#include "framework/WinApp.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

namespace {
// Messages whose result a dialog procedure returns itself instead of
// through DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT message) {
    switch (message) {
        case WM_CHARTOITEM:
        case WM_COMPAREITEM:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_QUERYDRAGICON:
        case WM_VKEYTOITEM:
            return true;
        default:
            return false;
    }
}
}  // namespace

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    // The bound members of a derived dialog are gone already: only drop them.
    boundControls_.clear();
    // A modeless dialog still open: its procedure must not reach this object again.
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        // Saved first because ForgetWindow clears m_hWnd before DestroyWindow runs.
        HWND hWnd = m_hWnd;
        ::SetWindowLongPtrA(hWnd, DWLP_USER, 0);
        ForgetWindow();
        ::DestroyWindow(hWnd);
    }
}

// The owner is tried in order: the given parent, then the application's main window if it is not
// this dialog, then the active window. GA_ROOT lifts a child window to its top-level window, so
// the modal run disables the whole frame.
HWND CDialog::ModalOwner() const {
    HWND owner = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
    if (!owner) {
        CWnd* main = TheApplication().m_pMainWnd;
        if (main && main != this) owner = main->GetSafeHwnd();
    }
    if (!owner) owner = ::GetActiveWindow();
    return owner ? ::GetAncestor(owner, GA_ROOT) : nullptr;
}

INT_PTR CDialog::DoModal() {
    // Tells EndDialog whether to end the modal loop or destroy a modeless window; it is set back
    // to FALSE once the modal run returns.
    modal_ = TRUE;
    // The W call keeps the template's UTF-16 texts as they are; the A call would pass
    // them through the ANSI code page.
    INT_PTR result =
        ::DialogBoxParamW(TheApplication().m_hInstance, MAKEINTRESOURCEW(m_templateId),
                          ModalOwner(), &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
    modal_ = FALSE;
    return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_templateId = templateId;
    m_pParentWnd = parent;
    modal_ = FALSE;
    HWND hWnd = ::CreateDialogParamW(TheApplication().m_hInstance, MAKEINTRESOURCEW(templateId),
                                     parent ? parent->GetSafeHwnd() : nullptr, &CDialog::DialogProc,
                                     reinterpret_cast<LPARAM>(this));
    return hWnd != nullptr;
}

void CDialog::EndDialog(int result) {
    // Without a window there is nothing to end, so a second call is a no-op.
    if (!m_hWnd) return;
    if (modal_) {
        ::EndDialog(m_hWnd, result);
    } else {
        DestroyWindow();
    }
}

BOOL CDialog::OnInitDialog() {
    AddListItems();
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // This UpdateData always returns TRUE, so OnOK ends the dialog unless a derived class changes
    // that.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::BindControl(int id, CWnd& control) {
    // A control that already has a window keeps it, so repeated UpdateData calls do not attach it
    // twice. An id with no item leaves the control unbound and unrecorded.
    if (control.m_hWnd) return;
    control.Attach(::GetDlgItem(m_hWnd, id));
    if (control.m_hWnd) boundControls_.push_back(&control);
}

void CDialog::DoDataExchange(CDataExchange*) {}

LRESULT CDialog::Default(UINT message, WPARAM wParam, LPARAM lParam) {
    // Default called inside the handler now running for this same message only records the request
    // and returns 0. Dispatch then reports the message unhandled, DialogProc returns FALSE, and
    // the dialog manager does the default processing.
    if (message == dispatching_) {
        // The dialog manager does it once the handler has returned.
        defaultRequested_ = true;
        return 0;
    }
    return CWnd::Default(message, wParam, lParam);
}

void CDialog::OnSysCommand(UINT id, LPARAM param) {
    Default(WM_SYSCOMMAND, id, param);
}

void CDialog::OnPaint() {
    Default(WM_PAINT, 0, 0);
}

void CDialog::OnDestroy() {
    Default(WM_DESTROY, 0, 0);
}

void CDialog::AddListItems() {
    for (const DialogInitRecord& record :
         LoadDialogInit(TheApplication().m_hInstance, m_templateId)) {
        // Records with any other message value are skipped.
        UINT message = record.message == kDialogInitAddComboItem  ? CB_ADDSTRING
                       : record.message == kDialogInitAddListItem ? LB_ADDSTRING
                                                                  : 0;
        if (message == 0) continue;
        ::SendDlgItemMessageA(m_hWnd, record.controlId, message, 0,
                              reinterpret_cast<LPARAM>(record.text.c_str()));
    }
}

void CDialog::ForgetWindow() {
    // Bound controls are detached so none keeps a handle to a window that is gone.
    for (CWnd* control : boundControls_) control->Detach();
    boundControls_.clear();
    ForgetChildren();
    m_hWnd = nullptr;
}

bool CDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    CCmdTarget* target = this;
    const MessageMapEntry* entry = nullptr;
    if (message == WM_COMMAND) {
        UINT code = HIWORD(wParam);
        UINT id = LOWORD(wParam);
        // For WM_COMMAND the high word of wParam is the notification code and the low word the id;
        // other messages match on the message alone.
        entry = FindEntry(message, code, id);
        if (!entry) {
            // Commands the dialog does not handle go on to the application.
            target = &TheApplication();
            entry = target->FindEntry(message, code, id);
        }
    } else {
        entry = FindEntry(message, 0, 0);
    }
    if (!entry) return false;

    // Saved and restored so that a message sent to this dialog from inside a handler (nested
    // dispatch) does not lose the outer message's state.
    UINT outerMessage = dispatching_;
    bool outerDefault = defaultRequested_;
    dispatching_ = message;
    defaultRequested_ = false;
    *result = entry->thunk(target, wParam, lParam);
    // For example, OnPaint calls Default(WM_PAINT) while dispatching_ is WM_PAINT, so handled is
    // false.
    bool handled = !defaultRequested_;
    dispatching_ = outerMessage;
    defaultRequested_ = outerDefault;
    return handled;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // This lParam is the this pointer that DoModal or Create passed as the init parameter.
        CDialog* dialog = reinterpret_cast<CDialog*>(lParam);
        ::SetWindowLongPtrA(hWnd, DWLP_USER, lParam);
        dialog->m_hWnd = hWnd;
        RECT before;
        ::GetWindowRect(hWnd, &before);
        BOOL setFocus = dialog->OnInitDialog();
        RECT after;
        // Centred on first show unless the initialisation placed it itself.
        if (::IsWindow(hWnd) && ::GetWindowRect(hWnd, &after) && EqualRect(&before, &after)) {
            dialog->CenterWindow();
        }
        return setFocus;
    }
    CDialog* dialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(hWnd, DWLP_USER));
    // Messages that arrive before WM_INITDIALOG, or after the pointer was cleared, get the dialog
    // manager's default processing.
    if (!dialog) return FALSE;
    LRESULT result = 0;
    bool handled = dialog->Dispatch(message, wParam, lParam, &result);
    // The handler runs first; then the link is cut so no later message reaches the object.
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrA(hWnd, DWLP_USER, 0);
        dialog->ForgetWindow();
    }
    if (!handled) return FALSE;
    if (ReturnsResultDirectly(message)) return static_cast<INT_PTR>(result);
    ::SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, result);
    return TRUE;
}
